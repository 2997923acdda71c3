// Saving the library (Library.xml as Python's plistlib reads it, the song
// table's save task with its limit and its failure question, the wait for
// all saves) and loading a library folder the test makes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "library/LibraryTestSupport.h"
#include "net/CCheckVersion.h"
#include "playlists/VenueTestHome.h"
#include "storage/CT_Preemtive_SaveSongs.h"
#include "storage/SDB_LoadLibrary.h"
#include "storage/SDB_SaveXML.h"
#include "storage/SVDatabase.h"
#include "support/FileEnvironment.h"
#include "threads/Quick3Button.h"
#include "support/RecordingAlertPresenter.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 is not installed (scripts/install-deps.sh installs it)";
        return "";
    }
    QStringList list{"-c", QString::fromStdString(script)};
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    QProcess process;
    process.start(python, list);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

void WritePlist(const std::string& path, const std::string& expression) {
    fs::create_directories(fs::path(path).parent_path());
    RunPython("import plistlib, sys\nplistlib.dump(" + expression + ", open(sys.argv[1], 'wb'))\n", {path});
}

// The answers the failure question gets, the titles and messages it showed,
// and what happens while it is asked.
std::atomic<int> s_questions{0};
std::vector<int> s_answers;
std::vector<std::string> s_titles;
std::vector<std::string> s_messages;
std::function<void()> s_whileAsked;
int AnswerQuestion(const SuperString& title, const SuperString& message, const std::vector<Quick3ButtonRec>&,
                   const SuperString*, bool*) {
    s_titles.push_back(title.std_str());
    s_messages.push_back(message.std_str());
    if (s_whileAsked) s_whileAsked();
    const size_t n = size_t(s_questions++);
    return n < s_answers.size() ? s_answers[n] : 0;
}

class LibrarySave : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        FSRef folder;
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_db->i_libraryFolder = folder;
        i_folder = folder.path;
        s_questions = 0;
        s_answers.clear();
        s_titles.clear();
        s_messages.clear();
        s_whileAsked = nullptr;
        i_previousHandler = SetQuick3ButtonHandler(AnswerQuestion);
    }
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([&] { return i_db->i_pendingSaves.Get() == 0; }, 60));
        SetSafeSaveFaultHook(nullptr);
        SetQuick3ButtonHandler(i_previousHandler);
        s_whileAsked = nullptr;
        SetWaitForSavesBound(120);
        VenueTestHome::TearDown();
    }
    std::string i_folder;
    Quick3ButtonFunc i_previousHandler = nullptr;
};

TEST_F(LibrarySave, LibraryXmlAsPythonReadsIt) {
    i_library->SetDirty(true);
    const long counter = long(i_db->i_nextID.Get());
    SaveXML_Request(i_db.get(), true, 0, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(i_folder + "/Library.xml"); }));
    std::string view;
    ASSERT_TRUE(PumpUntil([&] {
        view = RunPython("import plistlib, sys\n"
                         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                         "print(d['Major Version'], d['Minor Version'], d['Next item ID (don\\'t change this!!)'], "
                         "len(d['Playlists']), 'Playlist Items' in d['Playlists'][0], d['Playlists'][0]['Playlist "
                         "Type'], d['Application Version'], end='')\n",
                         {i_folder + "/Library.xml"});
        return !view.empty();
    }));
    // The program's own version.
    EXPECT_EQ(view, "1 7 " + std::to_string(counter) + " 1 False 1 " + CCheckVersion::GetLongVersString());
    EXPECT_FALSE(i_library->IsDirty());
    EXPECT_FALSE(i_db->IsDirty());
}

TEST_F(LibrarySave, AFailedLibraryXmlWriteLeavesTheLibraryDirty) {
    SetSafeSaveFaultHook([](const char* step) { return std::string(step) == "write" ? -34 : 0; });
    i_library->SetDirty(true);
    SaveXML_Request(i_db.get(), false, 0, nullptr, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return i_db->IsDirty() && i_library->IsDirty(); }));
}

TEST_F(LibrarySave, TheWaitForAStuckSaveEnds) {
    SetWaitForSavesBound(0.3);
    i_library->GetSavingCount().increment();
    LogReader log;
    EXPECT_FALSE(WaitForAllSaves(i_db.get(), 0, nullptr, i_library));
    i_library->GetSavingCount().decrement();
    EXPECT_EQ(log.Count("ERROR: still saving after"), 1u);
}

TEST_F(LibrarySave, ThreeQuickSavesStartTwoTableSaves) {
    LogReader log;
    for (int n = 0; n < 3; ++n) {
        i_db->i_dirtyReasonB = true;
        SaveXML_Request(i_db.get(), false, 0, nullptr, nullptr);
    }
    ASSERT_TRUE(PumpUntil([&] { return i_db->i_pendingSaves.Get() == 0; }, 60));
    EXPECT_EQ(log.Count("Saving Database: Start"), 2u);
    EXPECT_EQ(log.Count("Saving Database: End"), 2u);
    EXPECT_TRUE(fs::exists(i_folder + "/Songs.vtd"));
    // The second save kept the first table.
    EXPECT_TRUE(fs::exists(i_folder + "/Songs.vtd [Backups]"));
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(LibrarySave, AFailedSaveAsksAndCancelKeepsWhatWasNotSaved) {
    // The table saves; "Songs Meta.xml" cannot be written.
    SetSafeSaveFaultHook([](const char* step) { return std::string(step) == "write" ? -34 : 0; });
    i_db->i_localMetaDict = CFDictionaryCreateMutable(0);
    CFDictionarySetValue(i_db->i_localMetaDict, SuperString("7").ref(), SuperString("entry").ref());
    s_answers = {2, 0, 0};
    LogReader log;
    i_db->i_dirtyReasonB = true;
    SaveXML_Request(i_db.get(), false, 0, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return i_db->i_pendingSaves.Get() == 0; }, 60));
    // "Try again" saved everything once more; Cancel ended it.
    EXPECT_EQ(s_questions.load(), 2);
    EXPECT_EQ(log.Count("Saving Database: Start"), 2u);
    ASSERT_EQ(s_messages.size(), 2u);
    EXPECT_NE(s_messages[0].find("Please Send the log file."), std::string::npos);
    EXPECT_EQ(s_messages[1].find("Please Send the log file."), std::string::npos);
    // The songs are saved again next time, with their pending entries.
    EXPECT_TRUE(PumpUntil([&] { return i_db->i_dirtyReasonB.load() && i_db->IsDirty(); }));
    ASSERT_NE(i_db->i_localMetaDict, nullptr);
    EXPECT_TRUE(CFDictionaryContainsKey(i_db->i_localMetaDict, SuperString("7").ref()));
}

TEST_F(LibrarySave, AFailedBackupAsksAndTryAgainMakesIt) {
    CMetaManager::PreAllocate();
    SVDatabase* store = SVDatabase::OpenMain();
    ASSERT_NE(store, nullptr);
    struct CloseStore {
        ~CloseStore() { SVDatabase::DisposeMain(); }
    } close;
    // A file where the backups' folder goes: no backup can be made.
    const fs::path backups = store->GetPath().std_str() + " [Backups]";
    std::ofstream(backups) << "in the way";
    RecordingAlertPresenter alerts;
    // "Try again" once the way is clear; Cancel the second time.
    const struct {
        const char* name;
        std::vector<int> answers;
        bool cleared;
    } cases[] = {{"Cancel", {0}, false}, {"Try again", {2, 0}, true}};
    for (const auto& c : cases) {
        s_questions = 0;
        s_titles.clear();
        s_messages.clear();
        s_answers = c.answers;
        s_whileAsked = [&] {
            if (c.cleared) fs::remove(backups);
        };
        LogReader log;
        i_db->i_dirtyReasonB = true;
        SaveXML_Request(i_db.get(), false, 1, nullptr, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return i_db->i_pendingSaves.Get() == 0; }, 60)) << c.name;
        EXPECT_EQ(s_questions.load(), 1) << c.name;
        EXPECT_EQ(s_titles, std::vector<std::string>{"Error during save"}) << c.name;
        // The failure's status is named, known text or not.
        ASSERT_EQ(s_messages.size(), 1u) << c.name;
        const std::string& message = s_messages.back();
        const size_t open = message.find("the database (");
        ASSERT_NE(open, std::string::npos) << message;
        EXPECT_NE(message.compare(open, 15, "the database ()"), 0) << message;
        EXPECT_EQ(log.Count("Saving Database: End"), c.cleared ? 1u : 0u) << c.name;
        size_t made = 0;
        if (fs::is_directory(backups))
            for (const auto& entry : fs::directory_iterator(backups)) made += entry.path().extension() == ".zip";
        EXPECT_EQ(made, c.cleared ? 1u : 0u) << c.name;
        if (!c.cleared) {
            // Nothing of the failed save counts: the songs are saved again.
            EXPECT_TRUE(PumpUntil([&] { return i_db->i_dirtyReasonB.load() && i_db->IsDirty(); })) << c.name;
        }
    }
    // The question is the only word of it.
    for (const auto& alert : alerts.alerts()) ADD_FAILURE() << alert.text << " / " << alert.explanation;
}

TEST_F(LibrarySave, WithTheSqlStoreOnlyTypeTwoWritesTheTable) {
    CMetaManager::PreAllocate();
    ASSERT_NE(SVDatabase::OpenMain(), nullptr);
    struct CloseStore {
        ~CloseStore() { SVDatabase::DisposeMain(); }
    } close;
    const struct {
        int type;
        bool table;
    } cases[] = {{0, false}, {2, true}};
    for (const auto& c : cases) {
        fs::remove(i_folder + "/Songs.vtd");
        LogReader log;
        i_db->i_dirtyReasonB = true;
        SaveXML_Request(i_db.get(), false, c.type, nullptr, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return i_db->i_pendingSaves.Get() == 0; }, 60)) << c.type;
        EXPECT_EQ(log.Count("Saving Database: Start"), c.table ? 1u : 0u) << c.type;
        EXPECT_EQ(log.Count("Saving Database: End"), 1u) << c.type;
        EXPECT_EQ(fs::exists(i_folder + "/Songs.vtd"), c.table) << c.type;
    }
    EXPECT_TRUE(s_messages.empty());
}

// ---------------------------------------------------------------------------
// Loading

class LibraryLoad : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_db = std::make_unique<TestLibrary>();
        i_sources = new_CPlayLstP(i_db.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_db->AddPlayList(i_sources);
        FSRef folder;
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_folder = folder.path;
    }
    void TearDown() override {
        PumpFor(0.05);
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_db->i_singerMap)) delete singer;
        i_db->ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);
        delete_CPlayLstP(i_sources);
        DisposeSongs(*i_db);
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }
    // An empty song table.
    void WriteEmptyTable() {
        i_db->i_saveFileNum = ::open((i_folder + "/Songs.vtd").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(i_db->i_saveFileNum, 0);
        EXPECT_EQ(i_db->WriteTableHeader(0, true), 0);
        ::close(i_db->i_saveFileNum);
        i_db->i_saveFileNum = -1;
    }
    CSinger* SingerNamed(const char* name) {
        for (auto& [id, singer] : i_db->i_singerMap)
            if (singer->GetName() == SuperString(name)) return singer;
        return nullptr;
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
    CPlayList* i_sources = nullptr;
    std::string i_folder;
};

TEST_F(LibraryLoad, AFolderTheTestMakes) {
    WriteEmptyTable();
    const std::string root = "{'Major Version': 1, 'Minor Version': 7, 'Next item ID (don\\'t change this!!)': 500, "
                             "'Current Venue': 'Bar', 'Playlists': [{'Playlist ID': 1, 'Playlist Type': 1, "
                             "'Name': 'Library'}]}";
    WritePlist(i_folder + "/Library", root);
    WritePlist(i_folder + "/Library.xml", "{'Major Version': 1, 'Minor Version': 7}");
    WritePlist(i_folder + "/Playlists/Mine.xml",
               "{'Playlists': [{'Playlist ID': 20, 'Playlist Type': 3, 'Name': 'Mine'}]}");
    WritePlist(i_folder + "/Venues/Bar/Singers/Bob/Tonight.xml",
               "{'Playlists': [{'Playlist ID': 30, 'Playlist Type': 7, 'Name': 'Tonight'}]}");
    WritePlist(i_folder + "/Venues/Other/Singers/Carl/Singer.xml",
               "{'Singers': {'40': {'ID': 40, 'Name': 'Carl'}}}");
    WritePlist(i_folder + "/~x.xml", "{'Playlists': [{'Playlist ID': 50, 'Playlist Type': 3, 'Name': 'Tilde'}]}");
    WritePlist(i_folder + "/A [Backups]/y.xml",
               "{'Playlists': [{'Playlist ID': 51, 'Playlist Type': 3, 'Name': 'Backup'}]}");
    std::ofstream(i_folder + "/empty.xml");
    std::ofstream(i_folder + "/bad.xml") << "not a property list";
    std::ofstream(i_folder + "/Old.vsql") << "old";
    std::ofstream(i_folder + "/Songs.vsql-wal") << "wal";
    // A link in Bob's folder back to the folder itself.
    fs::create_directory_symlink(i_folder + "/Venues/Bar/Singers/Bob", i_folder + "/Venues/Bar/Singers/Bob/loop");

    RecordingAlertPresenter alerts;
    LogReader log;
    bool tableFound = false;
    ASSERT_TRUE(LoadLibraryFolder(i_db.get(), &tableFound));
    EXPECT_TRUE(tableFound);
    PumpFor(0.2);

    // "Library" was read first, as "Library.xml" (the newer file of that
    // name, which names no venue, is gone).
    EXPECT_TRUE(fs::exists(i_folder + "/Library.xml"));
    EXPECT_FALSE(fs::exists(i_folder + "/Library"));
    EXPECT_EQ(i_db->GetVenueName(false), SuperString("Bar"));
    EXPECT_GE(i_db->NewID(), 501u);
    ASSERT_NE(i_db->GetSourceByType(kSourceDB_LIBRARY), nullptr);
    EXPECT_NE(i_db->GetPlayList(20), nullptr);
    EXPECT_EQ(i_db->GetPlayList(50), nullptr);
    EXPECT_EQ(i_db->GetPlayList(51), nullptr);
    EXPECT_EQ(SingerNamed("Carl"), nullptr);

    // Bob lost his account: a new one, told, with his list.
    CSinger* bob = SingerNamed("Bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_GT(bob->GetSingerID(), 500u);
    EXPECT_EQ(bob->GetListID(0), 30u);
    bool told = false;
    for (const auto& alert : alerts.alerts())
        if (alert.text.find("somehow lost their account") != std::string::npos) told = true;
    EXPECT_TRUE(told);

    EXPECT_FALSE(fs::exists(i_folder + "/empty.xml"));
    EXPECT_FALSE(fs::exists(i_folder + "/Old.vsql"));
    EXPECT_TRUE(fs::exists(i_folder + "/Songs.vsql-wal"));
    EXPECT_EQ(log.Count("Could not read <<"), 1u);
    EXPECT_EQ(log.Count("A link leads back into"), 1u);
    // The lists every library has.
    for (SDB_SourceType type : {kSourceDB_ROTATION, kSourceDB_KJ_ROTATION, kSourceDB_VENUE})
        EXPECT_NE(i_db->GetSourceByType(type), nullptr) << type;
}

// An older library kept its KJ rotation as the root key "Singer List":
// the load makes the rotation with the singers in that order.
TEST_F(LibraryLoad, AnOlderSingerListBecomesTheKjRotationInItsOrder) {
    WriteEmptyTable();
    WritePlist(i_folder + "/Library.xml", "{'Major Version': 1, 'Minor Version': 5, 'Current Venue': 'Bar', "
                                          "'Singer List': [7002, 7001], 'Playlists': [{'Playlist ID': 1, "
                                          "'Playlist Type': 1, 'Name': 'Library'}]}");
    WritePlist(i_folder + "/Venues/Bar/Singers/Ann/Singer.xml", "{'Singers': {'7001': {'ID': 7001, 'Name': 'Ann'}}}");
    WritePlist(i_folder + "/Venues/Bar/Singers/Bob/Singer.xml", "{'Singers': {'7002': {'ID': 7002, 'Name': 'Bob'}}}");
    ASSERT_TRUE(LoadLibraryFolder(i_db.get(), nullptr));
    CPlayList* kj = i_db->GetSourceByType(kSourceDB_KJ_ROTATION);
    ASSERT_NE(kj, nullptr);
    std::vector<CPlayListItem*> slots;
    kj->GetItemSlots(slots);
    std::vector<std::pair<long, unsigned long>> order;
    for (CPlayListItem* item : slots)
        if (item) order.emplace_back(item->GetIndex_Sort1(), item->GetItemID());
    std::sort(order.begin(), order.end());
    std::vector<unsigned long> singers;
    for (const auto& [place, singer] : order) singers.push_back(singer);
    EXPECT_EQ(singers, (std::vector<unsigned long>{7002, 7001}));
    EXPECT_TRUE(i_db->i_loadSingerListIDs.empty());
}

// Only a "Singer.xml" makes the singer its folder names: a singer kept in
// any other file is neither renamed after that file's folder nor taken for
// the singer of a file read after it (here the venue's list), and none is
// left behind once the walk is over (it may be deleted before the next).
TEST_F(LibraryLoad, ASingerOutsideASingerFileIsNoNewSinger) {
    WriteEmptyTable();
    WritePlist(i_folder + "/Library.xml", "{'Major Version': 1, 'Minor Version': 7, 'Current Venue': 'Bar', "
                                          "'Singers': {'7001': {'ID': 7001, 'Name': 'Ann'}}, 'Playlists': "
                                          "[{'Playlist ID': 1, 'Playlist Type': 1, 'Name': 'Library'}]}");
    WritePlist(i_folder + "/Venues/Bar/Singers.xml",
               "{'Playlists': [{'Playlist ID': 20, 'Playlist Type': 5, 'Name': 'Old Venue'}]}");
    ASSERT_TRUE(LoadLibraryFolder(i_db.get(), nullptr));
    CSinger* ann = i_db->GetSinger(7001, false);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->GetName().std_str(), "Ann");
    EXPECT_NE(i_db->GetPlayList(20), nullptr);
    EXPECT_EQ(i_db->i_new_singerP, nullptr);
}

// A venue's list takes the name of the folder it was read from; the list
// the walk renamed is not kept for the files after it.
TEST_F(LibraryLoad, AVenueListTakesItsFoldersName) {
    WriteEmptyTable();
    WritePlist(i_folder + "/Library.xml", "{'Major Version': 1, 'Minor Version': 7, 'Current Venue': 'Bar', "
                                          "'Playlists': [{'Playlist ID': 1, 'Playlist Type': 1, 'Name': 'Library'}]}");
    WritePlist(i_folder + "/Venues/Bar/Singers.xml",
               "{'Playlists': [{'Playlist ID': 20, 'Playlist Type': 5, 'Name': 'Old Venue'}]}");
    ASSERT_TRUE(LoadLibraryFolder(i_db.get(), nullptr));
    CPlayList* venue = i_db->GetPlayList(20);
    ASSERT_NE(venue, nullptr);
    EXPECT_EQ(venue->GetName().std_str(), "Bar");
    EXPECT_EQ(i_db->i_new_playListP, nullptr);
}

// A second "Library" list in another file is a copy of the one in
// "Library.xml": the list of the newer file stays and the older file goes to
// the trash. An older copy is deleted while its file is being read, and the
// walk goes on without it (it read the list after the file: a use of freed
// memory under AddressSanitizer); the copy's name, read outside start-up,
// once took "Library.xml" for the copy's file, so the newer file was trashed.
TEST_F(LibraryLoad, OfTwoCopiesOfTheLibraryListTheNewerFileStaysAndTheWalkGoesOn) {
    WriteEmptyTable();
    const struct {
        const char* what;
        int copyAgeHours;
        const char* keptFile;
        const char* trashed;
    } cases[] = {
        {"an older copy", 48, "Library.xml", "Copy.xml"},
        {"a newer copy", -48, "Playlists/Copy.xml", "Library.xml"},
    };
    const std::string trash = i_home + "/.local/share/Trash/files/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WritePlist(i_folder + "/Library.xml", "{'Major Version': 1, 'Minor Version': 7, 'Current Venue': 'Bar', "
                                              "'Playlists': [{'Playlist ID': 1, 'Playlist Type': 1, "
                                              "'Name': 'Library'}]}");
        WritePlist(i_folder + "/Playlists/Copy.xml",
                   "{'Playlists': [{'Playlist ID': 1, 'Playlist Type': 1, 'Name': 'Library'}]}");
        WritePlist(i_folder + "/Playlists/Mine.xml",
                   "{'Playlists': [{'Playlist ID': 20, 'Playlist Type': 3, 'Name': 'Mine'}]}");
        fs::last_write_time(i_folder + "/Playlists/Copy.xml",
                            fs::file_time_type::clock::now() - std::chrono::hours(c.copyAgeHours));

        ASSERT_TRUE(LoadLibraryFolder(i_db.get(), nullptr));
        PumpFor(0.2);

        CPlayList* kept = i_db->GetPlayList(1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetSourceType(), kSourceDB_LIBRARY);
        EXPECT_EQ(kept->GetXmlFile().path, i_folder + "/" + c.keptFile);
        EXPECT_TRUE(fs::exists(i_folder + "/" + c.keptFile));
        EXPECT_FALSE(fs::exists(i_folder + "/Playlists/" + c.trashed) || fs::exists(i_folder + "/" + c.trashed));
        EXPECT_TRUE(fs::exists(trash + c.trashed));
        // The files after it are read as before.
        ASSERT_NE(i_db->GetPlayList(20), nullptr);
        EXPECT_EQ(i_db->GetPlayList(20)->GetName().std_str(), "Mine");
        EXPECT_EQ(i_db->i_new_playListP, nullptr);

        i_db->ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);
        fs::remove_all(i_folder + "/Playlists");
        fs::remove(i_folder + "/Library.xml");
    }
}

TEST_F(LibraryLoad, NoSongTableAndNoBackupIsNoLibrary) {
    bool tableFound = false;
    EXPECT_FALSE(LoadLibraryFolder(i_db.get(), &tableFound));
    EXPECT_FALSE(tableFound);
}

// ---------------------------------------------------------------------------
// A library made from nothing, saved whole and loaded back

// The real library; its rebuild from the music folder brings four songs.
class FreshLibrary : public NamedSongsLibrary {
public:
    FreshLibrary() : NamedSongsLibrary({"One", "Two", "Three", "Four"}) {}
};

class LibraryRoundTrip : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        CMetaManager::PreAllocate();
        i_prefs = std::make_unique<CPreferences>();
    }
    void TearDown() override {
        if (i_db) {
            i_db->Dispose();
            i_db.reset();
        }
        i_prefs.reset();
        FileTestHome::TearDown();
    }
    // The program's end: the store closes first, so the songs leaving
    // memory keep their rows.
    void Finish() {
        SVDatabase::DisposeMain();
        i_db->Dispose();
        i_db.reset();
    }
    unsigned long SongNamed(const char* name) { return ::SongNamed(*i_db, name); }
    static void Add(CPlayList* list, unsigned long songID) {
        ASSERT_NE(list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                 long(SDB_Index_NONE), false),
                  nullptr);
    }
    // Everything a user sees of the library, by names: songs, lists with
    // their songs and current item, singers with their lists.
    std::string Picture() {
        std::ostringstream out;
        std::vector<unsigned long> ids;
        i_db->GetAllSongsVec(ids);
        std::set<std::string> songs;
        for (unsigned long id : ids) songs.insert(i_db->GetSong_NoIdle(id)->GetName(kCS_Name_Plain).std_str());
        for (const std::string& song : songs) out << song << ",";
        out << "\n";
        std::set<std::string> lists;
        i_db->i_playListMap.ForEach(
            [&](unsigned long, CPlayList* list) {
                const int type = list->GetSourceType();
                if (type == kSourceDB_SOURCES || type == kSourceDB_SINGER || list->Is_Shadow_Of_Another()) return;
                std::ostringstream line;
                line << type << " " << list->GetName().std_str();
                if (CSinger* singer = list->GetSinger()) line << " of " << singer->GetName().std_str();
                line << ":";
                std::vector<CPlayListItem*> slots;
                list->GetItemSlots(slots);
                for (CPlayListItem* item : slots) {
                    if (!item) continue;
                    if (item->GetPLIType() == SDB_kPLItem_SONG) {
                        CSong* song = i_db->GetSong_NoIdle(item->GetSongID());
                        line << " " << (song ? song->GetName(kCS_Name_Plain).std_str() : "?");
                    } else if (CSinger* singer = i_db->GetSinger(item->GetItemID(), false)) {
                        line << " " << singer->GetName().std_str();
                    }
                    if (item == list->GetCurPliP()) line << "*";
                }
                lists.insert(line.str());
            },
            true);
        for (const std::string& line : lists) out << line << "\n";
        std::set<std::string> singers;
        for (auto& [id, singer] : i_db->i_singerMap) {
            std::ostringstream line;
            line << singer->GetName().std_str() << ":";
            for (short type = 0; type < 3; ++type) {
                CPlayList* list = singer->GetPlayList(type);
                line << " " << (list ? list->GetSourceType() : 0);
            }
            singers.insert(line.str());
        }
        for (const std::string& line : singers) out << line << "\n";
        return out.str();
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<CSongDatabase> i_db;
};

TEST_F(LibraryRoundTrip, AFreshLibraryLoadsBackTheSame) {
    i_db = std::make_unique<FreshLibrary>();
    ASSERT_TRUE(i_db->Initialize());
    ASSERT_NE(SVDatabase::Get(), nullptr);

    // A user's playlist (making it saves the library and waits), with a
    // current item; two singers with songs tonight.
    CPlayList* mine = i_db->GetPlayList(i_db->NewPlaylist(SuperString("Mine"), kSourceDB_PLAYLIST, nullptr));
    ASSERT_NE(mine, nullptr);
    Add(mine, SongNamed("Three"));
    Add(mine, SongNamed("One"));
    std::vector<CPlayListItem*> slots;
    mine->GetItemSlots(slots);
    mine->SetCurPliP(slots.back());
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    CSinger* bob = i_db->NewSinger(SuperString("Bob"), true);
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(bob, nullptr);
    Add(ann->GetPlayList(0), SongNamed("Two"));
    Add(bob->GetPlayList(1), SongNamed("Four"));
    const std::string before = Picture();
    ASSERT_NE(before.find("3 Mine: Three One*"), std::string::npos) << before;

    i_db->SetDirty(true, "the test's changes");
    i_db->SaveXML(true, 0, nullptr, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !IsSaving(i_db.get(), true, nullptr, nullptr); }, 60));
    Finish();

    // The next start-up.
    i_db = std::make_unique<CSongDatabase>();
    ASSERT_TRUE(i_db->Initialize());
    EXPECT_EQ(Picture(), before);
}

// A push that could not reach the song's files (its folder moved away) is
// saved with the library and pushed after the next start, once the files
// are back.
TEST_F(LibraryRoundTrip, APushLeftPendingIsPushedAfterTheNextStart) {
    i_db = std::make_unique<FreshLibrary>();
    ASSERT_TRUE(i_db->Initialize());
    const unsigned long id = SongNamed("Two");
    CSong* song = i_db->GetSong_NoIdle(id);
    ASSERT_NE(song, nullptr);
    const std::string folder = i_root + "/usb/Two";
    const std::string audio = MakeFile(folder + "/Two.mp3", "ID3");
    FSRef file;
    ASSERT_EQ(FSPathMakeRef(audio, &file), 0);
    ASSERT_EQ(song->SetFileRef(SDB_SongFile_AUDIO, &file, true), 0);
    std::filesystem::rename(folder, i_root + "/usb/Away");
    song->SetNoSearch(true);

    song->SetPushing(MetaPipeType(3), "CB_S_QueElem");
    EXPECT_EQ(song->PushMetaDataNow_low_level(MetaPipeType(3)), -2063);
    song->SetPushing(kMetaPipe_NONE, "CB_S_QueElem");
    EXPECT_TRUE(song->IsPushing());
    EXPECT_EQ(song->GetPipeType(), 3);

    i_db->SetDirty(true, "the test's changes");
    i_db->SaveXML(true, 0, nullptr, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !IsSaving(i_db.get(), true, nullptr, nullptr); }, 60));
    Finish();
    std::filesystem::rename(i_root + "/usb/Away", folder);

    LogReader log;
    i_db = std::make_unique<CSongDatabase>();
    ASSERT_TRUE(i_db->Initialize());
    song = i_db->GetSong_NoIdle(id);
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(i_db->SongInPushMap(id)) << "a straggler";
    EXPECT_TRUE(song->IsPushing());
    i_db->PushStragglers();
    // The push lets go of its mark before its pipe: both are waited for.
    EXPECT_TRUE(PumpUntil(
        [&] { return log.Count("$$ pushing \u201CTwo\u201D") == 1 && !song->IsPushing() && song->GetPipeType() == 0; },
        30));
    EXPECT_EQ(song->GetPipeType(), 0);
}

} // namespace
