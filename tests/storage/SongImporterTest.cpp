// The files importer: a tree of karaoke files imported by tags and by file
// names, the questions before an import and the admission of dropped items,
// the import playlist and the play of a single new song.

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "discs/CDiscInfo.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "library/SDB_SortCompare.h"
#include "playlists/VenueTestHome.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameHooks.h"
#include "storage/CSongImporter.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"
#include "threads/Quick3Button.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kKey_Duration = 0x6472746E; // 'drtn'
const char* const kScanStyle = "Scan Meta Style (1=ask, 2=fileNae, 3=tags)";
const char* const kByReference = "default add to library by reference";

// Answers the questions of its scope from a script (the last answer
// repeats), ticks the check box when told, and writes down the titles.
class ScriptedQuestions {
public:
    explicit ScriptedQuestions(std::deque<int> answers, bool tick = false) : i_answers(std::move(answers)) {
        s_current = this;
        i_tickB = tick;
        i_previous = SetQuick3ButtonHandler(&Answer);
    }
    ~ScriptedQuestions() {
        SetQuick3ButtonHandler(i_previous);
        s_current = nullptr;
    }
    ScriptedQuestions(const ScriptedQuestions&) = delete;
    ScriptedQuestions& operator=(const ScriptedQuestions&) = delete;

    std::vector<std::string> i_titles;
    std::vector<std::vector<Quick3ButtonRec>> i_buttons;

private:
    static int Answer(const SuperString& title, const SuperString&, const std::vector<Quick3ButtonRec>& buttons,
                      const SuperString* check, bool* checked) {
        ScriptedQuestions* self = s_current;
        self->i_titles.push_back(title.utf8_cstr());
        self->i_buttons.push_back(buttons);
        if (check && checked) *checked = self->i_tickB;
        const int answer = self->i_answers.front();
        if (self->i_answers.size() > 1) self->i_answers.pop_front();
        return answer;
    }

    static inline ScriptedQuestions* s_current = nullptr;
    std::deque<int> i_answers;
    bool i_tickB = false;
    Quick3ButtonFunc i_previous;
};

// A library whose disc images reach the mounting, which the test writes
// down and answers with a CD list of its own.
class ImportLibrary : public TestLibrary {
public:
    int AddFile_AsDisc(const FSRef& file, bool isTxt) override { return CSongDatabase::AddFile_AsDisc(file, isTxt); }
    CPlayList* MountDisc(CDiscInfo& info) override {
        i_mounted.push_back(info.i_image.path);
        return i_discListP;
    }
    std::vector<std::string> i_mounted;
    CPlayList* i_discListP = nullptr;
};

// Every name in a folder tree, relative to it (links not followed).
std::set<std::string> TreeOf(const std::string& root) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.insert(fs::relative(it->path(), root).string());
    return names;
}

// A short MP3 made by lame from a fifth of a second of silence.
void MakeMp3(const std::string& path) {
    const std::string wav = path + ".wav";
    fs::create_directories(fs::path(path).parent_path());
    {
        const uint32_t samples = 44100 / 5, bytes = samples * 4;
        std::ofstream out(wav, std::ios::binary);
        auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        put32(36 + bytes);
        out << "WAVEfmt ";
        put32(16);
        put16(1);
        put16(2);
        put32(44100);
        put32(44100 * 4);
        put16(4);
        put16(16);
        out << "data";
        put32(bytes);
        out << std::string(bytes, '\0');
    }
    QProcess lame;
    lame.start("lame", {"--quiet", QString::fromStdString(wav), QString::fromStdString(path)});
    ASSERT_TRUE(lame.waitForFinished(60000));
    ASSERT_EQ(lame.exitCode(), 0);
    fs::remove(wav);
}

class SongImporter : public VenueTestHome {
protected:
    std::unique_ptr<TestLibrary> MakeLibrary() override { return std::make_unique<ImportLibrary>(); }
    ImportLibrary* Db() { return static_cast<ImportLibrary*>(i_db.get()); }

    void SetUp() override {
        VenueTestHome::SetUp();
        CSongDatabase::Set(i_db.get());
        ResetImportWarnings();
        i_prefs->SetValue("Auto-play when you add single song to Library", false);
        i_disc = new_CPlayLstP(i_db.get(), kSourceDB_CD, "Disc", kNewListID);
        i_db->AddPlayList(i_disc);
        Db()->i_discListP = i_disc;
        i_drop = i_home + "/Drop";
        fs::create_directories(i_drop);
    }
    void TearDown() override {
        StopTagPullsAfterImport();
        SongNameHooks().templateParse = nullptr;
        delete_CPlayLstP(i_disc);
        for (CPlayList* list : ListsOfType(kSourceDB_PLAYLIST)) delete_CPlayLstP(list);
        CSongDatabase::Set(nullptr);
        VenueTestHome::TearDown();
    }

    std::vector<CPlayList*> ListsOfType(SDB_SourceType type) {
        std::vector<CPlayList*> lists;
        i_db->i_playListMap.ForEach(
            [&](unsigned long, CPlayList* list) {
                if (list->GetSourceType() == type) lists.push_back(list);
            },
            false);
        return lists;
    }
    static FSRef Ref(const std::string& path) { return *CFileRef(FromUTF8(path)).refP(); }
    std::vector<CSong*> LibrarySongs() {
        std::vector<CSong*> songs;
        SDB_Selection all(i_library);
        i_library->GetAsSelection(&all);
        for (size_t i = 0; i < all.size(); ++i) songs.push_back(all.GetIndSong(long(i)));
        return songs;
    }
    CSong* SongNamed(const std::string& name) {
        for (CSong* song : LibrarySongs())
            if (song->GetName().std_str() == name) return song;
        return nullptr;
    }
    static std::string RolePath(CSong* song, SDB_SongFileType role) {
        ustring path;
        return song->GetFilePath_Full(role, &path) ? std::string(path.begin(), path.end()) : std::string();
    }
    std::string MusicFolder() {
        const ustring path = CSongDatabase::GetSearchPath();
        return std::string(path.begin(), path.end());
    }

    std::string i_drop;
    CPlayList* i_disc = nullptr;
};

// The tree of the import: one karaoke pair, a zip with a graphics file
// named after it, hidden and skipped files, disc images and a link back
// to the tree itself.
TEST_F(SongImporter, ATreeBecomesItsSongsByTagsAndByFileNames) {
    const std::string tree = i_drop + "/tree";
    MakeMp3(tree + "/A - B.mp3");
    const std::string cdg = MakeFile(tree + "/A - B.CDG", std::string(96 * 750 + 40, '\0'));
    MakeFile(tree + "/Z.zip", "PK\x03\x04 not really a zip");
    MakeFile(tree + "/Z.zip.cdg", std::string(96 * 10, '\0'));
    MakeFile(tree + "/.h.mp3");
    MakeFile(tree + "/~t.cdg");
    MakeFile(tree + "/plain.txt", "just words");
    MakeFile(tree + "/k.kfn", "KFNB");
    MakeFile(tree + "/y.bin", std::string(2448 * 3, '\0'));
    MakeFile(tree + "/x.bin", std::string(2448 * 3, '\0'));
    MakeFile(tree + "/x.cue", "FILE \"x.bin\" BINARY\n");
    fs::create_directory_symlink(".", tree + "/loop");
    fs::create_directories(tree + "/deeper");
    fs::create_directory_symlink("..", tree + "/deeper/up");
    const std::set<std::string> before = TreeOf(tree);

    struct Case {
        const char* label;
        bool scanTags;
    };
    for (const Case& c : {Case{"tags", true}, Case{"file names", false}}) {
        SCOPED_TRACE(c.label);
        int parses = 0;
        static int* s_parses = nullptr;
        s_parses = &parses;
        SongNameHooks().templateParse = [](const FSRef&, UInt16& choice, FDB_Entry&) {
            ++*s_parses;
            choice = 1;
        };
        Db()->i_mounted.clear();
        long songsBefore = i_db->size(kSize_ALL);
        CSongImporter importer({Ref(tree)}, c.scanTags, true, nullptr, false);

        // The tree, its thirteen items and deeper/up: each counted once,
        // hidden ones too.
        EXPECT_EQ(importer.GetCount(), 15u);
        EXPECT_EQ(importer.GetAddedCount(), 3u);
        EXPECT_EQ(i_db->size(kSize_ALL), songsBefore + 3);
        EXPECT_EQ(Db()->i_mounted, std::vector<std::string>{tree + "/x.bin"});
        EXPECT_EQ(parses, c.scanTags ? 0 : 3);

        std::vector<CSong*> added = LibrarySongs();
        ASSERT_GE(added.size(), 3u);
        added.erase(added.begin(), added.end() - 3);
        CSong* pair = added[0];
        EXPECT_EQ(RolePath(pair, SDB_SongFile_VIDEO), cdg);
        EXPECT_EQ(RolePath(pair, SDB_SongFile_AUDIO), tree + "/A - B.mp3");
        EXPECT_EQ(pair->GetMeta()->GetAsInteger(kKey_Duration), 750);
        CSong* image = added[1];
        EXPECT_EQ(RolePath(image, SDB_SongFile_VIDEO), tree + "/y.bin");
        EXPECT_EQ(pair->GetFileStatus(SDB_SongFile_ZIP), SDB_SongFileStatus_NONE);
        CSong* zip = added[2];
        EXPECT_EQ(RolePath(zip, SDB_SongFile_ZIP), tree + "/Z.zip");
        EXPECT_EQ(zip->GetFileStatus(SDB_SongFile_VIDEO), SDB_SongFileStatus_NONE);
    }
    // Nothing was made in the tree, and the links did not make it go round.
    EXPECT_EQ(TreeOf(tree), before);
}

// A link to a folder is one item and is not walked; the folder it leads to
// is walked where it lies, also when the link comes first in name order.
TEST_F(SongImporter, AFolderALinkLeadsToIsStillWalkedWhereItLies) {
    const std::string tree = i_drop + "/linked";
    const std::string cdg = MakeFile(tree + "/zz/P.cdg", std::string(96 * 300, '\0'));
    fs::create_directory_symlink("zz", tree + "/a-link");
    CSongImporter importer({Ref(tree)}, true, true, nullptr, false);
    // The tree, the link, the folder and its file.
    EXPECT_EQ(importer.GetCount(), 4u);
    EXPECT_EQ(importer.GetAddedCount(), 1u);
    CSong* song = SongNamed("P");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(RolePath(song, SDB_SongFile_VIDEO), cdg);
}

// Whatever a file's step does to the main log's switch (here the name
// template's question turns it off), the next file and the end of the
// import find it as the import did.
TEST_F(SongImporter, EachFileFindsTheMainLogAsTheImportBegan) {
    MakeFile(i_drop + "/One.cdg", std::string(96 * 10, '\0'));
    MakeFile(i_drop + "/Two.cdg", std::string(96 * 10, '\0'));
    static std::vector<bool>* s_seen = nullptr;
    std::vector<bool> seen;
    s_seen = &seen;
    SongNameHooks().templateParse = [](const FSRef&, UInt16& choice, FDB_Entry&) {
        s_seen->push_back(gApp->Logging(kLogType_Enable));
        gApp->SetLogging(kLogType_Enable, false);
        choice = 1;
    };
    gApp->SetLogging(kLogType_Enable, true);
    {
        CSongImporter importer({Ref(i_drop + "/One.cdg"), Ref(i_drop + "/Two.cdg")}, false, true, nullptr, false);
        EXPECT_EQ(importer.GetAddedCount(), 2u);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_TRUE(gApp->Logging(kLogType_Enable));
    s_seen = nullptr;
}

TEST_F(SongImporter, TheQuestionsStoreTheirAnswersAndCancelAddsNothing) {
    const std::string file = MakeFile(i_drop + "/one.cdg", std::string(960, '\0'));
    i_prefs->SetValue(kScanStyle, 1);
    i_prefs->SetValue(kByReference, true);
    {
        // "Copy" (the third button), then Cancel with "Don't Ask Again".
        ScriptedQuestions answers({2, 0}, true);
        EXPECT_EQ(i_db->AddToLibrary({Ref(file)}, nullptr, true), nullptr);
        ASSERT_EQ(answers.i_titles.size(), 2u);
        // With the reference preference on, "Reference" is the default.
        EXPECT_EQ(answers.i_buttons[0][1].i_action, kQuick3_Default);
        EXPECT_EQ(answers.i_buttons[0][2].i_action, kQuick3_Plain);
        EXPECT_EQ(answers.i_titles[1], "How would you like to obtain meta info?");
    }
    EXPECT_EQ(i_prefs->GetAs_SInt32(kScanStyle), 2);
    EXPECT_FALSE(i_prefs->GetAs_Bool(kByReference, true));
    EXPECT_EQ(i_db->size(kSize_ALL), 0);

    // Stored answers ask nothing: file names, and "Reference" chosen.
    {
        ScriptedQuestions answers({1});
        bool tags = true;
        EXPECT_TRUE(ShouldScanTags(&tags));
        EXPECT_FALSE(tags);
        bool copy = true;
        EXPECT_TRUE(CopyOrReference(&copy));
        EXPECT_FALSE(copy);
        EXPECT_EQ(answers.i_titles.size(), 1u);
    }
    EXPECT_TRUE(i_prefs->GetAs_Bool(kByReference, false));
    // Without the tick, the ask style stays.
    i_prefs->SetValue(kScanStyle, 1);
    {
        ScriptedQuestions answers({2});
        bool tags = false;
        EXPECT_TRUE(ShouldScanTags(&tags));
        EXPECT_TRUE(tags);
    }
    EXPECT_EQ(i_prefs->GetAs_SInt32(kScanStyle), 1);
}

TEST_F(SongImporter, TheMusicFolderRefusesEveryDropExceptDiscImages) {
    const std::string music = MusicFolder();
    ASSERT_FALSE(music.empty());
    const std::string inside = MakeFile(music + "/In/in.cdg", std::string(960, '\0'));
    const std::string outside = MakeFile(i_drop + "/out.cdg", std::string(960, '\0'));
    {
        ScriptedQuestions answers({1});
        CSongImporter importer({Ref(outside), Ref(inside)}, true, true, nullptr, false);
        EXPECT_EQ(answers.i_titles, std::vector<std::string>{"Action not allowed"});
    }
    // Not even the item from outside was added.
    EXPECT_EQ(i_db->size(kSize_ALL), 0);

    ScriptedQuestions none({1});
    const std::string cue = MakeFile(music + "/Disc/d.cue", "FILE \"d.bin\" BINARY\n");
    const std::string bin = MakeFile(music + "/Disc/d.bin", std::string(2448, '\0'));
    const std::string lone = MakeFile(music + "/Disc/lone.bin", std::string(2448, '\0'));
    bool copy = false;
    CFileRef cueRef(FromUTF8(cue)), binRef(FromUTF8(bin)), loneRef(FromUTF8(lone)), inRef(FromUTF8(inside));
    EXPECT_EQ(VerifyAddFileOkay(false, copy, cueRef), 0);
    EXPECT_EQ(VerifyAddFileOkay(false, copy, binRef), 0);
    EXPECT_EQ(VerifyAddFileOkay(false, copy, loneRef), -1);
    // Option lets the music folder in.
    EXPECT_EQ(VerifyAddFileOkay(true, copy, inRef), 0);
    EXPECT_FALSE(copy);
}

TEST_F(SongImporter, DesktopFilesAreCopiedAfterOneQuestionARun) {
    const std::string desktop = CFileRef(kDefaultFile_Desktop, short(kFS_OnAppropriateDisk)).path().utf8_cstr();
    const std::string first = MakeFile(desktop + "/First.cdg", std::string(960, '\0'));
    const std::string second = MakeFile(desktop + "/Second.cdg", std::string(960, '\0'));
    {
        ScriptedQuestions answers({1});
        CSongImporter importer({Ref(first)}, true, true, nullptr, false);
        EXPECT_EQ(answers.i_titles, std::vector<std::string>{"Warning:"});
    }
    {
        ScriptedQuestions answers({1});
        CSongImporter importer({Ref(second)}, true, true, nullptr, false);
        EXPECT_TRUE(answers.i_titles.empty());
    }
    ASSERT_EQ(i_db->size(kSize_ALL), 2);
    for (const char* name : {"First", "Second"}) {
        CSong* song = SongNamed(name);
        ASSERT_NE(song, nullptr) << name;
        EXPECT_EQ(song->GetFileStatus(SDB_SongFile_VIDEO), SDB_SongFileStatus_MUSIC_FOLDER) << name;
        const std::string copy = RolePath(song, SDB_SongFile_VIDEO);
        EXPECT_EQ(copy.rfind(MusicFolder(), 0), 0u) << copy;
        EXPECT_TRUE(fs::exists(copy)) << copy;
    }
    // Cancel refuses the item, and the warning is asked again next time.
    ResetImportWarnings();
    const std::string third = MakeFile(desktop + "/Third.cdg", std::string(960, '\0'));
    ScriptedQuestions cancel({0});
    CSongImporter importer({Ref(third)}, true, true, nullptr, false);
    EXPECT_EQ(cancel.i_titles.size(), 1u);
    EXPECT_EQ(i_db->size(kSize_ALL), 2);
}

TEST_F(SongImporter, TheImportPlaylistGoesOnlyWhenItIsTheImportersAndEmpty) {
    ScriptedQuestions answers({1});
    i_prefs->SetValue("Create Playlist on Import", true);
    const std::string song = MakeFile(i_drop + "/Song.cdg", std::string(960, '\0'));
    const std::string text = MakeFile(i_drop + "/notes.txt", "words");

    CPlayList* mine = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Mine", kNewListID);
    i_db->AddPlayList(mine);
    const unsigned long mineID = mine->GetID();
    unsigned long madeID = 0;
    {
        CSongImporter importer({Ref(song)}, true, true, mine, false);
        madeID = importer.GetImportPlaylistID();
    }
    CPlayList* made = i_db->GetPlayList(madeID);
    ASSERT_NE(made, nullptr);
    // "Added:", a space and the date, as the list keeps its name.
    const std::string name = made->GetName().utf8_cstr();
    EXPECT_EQ(name.rfind("Added", 0), 0u) << name;
    EXPECT_GT(name.size(), 12u) << name;
    EXPECT_EQ(made->size(), 1u);
    // The caller's target gets the import playlist's songs.
    EXPECT_EQ(mine->size(), 1u);

    // Nothing added: the import playlist goes, an empty target of the
    // caller's stays.
    CPlayList* empty = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Empty", kNewListID);
    i_db->AddPlayList(empty);
    const unsigned long emptyID = empty->GetID();
    {
        CSongImporter importer({Ref(text)}, true, true, empty, false);
        EXPECT_EQ(i_db->GetPlayList(importer.GetImportPlaylistID()), nullptr);
    }
    EXPECT_EQ(ListsOfType(kSourceDB_PLAYLIST).size(), 3u);
    EXPECT_NE(i_db->GetPlayList(emptyID), nullptr);
    EXPECT_NE(i_db->GetPlayList(mineID), nullptr);
}

TEST_F(SongImporter, ASingleNewSongPlaysAtOnceOrAfterItsTags) {
    ScriptedQuestions answers({1});
    i_prefs->SetValue("Auto-play when you add single song to Library", true);
    const std::string one = MakeFile(i_drop + "/One.cdg", std::string(960, '\0'));
    {
        CSongImporter importer({Ref(one)}, true, true, nullptr, false);
        ASSERT_NE(importer.GetLastAddedPliP(), nullptr);
        // Its tags come first: it waits for them and nothing is clicked yet.
        EXPECT_EQ(i_db->GetPlayAfterMeta(), importer.GetLastAddedPliP());
        EXPECT_TRUE(i_db->i_clicks.empty());
    }
    i_db->SetPlayAfterMeta(nullptr);
    // By file names there are no tags to wait for: it plays now, as if
    // double-clicked, which selects it alone in its list.
    SongNameHooks().templateParse = [](const FSRef&, UInt16& choice, FDB_Entry&) { choice = 1; };
    const std::string two = MakeFile(i_drop + "/Two.cdg", std::string(960, '\0'));
    CSong* playing = nullptr;
    {
        CSongImporter importer({Ref(two)}, false, true, nullptr, false);
        CPlayListItem* item = importer.GetLastAddedPliP();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(i_db->GetPlayAfterMeta(), nullptr);
        ASSERT_EQ(i_db->i_clicks.size(), 1u);
        EXPECT_EQ(i_db->i_clicks[0].control, kBW_PlayPause);
        SDB_Selection* selected = i_db->GetSelection();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->GetPlayList(), item->GetOwningPlaylist(true));
        ASSERT_EQ(selected->size(), 1u);
        EXPECT_EQ(selected->GetIndSong(0), item->GetSong(false));
        playing = item->GetSong(false);
    }
    // A song that plays goes on: the next single song only joins the library.
    ASSERT_NE(playing, nullptr);
    i_db->SetCurSong(playing);
    playing->SetPaused(false);
    const std::string five = MakeFile(i_drop + "/Five.cdg", std::string(960, '\0'));
    {
        CSongImporter importer({Ref(five)}, false, true, nullptr, false);
        ASSERT_NE(importer.GetLastAddedPliP(), nullptr);
        EXPECT_EQ(i_db->i_clicks.size(), 1u);
        EXPECT_EQ(i_db->GetSelection()->GetIndSong(0), playing);
    }
    playing->SetPaused(true);
    i_db->RemoveSongFromQue(playing, true);
    // Two songs at once play nothing.
    const std::string three = MakeFile(i_drop + "/Three.cdg", std::string(960, '\0'));
    const std::string four = MakeFile(i_drop + "/Four.cdg", std::string(960, '\0'));
    CSongImporter importer({Ref(three), Ref(four)}, false, true, nullptr, false);
    EXPECT_EQ(i_db->i_clicks.size(), 1u);
    EXPECT_EQ(i_db->GetPlayAfterMeta(), nullptr);
}

// The progresses of an import: counting, waiting for the library's sort
// tasks, then adding, where a folder of more than 100 names shows its own
// sort before its files are shown one by one.
TEST_F(SongImporter, AnImportShowsItsCountingWaitingAndAddingProgresses) {
    const std::string tree = i_drop + "/Many";
    for (int i = 0; i < 110; ++i)
        MakeFile(tree + "/Song " + std::to_string(i) + ".cdg", std::string(960, '\0'));
    // The sort task ends as soon as the import shows that it waits for it.
    class SortingUi : public RecordingUi {
    public:
        CDlgProgress* NewScopeProgress(const char* name, const SuperString& title) override {
            if (std::string(name) == "AddToLibrary: Waiting for sort tasks") i_dbP->i_sortCount.decrement();
            return RecordingUi::NewScopeProgress(name, title);
        }
        CSongDatabase* i_dbP = nullptr;
    };
    SortingUi ui;
    ui.i_dbP = i_db.get();
    ScTestUi installed(&ui);
    i_db->i_sortCount.increment();
    {
        CSongImporter importer({Ref(tree)}, true, true, nullptr, false);
        EXPECT_EQ(importer.GetAddedCount(), 110u);
    }
    EXPECT_EQ(i_db->i_sortCount.Get(), 0);
    ASSERT_EQ(ui.i_progresses.size(), 3u);

    const RecordingUi::Progress& counting = *ui.i_progresses[0];
    EXPECT_EQ(counting.i_name, "AddToLibrary Counting");
    EXPECT_EQ(counting.i_title, "Adding to Library…");
    ASSERT_GE(counting.i_messages.size(), 2u);
    EXPECT_EQ(counting.i_messages.front(), "Counting: ");
    // The folder and its 110 files.
    EXPECT_EQ(counting.i_messages.back(), "Counting: 111");
    EXPECT_TRUE(counting.i_closedB);

    const RecordingUi::Progress& waiting = *ui.i_progresses[1];
    EXPECT_EQ(waiting.i_name, "AddToLibrary: Waiting for sort tasks");
    EXPECT_EQ(waiting.i_messages, std::vector<std::string>{"Waiting for sort tasks…"});
    EXPECT_TRUE(waiting.i_closedB);

    const RecordingUi::Progress& adding = *ui.i_progresses[2];
    EXPECT_EQ(adding.i_name, "AddToLibrary: Adding");
    EXPECT_EQ(adding.i_title, "One Moment Please");
    ASSERT_GE(adding.i_messages.size(), 3u);
    EXPECT_EQ(adding.i_messages[0], "Adding to Library…");
    EXPECT_EQ(adding.i_messages[1], "Sorting file names…");
    // The first file in name order is shown at once, at its place in the count.
    EXPECT_EQ(adding.i_messages[2], "Song 0.cdg");
    ASSERT_FALSE(adding.i_values.empty());
    EXPECT_EQ(adding.i_values.front(), 2);
    for (long value : adding.i_values) EXPECT_LE(value, 111);
    const std::vector<std::pair<long, long>> ranges{{0, 111}, {0, long(CalcSortSize(110))}, {0, 111}};
    EXPECT_EQ(adding.i_ranges, ranges);
    EXPECT_GT(adding.i_steps, 100);
    EXPECT_TRUE(adding.i_closedB);
}

} // namespace
