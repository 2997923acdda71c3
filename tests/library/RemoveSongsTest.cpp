// Taking songs away: the Delete command in the track list (the whole-library
// guard, Command-Delete, the question about references), "Trash Original
// Files" with a store song and with a file that is not found, and the rows
// of the song store that go with the songs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/ModifierKeys.h"
#include "playlists/VenueTestHome.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingQuestion.h"

namespace fs = std::filesystem;

namespace {

// Built at static initialisation through the macro; the variable is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Passed to DeleteSelected as the place the delete comes from.
constexpr UInt32 kWhere_Tracks = 0x7472616B; // 'trak'

// Holds Command for its scope.
class ScCommandKey : public CInputState {
public:
    // Saves the input state it replaces and puts it back in the destructor, so Command is held
    // exactly for the object's scope and scopes can nest.
    ScCommandKey() : i_previous(SetInputState(this)) {}
    ~ScCommandKey() override { SetInputState(i_previous); }
    // Both modifier queries answer ControlModifier, which these tests take as Command.
    Qt::KeyboardModifiers QueryKeyboardModifiers() override { return Qt::ControlModifier; }
    Qt::KeyboardModifiers KeyboardModifiers() override { return Qt::ControlModifier; }

private:
    CInputState* i_previous;
};

// A song of a music store, or one whose files cannot be found when trashed.
class OddSong : public TestSong {
public:
    bool Is_In_MusicStore() override { return i_storeB; }
    int MoveToTrash(UInt32 bits) override {
        // The base trash runs first, so the file is moved either way; only the code it returns is
        // replaced by file-not-found when i_missingB is set.
        const int err = CSong::MoveToTrash(bits);
        return i_missingB ? kFS_FileNotFound : err;
    }
    bool i_storeB = false;
    bool i_missingB = false;
};

class RemoveSongs : public VenueTestHome {
protected:
    // The library is made the selected source so DeleteSelected and TrashSelected act on the
    // library list.
    void SetUp() override {
        VenueTestHome::SetUp();
        CSongDatabase::Set(i_db.get());
        i_db->UpdateSelectedSource(i_library->GetID());
    }
    // Undone in reverse order; the song store is disposed only when a test opened it and set
    // i_storeB.
    void TearDown() override {
        i_db->UpdateSelectedSource(0);
        CSongDatabase::Set(nullptr);
        VenueTestHome::TearDown();
        if (i_storeB) SVDatabase::DisposeMain();
    }

    // A library song, with a graphics file when a path is given.
    template <class Song = TestSong>
    Song* AddSong(const std::string& name, const std::string& graphics = std::string()) {
        auto* song = new Song;
        song->i_dbP = i_db.get();
        i_db->AddSong(song, static_cast<unsigned long>(-1));
        // A store row is added only while a song store is open, so the trash test can check that
        // the rows go with the songs.
        if (SVDatabase* store = SVDatabase::Get()) store->AddSong(song->GetSongID());
        song->SetName(FromUTF8(name));
        // A non-empty path becomes the song's video file.
        if (!graphics.empty()) song->SetCFile(SDB_SongFile_VIDEO, CFileRef(FromUTF8(graphics)), true, false);
        // Ids are kept in the order made, for ListAndSelectAll and the row checks.
        i_ids.push_back(song->GetSongID());
        return song;
    }
    // Puts the songs made so far into the library list in one batch and
    // selects all of them.
    void ListAndSelectAll() {
        // A copy is passed, so i_ids stays as made for later checks.
        std::vector<unsigned long> ids = i_ids;
        i_library->AddItemVec(ids);
        SDB_Selection* sel = i_db->GetSelection(false);
        ASSERT_NE(sel, nullptr);
        SDB_Selection all(i_library);
        // The whole library list is gathered into a selection and copied over the database's
        // current selection.
        i_library->GetAsSelection(&all);
        *sel = all;
    }
    long Songs() { return i_db->size(kSize_ALL); }
    std::string MusicFolder() {
        const ustring path = CSongDatabase::GetSearchPath();
        // Builds a narrow string unit by unit from the search path, for joining with the test's
        // paths.
        return std::string(path.begin(), path.end());
    }

    std::vector<unsigned long> i_ids;
    bool i_storeB = false;
};

// With the whole library selected and the warning on, one "Delete Library" question and one advice
// alert mentioning "fresh" come, and all three songs stay.
TEST_F(RemoveSongs, TheWholeLibraryWithTheWarningOnGetsOnlyAdvice) {
    for (const char* name : {"A", "B", "C"}) AddSong(name);
    ListAndSelectAll();
    i_prefs->SetValue("warn about deleting last song", true);
    RecordingAlertPresenter alerts;
    {
        RecordingQuestion yes(2);
        i_db->DeleteSelected(kWhere_Tracks);
        ASSERT_EQ(yes.i_asked.size(), 1u);
        EXPECT_EQ(yes.i_asked[0].title, "Delete Library");
    }
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].text.find("fresh"), std::string::npos) << alerts.alerts()[0].text;
    EXPECT_EQ(Songs(), 3);
    EXPECT_EQ(i_library->size(), 3u);
}

TEST_F(RemoveSongs, CommandDeleteTrashesMusicFolderFilesWithoutAsking) {
    // One file lies outside the music folder and one inside it.
    const std::string kept = MakeFile(i_home + "/Elsewhere/kept.cdg");
    const std::string inMusic = MakeFile(MusicFolder() + "/Artist/gone.cdg");
    CSong* elsewhere = AddSong("Kept", kept);
    CSong* music = AddSong("Gone", inMusic);
    // Precondition: the second song's file counts as being in the music folder.
    ASSERT_EQ(music->GetFileStatus(SDB_SongFile_VIDEO), SDB_SongFileStatus_MUSIC_FOLDER);
    // Each song's decoded sound and graphics, found by its cache name in its
    // own folder of the cache folder; a stranger's file there stays.
    std::vector<std::string> caches;
    std::string stranger;
    for (CSong* song : {elsewhere, music}) {
        FSRef folder;
        // The song's cache folder is made on demand; the test fails at once if that returns
        // non-zero.
        ASSERT_EQ(song->CreateMyFolder(true, &folder), 0);
        const std::string base = folder.path + "/" + song->GetCacheName().utf8_cstr();
        caches.push_back(MakeFile(base + ".pcm", std::string(2352, '\0')));
        caches.push_back(MakeFile(base + ".cdg", std::string(96, '\0')));
        stranger = MakeFile(folder.path + "/Someone Else.pcm", std::string(2352, '\0'));
    }
    ListAndSelectAll();
    // Any question asked would be recorded; the test expects none.
    RecordingQuestion none(0);
    {
        // Command is held only while the delete runs.
        ScCommandKey command;
        i_db->DeleteSelected(kWhere_Tracks);
    }
    EXPECT_TRUE(none.i_asked.empty());
    EXPECT_EQ(Songs(), 0);
    EXPECT_EQ(i_library->size(), 0u);
    // The music-folder file goes to the trash while the other file stays, though both songs leave
    // the library.
    EXPECT_FALSE(fs::exists(inMusic));
    EXPECT_TRUE(InTrash("gone.cdg"));
    EXPECT_TRUE(fs::exists(kept));
    // The caches go for every selected song, the one kept in place too.
    for (const std::string& cache : caches) {
        EXPECT_FALSE(fs::exists(cache)) << cache;
        EXPECT_TRUE(InTrash(fs::path(cache).filename().string())) << cache;
    }
    EXPECT_TRUE(fs::exists(stranger));
}

TEST_F(RemoveSongs, TheReferencesQuestionComesAboveFiveThousandSongs) {
    struct Case {
        size_t songs;
        const char* asked;
    };
    i_prefs->SetValue("warn about deleting last song", false);
    // Three songs bring the plain question and 5001 the warning about other playlists; rfind(text,
    // 0) == 0 checks that the message starts with that text.
    for (const Case& c : {Case{3, "Are you sure you want to remove the selected track references?"},
                          Case{5001, "Some of the selected items may be referenced by other playlists."}}) {
        SCOPED_TRACE(c.songs);
        // Ids are cleared so each case lists only its own songs; the cleanup at the end of the
        // loop empties the list and disposes the songs, so the next count starts from zero.
        i_ids.clear();
        for (size_t i = 0; i < c.songs; ++i) AddSong("S" + std::to_string(i));
        ListAndSelectAll();
        RecordingQuestion cancel(2);
        i_db->DeleteSelected(kWhere_Tracks);
        ASSERT_EQ(cancel.i_asked.size(), 1u);
        EXPECT_EQ(cancel.i_asked[0].title, "Delete Tracks");
        EXPECT_EQ(cancel.i_asked[0].message.rfind(c.asked, 0), 0u) << cancel.i_asked[0].message;
        // The answer given leaves every song in the library.
        EXPECT_EQ(size_t(Songs()), c.songs);
        // Cleared for the next case.
        SDB_Selection all(i_library);
        i_library->GetAsSelection(&all);
        i_library->RemoveSelection(all);
        DisposeSongs(*i_db);
    }
}

// One store song in the selection brings one alert and no question; TrashSelected returns 0 and
// both songs and the other song's file stay.
TEST_F(RemoveSongs, AStoreSongKeepsTheWholeSelection) {
    AddSong("Mine", MakeFile(i_home + "/mine.cdg"));
    AddSong<OddSong>("Bought")->i_storeB = true;
    ListAndSelectAll();
    RecordingAlertPresenter alerts;
    RecordingQuestion trash(0);
    EXPECT_EQ(i_db->TrashSelected(false, true, false), 0);
    EXPECT_TRUE(trash.i_asked.empty());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].text.find("Music Store songs"), std::string::npos);
    EXPECT_EQ(Songs(), 2);
    EXPECT_TRUE(fs::exists(i_home + "/mine.cdg"));
}

TEST_F(RemoveSongs, AFileNotFoundIsReportedAndEverySongStillGoes) {
    // The song store is opened here, and i_storeB makes TearDown dispose of it.
    CMetaManager::PreAllocate();
    ASSERT_NE(SVDatabase::OpenMain(), nullptr);
    i_storeB = true;
    const std::string first = MakeFile(i_home + "/Songs/first.cdg");
    const std::string third = MakeFile(i_home + "/Songs/third.cdg");
    AddSong("First", first);
    // The second song's trash reports file-not-found even though its file was moved.
    AddSong<OddSong>("Second", MakeFile(i_home + "/Songs/second.cdg"))->i_missingB = true;
    AddSong("Third", third);
    ListAndSelectAll();
    // Every song has a store row before trashing, so the final check shows they were removed.
    for (unsigned long id : i_ids) ASSERT_TRUE(SVDatabase::Get()->SongExists(id)) << id;

    RecordingAlertPresenter alerts;
    RecordingQuestion trash(0);
    // One question and one alert mentioning the move to trash come, yet every song leaves the
    // library and the store, and the first and third files reach the trash.
    EXPECT_EQ(i_db->TrashSelected(false, true, false), 0);
    ASSERT_EQ(trash.i_asked.size(), 1u);
    EXPECT_EQ(trash.i_asked[0].title, "Trash Original Files");
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].explanation.find("Moving songs to trash"), std::string::npos)
        << alerts.alerts()[0].explanation;
    EXPECT_EQ(Songs(), 0);
    EXPECT_EQ(i_library->size(), 0u);
    EXPECT_TRUE(InTrash("first.cdg"));
    EXPECT_TRUE(InTrash("third.cdg"));
    for (unsigned long id : i_ids) EXPECT_FALSE(SVDatabase::Get()->SongExists(id)) << id;
}

} // namespace
