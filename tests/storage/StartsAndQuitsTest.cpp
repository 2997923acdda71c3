// A library started and quit again and again keeps its store's rows: the
// manual rotation's, and the lists of a venue that is not the current one
// (whose files no start reads), with the search rows of their songs; and a
// search of the library as the singers' phones make one still finds the
// manual rotation's songs.

#include <gtest/gtest.h>

#include "foundation/FourCharCodes.h"
#include "library/FilterData.h"
#include "storage/SDB_SaveXML.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);


class StartsAndQuits : public StoreTestHome {
protected:
    void SetUp() override {
        StoreTestHome::SetUp();
        CTaskMgr::PreAllocate();
    }
    void TearDown() override {
        if (i_db) Quit();
        CTaskMgr::PostDispose();
        StoreTestHome::TearDown();
    }
    void Start(CSongDatabase* db) {
        i_db.reset(db);
        ASSERT_TRUE(i_db->Initialize());
        ASSERT_NE(SVDatabase::Get(), nullptr);
    }
    // The program's end: a whole save waited for, the store closed first so
    // that the songs leaving memory keep their rows.
    void Quit() {
        i_db->SetDirty(true, "the test's quit");
        i_db->SaveXML(true, 0, nullptr, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return !IsSaving(i_db.get(), true, nullptr, nullptr); }, 60));
        SVDatabase::DisposeMain();
        i_db->Dispose();
        i_db.reset();
    }
    unsigned long SongNamed(const char* name) { return ::SongNamed(*i_db, name); }
    // Every list's rows and every song's search rows, as the sqlite3 tool
    // counts them.
    std::string Rows() {
        return Sqlite("SELECT plID || ': ' || group_concat(soID || '@' || stIx) FROM (SELECT * FROM playlist "
                      "ORDER BY plID, stIx) GROUP BY plID;"
                      "SELECT 'search ' || soID || ': ' || COUNT(*) FROM lookup GROUP BY soID ORDER BY soID");
    }

    std::unique_ptr<CSongDatabase> i_db;
};

TEST_F(StartsAndQuits, EveryListKeepsItsRowsAndEverySongItsSearchRows) {
    Start(new NamedSongsLibrary({"Manual One", "Manual Two", "Manual Three", "Elsewhere Four", "Elsewhere Five"}));
    CPlayList* manual = i_db->GetPlayListOfType(kSourceDB_MANUAL_ROTATION);
    ASSERT_NE(manual, nullptr);
    const unsigned long manualID = manual->GetID();
    std::vector<unsigned long> manualSongs;
    for (const char* name : {"Manual One", "Manual Two", "Manual Three"}) {
        manualSongs.push_back(SongNamed(name));
        ASSERT_NE(manual->AddItem1(manualSongs.back(), SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                   long(SDB_Index_NONE), false),
                  nullptr);
    }
    manual->SetDirty(true, "the test's songs");
    const unsigned long four = SongNamed("Elsewhere Four");
    const unsigned long five = SongNamed("Elsewhere Five");
    Quit();
    // A Tonight list of another venue, left by a run there: no start here
    // reads its file.
    Sqlite("INSERT INTO playlist VALUES(90001, 1, " + std::to_string(four) + ", 1), (90001, 2, " +
           std::to_string(five) + ", 2)");
    const std::string first = Rows();
    ASSERT_NE(first.find(std::to_string(manualID) + ": "), std::string::npos) << first;
    ASSERT_NE(first.find("90001: "), std::string::npos) << first;
    for (unsigned long song : manualSongs)
        ASSERT_NE(first.find("search " + std::to_string(song) + ": "), std::string::npos) << first;

    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        Start(new CSongDatabase);
        Quit();
        EXPECT_EQ(Rows(), first);
    }

    // The phones' search of the library still finds the manual rotation's
    // songs.
    Start(new CSongDatabase);
    CPlayList* library = i_db->GetSourceByType(kSourceDB_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(i_db->GetPlayListOfType(kSourceDB_MANUAL_ROTATION)->size(), 3u);
    std::vector<UInt32> columns = {FourCC("name"), FourCC("arts")};
    CM_SortSpec spec;
    spec.Init(FourCC("name"), true);
    FilterData job(library, spec, columns, SuperString("manual"), false);
    job.i_taskRecP = CTaskMgr::Get()->AddTask(SuperString("Searching").ref(), nullptr);
    std::vector<uint64_t> items;
    EXPECT_EQ(SVDatabase::Get()->Search(job, items, nullptr), 0);
    std::vector<unsigned long> found;
    for (uint64_t id : items) found.push_back(library->GetSongID(static_cast<unsigned long>(id)));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, manualSongs);
    job.i_taskRecP->Delete();
    job.i_taskRecP = nullptr;
}

} // namespace
