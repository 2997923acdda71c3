// Playlist files and singer files: what a save writes as Python's plistlib
// reads it, the save state of lists and singers around a write, and files
// written by plistlib (an outside writer) read back into lists and singers.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "discs/CDiscInfo.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "library/LibraryTestSupport.h"
#include "playlists/VenueTestHome.h"
#include "songs/CSingerMeta.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"
#include "support/RecordingAlertPresenter.h"
#include "threads/CDlgProgress.h"

namespace {

// Evaluated during static initialization of this file, so the worker test environment is handed to
// SONVI_FILE_ENVIRONMENT before the tests here can run; the pointer itself is never read, hence
// [[maybe_unused]].
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs a four-character code big-endian: k[0] lands in bits 24 to 31 and k[3] in bits 0 to 7.
// Each char goes through UInt8 first so a byte with its high bit set cannot sign-extend into the
// other bytes. The array bound of 5 takes only a four-character literal plus its terminator, so a
// code of any other length does not compile.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) | UInt32(UInt8(k[3]));
}

// Runs python3 with -c and the script, and hands back whatever it printed to standard output. When
// python3 cannot be found, the test is marked failed and the empty string comes back, so the
// caller's own comparison fails too instead of the test stopping.
std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 is not installed (scripts/install-deps.sh installs it)";
        return "";
    }
    // Arguments follow the script, so Python sees them as sys.argv[1], sys.argv[2] and onward.
    QStringList list{"-c", QString::fromStdString(script)};
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    QProcess process;
    process.start(python, list);
    // A run longer than 60 seconds fails the expectation, but its output is still read and
    // returned.
    EXPECT_TRUE(process.waitForFinished(60000));
    // Standard error is attached only to this failure, so a Python traceback shows up in the test
    // log.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// The playlist dictionary of a file as plistlib reads it: each key with the
// Python type and value (collections by their length), in key order.
std::string PythonView(const std::string& path) {
    // Example of the output: two items print as "Playlist Items=list:2", a false flag as "Is
    // Category Locked=bool:False", and an absent current item as "Current Playlist Item
    // ID=int:-2". With end='' there is no trailing newline, so the result compares directly
    // against a literal.
    return RunPython("import plistlib, sys\n"
                     "d = plistlib.load(open(sys.argv[1], 'rb'))['Playlists'][0]\n"
                     "print(' '.join('%s=%s:%s' % (k, type(v).__name__, len(v) if isinstance(v, (list, dict)) "
                     "else v) for k, v in sorted(d.items())), end='')\n",
                     {path});
}

// Writes a property list given as a Python expression.
void WritePlist(const std::string& path, const std::string& expression) {
    // Python's open in 'wb' mode fails when the folder is missing, so the parent folders are made
    // first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The expression is pasted into the script text as it stands, so it must be valid Python;
    // datetime is imported so an expression may hold dates. The path travels as an argument, so
    // spaces in it need no quoting.
    RunPython("import plistlib, sys, datetime\nplistlib.dump(" + expression + ", open(sys.argv[1], 'wb'))\n", {path});
}

// Fixture on a venue home whose library folder is resolved once in SetUp; its helpers make songs
// and items, save lists, and tell which lists a read added.
class LibraryFiles : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        // The stored folder is cleared, so GetLibraryFolder resolves from an empty reference; its
        // answer is stored back only after it returned 0.
        i_db->i_libraryFolder = FSRef();
        FSRef folder;
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_db->i_libraryFolder = folder;
    }
    void TearDown() override {
        // The safe-save fault hook is cleared before the base teardown, so a test that fails while
        // a hook is set does not make later saves fail.
        SetSafeSaveFaultHook(nullptr);
        VenueTestHome::TearDown();
    }
    // Makes a song whose ID in the database matches the ID it was built with, names it from UTF-8
    // text, and returns it.
    CSong* NewSong(unsigned long id, const char* name) {
        auto* song = new CSong(i_db.get(), id, kBoolValue_False);
        song->SetName(FromUTF8(name));
        i_db->AddSong(song, id);
        return song;
    }
    // Adds an item for songID; every other argument is a fixed "none" value, so only the song
    // differs from call to call.
    static CPlayListItem* AddSongItem(CPlayList* list, unsigned long songID) {
        return list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false);
    }
    // The dirty flag is set before each save, so each call starts from a list that has pending
    // changes; SaveSinger and SavePlayList answer 0 when the write succeeded.
    int Save(CPlayList* list) {
        list->SetDirty(true);
        return i_db->SavePlayList(nullptr, list, nullptr, false, true, CM_Key_NONE, SuperString());
    }
    // Folder of the fixture's venue, which holds its Rotation.xml, KJ Rotation.xml and
    // Singers.xml.
    std::string VenueFolder() { return LibraryFolder() + "/Venues/" + i_venue->GetCFStrName().std_str(); }
    // Answers LoadLibraryFile's status for the file at path: 0 when it was read, kLoad_Unreadable
    // for a file that is not a property list.
    int Read(const std::string& path) { return i_db->LoadLibraryFile(*CFileRef(FromUTF8(path)).refP()); }
    // The lists read since the test began, in ID order.
    std::vector<CPlayList*> ReadLists(const std::vector<CPlayList*>& before) {
        // Lists are gathered first and only then added to i_made, so i_made holds exactly the ones
        // this call found.
        std::vector<CPlayList*> lists;
        for (size_t n = 0; n < i_db->i_playListMap.size(); ++n) {
            CPlayList* list = i_db->i_playListMap.GetInd(n);
            // Frozen copies of the rotations go with their lists.
            if (list->Is_Shadow_Of_Another()) continue;
            // A list is new when the snapshot taken before the read does not hold its pointer.
            if (std::find(before.begin(), before.end(), list) == before.end()) lists.push_back(list);
        }
        // Each list found is recorded in i_made; a test that deletes a read list itself erases it
        // from i_made first.
        for (CPlayList* list : lists) i_made.push_back(list);
        return lists;
    }
    // Snapshot of every list, shadow copies included, taken before a read so ReadLists can tell
    // the new ones.
    std::vector<CPlayList*> AllLists() {
        std::vector<CPlayList*> lists;
        for (size_t n = 0; n < i_db->i_playListMap.size(); ++n) lists.push_back(i_db->i_playListMap.GetInd(n));
        return lists;
    }

};

// ---------------------------------------------------------------------------
// Writing

TEST_F(LibraryFiles, WhatPythonReadsOfTheFiles) {
    for (unsigned long id : {101ul, 102ul}) NewSong(id, "Song");
    CPlayList* party = NewList(kSourceDB_PLAYLIST, "Party");
    AddSongItem(party, 101);
    AddSongItem(party, 102);
    // A descending sort makes the expected view hold "Ascending=int:0".
    party->SetSortAscending(false);
    CPlayList* rotation = NewList(kSourceDB_ROTATION, nullptr);
    CPlayList* manual = NewList(kSourceDB_MANUAL_ROTATION, nullptr);
    // With this flag set, the venue's file is expected to carry "Manual Rotation PL ID=bool:True";
    // the manual list itself only needs to exist.
    i_db->i_manualRotationB = true;
    (void)manual;

    // Each case pairs a list with the file its save must make. An empty view means only the
    // general checks below the loop apply to that file.
    const struct {
        CPlayList* list;
        std::string file;
        std::string view;
    } cases[] = {
        {party, LibraryFolder() + "/Playlists/Party.xml",
         "Artist=str: Ascending=int:0 Category=str: Current Playlist Item ID=int:-2 Data Source=str: "
         "FreeDB Revision=int:0 FreeDB extended data=str: Genre=str: Is Category Locked=bool:False Name=str:Party "
         "Playlist ID=int:" +
             std::to_string(party->GetID()) + " Playlist Items=list:2 Playlist Type=int:3 Sort By=int:" +
             std::to_string(party->GetSortBy()) + " Year=int:0"},
        {rotation, VenueFolder() + "/Rotation.xml", ""},
        {i_kj, VenueFolder() + "/KJ Rotation.xml", ""},
        {i_venue, VenueFolder() + "/Singers.xml", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Save(c.list), 0);
        ASSERT_TRUE(std::filesystem::exists(c.file));
        const std::string view = PythonView(c.file);
        // Only the party list has an exact view, because its ID and sort field are known here.
        if (!c.view.empty()) {
            EXPECT_EQ(view, c.view);
        }
        // No current item is set yet, so every file must show -2 and lack the Tonight index.
        EXPECT_NE(view.find("Ascending=int:"), std::string::npos) << view;
        EXPECT_NE(view.find("Current Playlist Item ID=int:-2"), std::string::npos) << view;
        EXPECT_EQ(view.find("Current PLI Tonight Index"), std::string::npos) << view;
        // The party list and the KJ rotation write their items; the rotation and the venue write
        // none.
        const bool items = c.list != rotation && c.list != i_venue;
        EXPECT_EQ(view.find("Playlist Items=") != std::string::npos, items) << view;
        EXPECT_EQ(view.find("Manual Rotation PL ID=bool:True") != std::string::npos, c.list == i_venue) << view;
    }
    // A current item is written as its place in the list's own order.
    party->SetCurPliP(party->GetIndSortedItem(1));
    ASSERT_EQ(Save(party), 0);
    const std::string view = PythonView(LibraryFolder() + "/Playlists/Party.xml");
    // The second item in sorted order comes out as 2, and the Tonight index now appears as 0; the
    // file lacked that key while no item was current.
    EXPECT_NE(view.find("Current Playlist Item ID=int:2"), std::string::npos) << view;
    EXPECT_NE(view.find("Current PLI Tonight Index=int:0"), std::string::npos) << view;
}

// The library and a singer's main list have no file of their own: saving the library answers 0,
// the singer's list answers -43, and in both cases nothing is written.
TEST_F(LibraryFiles, ListsWithoutAFileOfTheirOwn) {
    CPlayList* library = i_library;
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    ASSERT_NE(ann, nullptr);
    // Counts every entry under the library folder, recursively, so any new file or folder would
    // show as a change.
    const size_t before = std::distance(std::filesystem::recursive_directory_iterator(LibraryFolder()), {});
    EXPECT_EQ(Save(library), 0);
    EXPECT_EQ(Save(ann->GetPlayList()), -43);
    EXPECT_EQ(size_t(std::distance(std::filesystem::recursive_directory_iterator(LibraryFolder()), {})), before);
}

TEST_F(LibraryFiles, ASingersTonightKeepsItsEnglishFileName) {
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    ASSERT_NE(ann, nullptr);
    CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
    ASSERT_NE(tonight, nullptr);
    // The list gets a name that is not English, yet its file must stay Tonight.xml.
    tonight->SetName(SuperString("Heute Abend"));
    ASSERT_EQ(Save(tonight), 0);
    EXPECT_TRUE(std::filesystem::exists(FolderOf(ann) + "/Tonight.xml"));
    EXPECT_FALSE(std::filesystem::exists(FolderOf(ann) + "/Heute Abend.xml"));
}

TEST_F(LibraryFiles, SaveStateAroundAWrite) {
    NewSong(101, "Song");
    CPlayList* party = NewList(kSourceDB_PLAYLIST, "Party");
    AddSongItem(party, 101);
    std::string file = LibraryFolder() + "/Playlists/Party.xml";

    // A good write leaves the list clean and no longer saving.
    ASSERT_EQ(Save(party), 0);
    EXPECT_FALSE(party->IsDirty());
    EXPECT_FALSE(party->IsSaving());
    const std::string written = PythonView(file);

    // A request while a save of the list runs only marks it dirty again (the
    // rename moved the file, not its content).
    party->GetSavingCount().increment();
    // The rename points the list at Other.xml; comparing that file after the count drops shows it
    // still holds what the first save wrote.
    party->SetName(SuperString("Other"));
    file = LibraryFolder() + "/Playlists/Other.xml";
    EXPECT_EQ(i_db->SavePlayList(nullptr, party, nullptr, false, true, CM_Key_NONE, SuperString()), 0);
    EXPECT_TRUE(party->IsDirty());
    party->GetSavingCount().decrement();
    EXPECT_EQ(PythonView(file), written);

    // A failed write keeps the old file and the list dirty.
    AddSongItem(party, 101);
    // The hook fails only the "replace" step with -34 and lets every other step pass, so the new
    // content is written but never takes the old file's place.
    SetSafeSaveFaultHook([](const char* step) { return std::string(step) == "replace" ? -34 : 0; });
    EXPECT_NE(Save(party), 0);
    SetSafeSaveFaultHook(nullptr);
    EXPECT_EQ(PythonView(file), written);
    EXPECT_TRUE(party->IsDirty());
    // Even a failed save leaves the list no longer saving.
    EXPECT_FALSE(party->IsSaving());

    // The same for a singer's file.
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    ASSERT_NE(ann, nullptr);
    ann->SetDirty(true);
    ASSERT_EQ(i_db->SaveSinger(ann), 0);
    PumpUntil([&] { return !ann->GetSavingFlag().Get(); });
    const std::string singerFile = FolderOf(ann) + "/Singer.xml";
    ASSERT_TRUE(std::filesystem::exists(singerFile));
    EXPECT_FALSE(ann->IsDirty());
    // The file's bytes are kept so the failed save can be shown to leave them unchanged.
    std::ifstream in(singerFile);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    // Changing twirled gives a save whose content would differ from the kept bytes.
    ann->SetTwirled(true);
    ann->SetDirty(true);
    SetSafeSaveFaultHook([](const char* step) { return std::string(step) == "replace" ? -34 : 0; });
    i_db->SaveSinger(ann);
    EXPECT_TRUE(PumpUntil([&] { return !ann->GetSavingFlag().Get(); }));
    SetSafeSaveFaultHook(nullptr);
    EXPECT_TRUE(ann->IsDirty());
    std::ifstream again(singerFile);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(LibraryFiles, PlaylistFilesReadBack) {
    const std::string folder = LibraryFolder() + "/Playlists/";
    const std::vector<CPlayList*> before = AllLists();
    // Both files claim ID 500. First's Ascending of 2 is expected to read as ascending, and
    // Second's 0 as descending.
    WritePlist(folder + "First.xml", "{'Playlists': [{'Name': 'First', 'Playlist ID': 500, 'Playlist Type': 3, "
                                     "'Ascending': 2, 'Playlist Items': []}]}");
    WritePlist(folder + "Second.xml", "{'Playlists': [{'Name': 'Second', 'Playlist ID': 500, 'Playlist Type': 3, "
                                      "'Ascending': 0, 'Playlist Items': []}]}");
    // The stored name "Old Name" differs from the file's name, so the read must rename the list.
    WritePlist(folder + "Road Trip.xml",
               "{'Playlists': [{'Name': 'Old Name', 'Playlist ID': 510, 'Playlist Type': 3, 'Playlist Items': ["
               "{'ID': 7, 'Song ID': 7, 'Item Type': 'Song', 'Play': True},"
               "{'ID': 9, 'Item Type': 'Singer', 'Play': True, 'Singer ID': 3},"
               "{'ID': 8, 'Song ID': 8, 'Item Type': 'Song', 'Singer ID': 4}]}]}");
    LogReader log;
    // Files are read in this order, so First claims ID 500 before Second does.
    for (const char* name : {"First.xml", "Second.xml", "Road Trip.xml"}) EXPECT_EQ(Read(folder + name), 0);
    std::vector<CPlayList*> lists = ReadLists(before);
    ASSERT_EQ(lists.size(), 3u);
    std::map<std::string, CPlayList*> byName;
    for (CPlayList* list : lists) byName[list->GetName().std_str()] = list;
    // Three distinct names confirm that no list was read twice under one name.
    ASSERT_EQ(byName.size(), 3u);
    // Both lists of ID 500 are there; the later one took a new ID.
    EXPECT_EQ(byName["First"]->GetID(), 500u);
    EXPECT_NE(byName["Second"]->GetID(), 500u);
    EXPECT_TRUE(byName["First"]->GetSortAscending());
    EXPECT_FALSE(byName["Second"]->GetSortAscending());
    // The file name wins over the stored name, and says so.
    ASSERT_NE(byName.count("Road Trip"), 0u);
    EXPECT_EQ(log.Count("Renaming playlist at path"), 1u) << log.Text();
    CPlayList* trip = byName["Road Trip"];
    ASSERT_EQ(trip->size(), 3u);
    CPlayListItem* song = trip->GetIndSortedItem(0);
    CPlayListItem* singer = trip->GetIndSortedItem(1);
    CPlayListItem* sung = trip->GetIndSortedItem(2);
    EXPECT_EQ(song->GetPLIType(), SDB_kPLItem_SONG);
    EXPECT_EQ(song->GetItemID(), 7u);
    EXPECT_EQ(singer->GetPLIType(), SDB_kPLItem_SINGER);
    EXPECT_EQ(singer->GetItemID(), 9u);
    // A singer item has no song: GetSongID(true) answers -1 seen as unsigned.
    EXPECT_EQ(singer->GetSongID(true), static_cast<unsigned long>(-1));
    // The third item is a song that also names singer 4.
    EXPECT_EQ(sung->GetSongSingerID(), 4u);
}

// An item's "Playlists" may say things about its list, never hold items of
// its own: such an item is refused whole and nothing of it is kept.
TEST_F(LibraryFiles, AnItemHoldingItemsOfItsOwnIsRefusedAndNothingLeaks) {
    // All three songs exist, so only the nesting can be what refuses item 7.
    for (unsigned long id : {7ul, 8ul, 9ul}) NewSong(id, "Song");
    const std::string file = LibraryFolder() + "/Playlists/Nest.xml";
    // Item 7 carries its own "Playlists" dictionary holding item 8; item 9 is plain.
    WritePlist(file, "{'Playlists': [{'Name': 'Nest', 'Playlist ID': 520, 'Playlist Type': 3, 'Playlist Items': ["
                     "{'ID': 7, 'Song ID': 7, 'Item Type': 'Song', 'Playlists': {'Playlist Items': ["
                     "{'ID': 8, 'Song ID': 8, 'Item Type': 'Song'}]}},"
                     "{'ID': 9, 'Song ID': 9, 'Item Type': 'Song'}]}]}");
    // The count of live items is taken before the read; after the list is deleted it must return
    // to this value, so neither the refused item nor its nested one remains.
    const long itemsBefore = CPlayListItem::LiveCount();
    const std::vector<CPlayList*> before = AllLists();
    LogReader log;
    RecordingAlertPresenter alerts;
    EXPECT_EQ(Read(file), 0);
    std::vector<CPlayList*> lists = ReadLists(before);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0]->size(), 1u);
    EXPECT_EQ(lists[0]->GetIndSortedItem(0)->GetItemID(), 9u);
    // The refusal is one log line: no failed assertion and no alert.
    EXPECT_EQ(log.Count("Assert Fail"), 0u) << log.Text();
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_EQ(log.Count("An item holding items of its own"), 1u) << log.Text();
    // The list is dropped from i_made before deleting it, so the fixture does not touch it again.
    i_made.erase(std::find(i_made.begin(), i_made.end(), lists[0]));
    delete_CPlayLstP(lists[0]);
    EXPECT_EQ(CPlayListItem::LiveCount(), itemsBefore);
}

TEST_F(LibraryFiles, VenueKeysReadAsTheyWereWritten) {
    const std::string file = VenueFolder() + "/Read.xml";
    const struct {
        const char* value;
        bool manual;
    } cases[] = {{"True", true}, {"1", false}, {"False", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<CPlayList*> before = AllLists();
        WritePlist(file, std::string("{'Playlists': [{'Name': 'Here', 'Playlist ID': 900, 'Playlist Type': 3, "
                                     "'Server Search PL ID': 1, 'Manual Rotation PL ID': ") +
                             c.value + "}]}");
        // The flag is preset to the opposite of the expected value, so each case shows the read
        // really wrote it.
        i_db->i_loadManualRotationB = !c.manual;
        EXPECT_EQ(Read(file), 0);
        EXPECT_EQ(i_db->i_loadManualRotationB, c.manual);
        // The lists read are deleted after each case, so the next case rewrites the same file and
        // reads ID 900 again from the same starting state.
        for (CPlayList* list : ReadLists(before)) {
            i_made.erase(std::find(i_made.begin(), i_made.end(), list));
            delete_CPlayLstP(list);
        }
    }
}

TEST_F(LibraryFiles, AReorderedListKeepsItsCurrentItem) {
    for (unsigned long id : {201ul, 202ul, 203ul, 204ul}) NewSong(id, "Song");
    CPlayList* party = NewList(kSourceDB_PLAYLIST, "Party");
    for (unsigned long id : {201ul, 202ul, 203ul, 204ul}) AddSongItem(party, id);
    // Moving item 4 to place 1 gives 204, 201, 202, 203, so sorted index 2 is song 202.
    party->ReorderSong1(4, 1); // 204, 201, 202, 203
    party->SetCurPliP(party->GetIndSortedItem(2));
    ASSERT_EQ(party->GetCurPliP()->GetSongID(), 202u);
    ASSERT_EQ(Save(party), 0);
    const std::string file = LibraryFolder() + "/Playlists/Party.xml";
    const std::string copy = LibraryFolder() + "/Playlists/Party Copy.xml";
    std::filesystem::copy_file(file, copy);

    const std::vector<CPlayList*> before = AllLists();
    ASSERT_EQ(Read(copy), 0);
    std::vector<CPlayList*> read = ReadLists(before);
    ASSERT_EQ(read.size(), 1u);
    // The current item is resolved only by this pass after the read; the test expects none before
    // it.
    i_db->ForEachPlayList(SDB_ForEachType_RESTORE_CUR, nullptr);
    ASSERT_NE(read[0]->GetCurPliP(), nullptr);
    EXPECT_EQ(read[0]->GetCurPliP()->GetSongID(), 202u);
}

TEST_F(LibraryFiles, ACDTrackListWithoutItemsStillReads) {
    const std::string file = LibraryFolder() + "/CD.xml";
    // Three shapes of a disc list: no items at all, an item that is not a dictionary, and a
    // versioned list whose items use two key styles. Each must still read with status 0 and give
    // the disc its title.
    const char* const lists[] = {
        "{'Playlists': [{'Name': 'Disc', 'Playlist ID': 700, 'Playlist Type': 2, 'Artist': 'Band'}]}",
        "{'Playlists': [{'Name': 'Disc', 'Playlist ID': 700, 'Playlist Type': 2, 'Playlist Items': ['x']}]}",
        "{'Playlists': [{'Name': 'Disc', 'Playlist ID': 700, 'Playlist Type': 2, 'CD Playlist Version': 1, "
        "'Year': 1999, 'Playlist Items': [{'name': 'One', 'arts': 'Band', 'trak': 1}, "
        "{'Name': 'Two', 'Track Number': 2}]}]}",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        WritePlist(file, list);
        CDiscInfo disc;
        // The disc record lives on the stack, so the database's pointer to it is cleared as soon
        // as the read returns.
        i_db->i_discInfoP = &disc;
        EXPECT_EQ(Read(file), 0);
        i_db->i_discInfoP = nullptr;
        EXPECT_EQ(disc.i_rec.disc.title.std_str(), "Disc");
    }
}

// What the progress dialog is told while a file is read.
class MessagesSeen : public CDlgProgress {
public:
    // Keeps only the text; the flag passed alongside it is not looked at.
    void Message(const SuperString& text, bool) override { i_texts.push_back(text.std_str()); }
    std::vector<std::string> i_texts;
};

// A playlist file of exactly the given size, its padding in a text value.
void WriteSizedList(const std::string& path, const char* name, size_t size) {
    // The fixed head and tail are counted, and the padding of 'x' inside the Category string fills
    // the file to exactly size bytes.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>"
                             "Playlists</key><array><dict><key>Playlist ID</key><integer>40</integer><key>Playlist "
                             "Type</key><integer>3</integer><key>Name</key><string>" +
                             std::string(name) + "</string><key>Category</key><string>";
    const std::string tail = "</string></dict></array></dict>\n</plist>\n";
    // Size must exceed head plus tail, or the unsigned subtraction below would wrap around.
    ASSERT_GT(size, head.size() + tail.size());
    std::ofstream(path) << head << std::string(size - head.size() - tail.size(), 'x') << tail;
    // Confirms the stream wrote exactly size bytes, so any newline translation would be caught
    // here.
    ASSERT_EQ(std::filesystem::file_size(path), size);
}

TEST_F(LibraryFiles, AFileOverOneMebibyteSaysWhatIsRead) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<std::string> messages;
    };
    // Two mebibytes gives the reading and clean-up messages, while exactly 1048576 bytes gives
    // none, so only a file strictly over one mebibyte reports progress.
    const Case cases[] = {
        {"Big", 2 * 1048576, {"Reading file: Big.xml", "Cleaning Up: Big.xml"}},
        {"Edge", 1048576, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = LibraryFolder() + "/Playlists/" + c.name + ".xml";
        std::filesystem::create_directories(LibraryFolder() + "/Playlists");
        WriteSizedList(file, c.name, c.size);
        const std::vector<CPlayList*> before = AllLists();
        MessagesSeen dialog;
        // The dialog is added as a scope only for the read, and removed before it leaves scope.
        gApp->AddScope(&dialog);
        EXPECT_EQ(Read(file), 0);
        gApp->RemoveScope(&dialog);
        EXPECT_EQ(dialog.i_texts, c.messages);
        const std::vector<CPlayList*> read = ReadLists(before);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->GetName().std_str(), c.name);
    }
}

TEST_F(LibraryFiles, AFileThatIsNoPropertyListAnswersOne) {
    const std::string file = LibraryFolder() + "/Broken.xml";
    // A truncated property list: the dictionary and the plist are never closed.
    std::ofstream(file) << "<plist><dict><key>Playlists</key>";
    EXPECT_EQ(Read(file), CSongDatabase::kLoad_Unreadable);
    // The unreadable status is pinned to 1.
    EXPECT_EQ(CSongDatabase::kLoad_Unreadable, 1);
}

// The store "Party Tyme Pro" is "Party Tyme Pro Streaming" now: its list's
// file takes the new name, or goes when a file of the new name is there (that
// one is read on its own).
TEST_F(LibraryFiles, AStoreListUnderItsFormerNameTakesTheNewOne) {
    const std::string folder = LibraryFolder() + "/Playlists/Music Stores/";
    const std::string former = folder + "Party Tyme Pro.xml", now = folder + "Party Tyme Pro Streaming.xml";
    // The list's stored name is not kept; it takes the new file's name.
    WritePlist(former, "{'Playlists': [{'Playlist ID': 60, 'Playlist Type': 3, 'Name': 'Stream'}]}");
    const std::vector<CPlayList*> before = AllLists();
    EXPECT_EQ(Read(former), 0);
    EXPECT_FALSE(std::filesystem::exists(former));
    EXPECT_TRUE(std::filesystem::exists(now));
    std::vector<CPlayList*> read = ReadLists(before);
    ASSERT_EQ(read.size(), 1u);
    // The list follows its file's new name.
    EXPECT_EQ(read[0]->GetName().std_str(), "Party Tyme Pro Streaming");

    // A file under the new name now exists, so this second former-name file is dropped rather than
    // renamed, and no list is made from it.
    WritePlist(former, "{'Playlists': [{'Playlist ID': 61, 'Playlist Type': 3, 'Name': 'Old'}]}");
    const std::vector<CPlayList*> again = AllLists();
    EXPECT_EQ(Read(former), 0);
    // Deletions run on their own queue once a save has made it.
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(former); }));
    EXPECT_TRUE(std::filesystem::exists(now));
    EXPECT_TRUE(ReadLists(again).empty());
}

// A store's list copied into a second file names a song the first already
// holds: the song read first stays, the second list's item names it, and the
// second record is freed (under AddressSanitizer it leaked at exit).
TEST_F(LibraryFiles, AStoreSongReadTwiceKeepsTheFirstAndFreesTheSecond) {
    // Both files hold the same store item, song 41, in lists of type 18 with ID 40.
    const std::string items = "'Playlist Items': [{'soID': 41, 'name': 'Store Song', 'arts': 'Band'}]";
    const std::string first = LibraryFolder() + "/Playlists/Music Stores/Party Tyme Downloads.xml";
    const std::string copy = LibraryFolder() + "/Playlists/Copy.xml";
    WritePlist(first, "{'Playlists': [{'Name': 'Party Tyme Downloads', 'Playlist ID': 40, 'Playlist Type': 18, " +
                          items + "}]}");
    WritePlist(copy, "{'Playlists': [{'Name': 'Copy', 'Playlist ID': 40, 'Playlist Type': 18, " + items + "}]}");
    const std::vector<CPlayList*> before = AllLists();
    EXPECT_EQ(Read(first), 0);
    CSong* kept = i_db->GetSong(41);
    ASSERT_NE(kept, nullptr);
    // The first read makes song 41 and gives it to list 40 as its owner.
    EXPECT_EQ(kept->GetOwnerPlayListID(), 40u);
    EXPECT_EQ(Read(copy), 0);
    std::vector<CPlayList*> lists = ReadLists(before);
    ASSERT_EQ(lists.size(), 2u);
    // The second read keeps the same song object and owner, and the database still holds one song.
    EXPECT_EQ(i_db->GetSong(41), kept);
    EXPECT_EQ(kept->GetOwnerPlayListID(), 40u);
    EXPECT_EQ(i_db->size(kSize_ALL), 1);
    for (CPlayList* list : lists) {
        ASSERT_EQ(list->size(), 1u) << list->GetName().std_str();
        EXPECT_EQ(list->GetIndSortedItem(0)->GetItemID(), 41u) << list->GetName().std_str();
    }
}

// An older library's "Tracks" with two songs under one ID: the first stays,
// the second is said and freed (it leaked, unsaid, under AddressSanitizer).
TEST_F(LibraryFiles, ATrackIDTwiceKeepsTheFirstSongAndSaysSo) {
    const std::string songs = LibraryFolder() + "/Songs.xml";
    // Entries 1 and 2 both claim song ID 61; entry 3 is a separate song.
    WritePlist(songs, "{'Tracks': {'1': {'ID': 61, 'Name': 'First'}, '2': {'ID': 61, 'Name': 'Second'}, "
                      "'3': {'ID': 62, 'Name': 'Other'}}}");
    // Capture collects what is printed during the read; the duplicate notice is expected there.
    const std::string out = Capture([&] { EXPECT_EQ(Read(songs), 0); });
    EXPECT_EQ(i_db->size(kSize_ALL), 2);
    ASSERT_NE(i_db->GetSong_NoIdle(61), nullptr);
    EXPECT_EQ(i_db->GetSong_NoIdle(61)->GetName().std_str(), "First");
    ASSERT_NE(i_db->GetSong_NoIdle(62), nullptr);
    EXPECT_EQ(i_db->GetSong_NoIdle(62)->GetName().std_str(), "Other");
    EXPECT_NE(out.find("Songs.xml: song 61 is there twice; the second is dropped"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Singer files

class SingerFiles : public LibraryFiles {
protected:
    // Path of a singer's record in a folder of the given name under the singers folder.
    std::string SingerFile(const std::string& folder) { return SingersFolder() + "/" + folder + "/Singer.xml"; }
};

TEST_F(SingerFiles, SingerRecordsReadBack) {
    // Bea has a flat record with a plain password, Cy has a nested Singer record with a
    // 32-character stored value and Twirled Down, and Di has an empty password. Bea's plain text
    // is expected to come back as the same value Cy stored, so a plain password is converted on
    // read while a stored one is kept.
    const struct {
        const char* name;
        const char* record;
        unsigned long id;
        bool twirled;
        const char* password;
    } cases[] = {
        {"Bea", "{'ID': 31, 'Name': 'Bea', 'SingerPassword': 'secret', 'Present': True}", 31, false,
         "5eb65d433a752f20d1da4eb86c784c8a"},
        {"Cy", "{'Singer': {'SNGR': 'Cy', 'siID': 32, 'pStt': True}, 'Twirled Down': True, "
               "'SingerPassword': '5eb65d433a752f20d1da4eb86c784c8a'}",
         32, true, "5eb65d433a752f20d1da4eb86c784c8a"},
        {"Di", "{'Singer': {'SNGR': 'Di', 'siID': 33}, 'SingerPassword': ''}", 33, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer key 'x' is not an ID: each singer's ID comes from its own record.
        WritePlist(SingerFile(c.name), std::string("{'Singers': {'x': ") + c.record + "}}");
        EXPECT_EQ(Read(SingerFile(c.name)), 0);
        CSinger* singer = i_db->GetSinger(c.id, false);
        ASSERT_NE(singer, nullptr);
        EXPECT_EQ(singer->GetName().std_str(), c.name);
        EXPECT_EQ(singer->GetTwirled(), c.twirled);
        EXPECT_EQ(singer->GetMeta()->GetAsString(Key("Spas")).std_str(), c.password);
        // Present (pStt) is true in two of the records, yet it is never read back as true.
        EXPECT_NE(singer->GetMeta()->GetAsBool(Key("pStt")), kBoolValue_True);
    }
}

TEST_F(SingerFiles, WrittenAndReadBack) {
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    ASSERT_NE(ann, nullptr);
    ann->SetDirty(true);
    ASSERT_EQ(i_db->SaveSinger(ann), 0);
    ASSERT_TRUE(PumpUntil([&] { return !ann->GetSavingFlag().Get(); }));
    const std::string file = FolderOf(ann) + "/Singer.xml";
    // The unpacking "(k, v), =" raises when the file holds other than one singer, so the exit-code
    // check fails.
    const std::string view =
        RunPython("import plistlib, sys\nd = plistlib.load(open(sys.argv[1], 'rb'))['Singers']\n"
                  "(k, v), = d.items()\nprint(k, sorted(v.keys()), end='')\n",
                  {file});
    // The one key is the singer's ID as text, and the record holds exactly these five sections.
    EXPECT_EQ(view, std::to_string(ann->GetSingerID()) +
                        " ['Favorites', 'History', 'Singer', 'Song Info', 'Tonight']");
}

TEST_F(SingerFiles, TwoFoldersOfOneSinger) {
    // Names that differ only in the form of the look-alike for "?": the
    // second folder gives the first only what it lacks, then goes.
    const std::string first = "Ann\xC2\xB6", second = "Ann\xEF\xBC\x9F";
    // Both folders hold singer 40 under the same name. The first has its own Tonight file; the
    // second adds Tonight and Favorites.
    WritePlist(SingerFile(first), "{'Singers': {'40': {'Singer': {'SNGR': 'Ann?', 'siID': 40}}}}");
    MakeFile(SingersFolder() + "/" + first + "/Tonight.xml", "first");
    WritePlist(SingerFile(second), "{'Singers': {'40': {'Singer': {'SNGR': 'Ann?', 'siID': 40}}}}");
    MakeFile(SingersFolder() + "/" + second + "/Tonight.xml", "second");
    MakeFile(SingersFolder() + "/" + second + "/Favorites.xml", "favorites");
    LogReader log;
    EXPECT_EQ(Read(SingerFile(first)), 0);
    EXPECT_EQ(Read(SingerFile(second)), 0);
    std::ifstream tonight(SingersFolder() + "/" + first + "/Tonight.xml");
    // The first folder's Tonight is kept as it was; only Favorites, which it lacked, comes over.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(tonight)), {}), "first");
    EXPECT_TRUE(std::filesystem::exists(SingersFolder() + "/" + first + "/Favorites.xml"));
    EXPECT_FALSE(std::filesystem::exists(SingersFolder() + "/" + second));
    EXPECT_EQ(log.Count("two singers with the same ID"), 0u);

    // Same name in another parent: reported, the first stays.
    const std::string elsewhere = i_root + "/Elsewhere/Bo/Singer.xml";
    WritePlist(SingerFile("Bo"), "{'Singers': {'41': {'Singer': {'SNGR': 'Bo', 'siID': 41}}}}");
    WritePlist(elsewhere, "{'Singers': {'41': {'Singer': {'SNGR': 'Bo', 'siID': 41}}}}");
    EXPECT_EQ(Read(SingerFile("Bo")), 0);
    EXPECT_EQ(Read(elsewhere), 0);
    EXPECT_EQ(log.Count("two singers with the same ID"), 1u) << log.Text();
    CSinger* bo = i_db->GetSinger(41, false);
    ASSERT_NE(bo, nullptr);
    // The singer keeps the file it was first read from, and the other copy is left on disk.
    EXPECT_EQ(bo->GetFileRef().path, SingerFile("Bo"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
}

} // namespace
