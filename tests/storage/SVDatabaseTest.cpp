// Handles of the song store: without a main handle there is no store on any
// thread; with one, each worker gets one connection of its own, named after
// the thread, given back when the thread's work ends. A failed open, a
// hidden store, and two writers beside a reader.

#include <gtest/gtest.h>

#include <QSqlDatabase>

#include <atomic>
#include <thread>

#include "library/LibraryTestSupport.h"
#include "storage/StoreTestHome.h"
#include "storage/SVDatabase.h"
#include "support/FileEnvironment.h"
#include "threads/CThreads.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Adds nothing to the store home; each test that needs a main handle opens one itself with
// OpenStore.
class Handles : public StoreTestHome {};

// A plain test with no store home, so nothing opens a store: Get is null on the main thread, and a
// worker neither gets a handle nor reports holding one.
TEST(SVDatabase, NoMainHandleMeansNoStoreOnAnyThread) {
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    bool workerHad = true;
    OnWorker([&] { workerHad = SVDatabase::Get() != nullptr || SVDatabase::HasHandle(); });
    EXPECT_FALSE(workerHad);
}

TEST_F(Handles, AWorkersHandleGoesWhenItsWorkEnds) {
    SVDatabase* main = OpenStore();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(SVDatabase::Get(), main);
    // Taken before the worker runs, so every later count is checked against this one rather than
    // against a fixed figure.
    const int before = SVDatabase::LiveCount();
    bool had = false, hasAfter = true, clone = false, same = false, sameFile = false;
    int during = 0, afterUnGet = 0, again = 0;
    OnNamedWorker("worker", [&] {
        SVDatabase* handle = SVDatabase::Get();
        had = handle != nullptr && SVDatabase::HasHandle();
        // The worker's handle is an object of its own, not the main handle, though it opens the
        // same file.
        clone = handle != main;
        same = SVDatabase::Get() == handle;
        sameFile = handle && handle->GetPath() == main->GetPath() && handle->IsOk();
        during = SVDatabase::LiveCount();
        // UnGet gives the handle back at once, dropping the count by one; the Get after it opens a
        // fresh handle and raises the count again.
        SVDatabase::UnGet();
        afterUnGet = SVDatabase::LiveCount();
        SVDatabase::Get();
        again = SVDatabase::LiveCount();
        // Ending the thread's work also gives back the handle fetched just above, so HasHandle
        // reads false after it.
        SetDownThread();
        hasAfter = SVDatabase::HasHandle();
    });
    EXPECT_TRUE(had);
    EXPECT_TRUE(clone);
    EXPECT_TRUE(same);
    EXPECT_TRUE(sameFile);
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(afterUnGet, before);
    EXPECT_EQ(again, before + 1);
    EXPECT_FALSE(hasAfter);
    EXPECT_EQ(SVDatabase::LiveCount(), before);
    // The main handle was among those counted in before, so disposing it leaves one fewer than at
    // the start.
    SVDatabase::DisposeMain();
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_EQ(SVDatabase::LiveCount(), before - 1);
}

TEST_F(Handles, ConnectionsAreNamedAfterTheirThreadAndStore) {
    const std::string shop = i_library + "/Shop.vsql";
    std::filesystem::create_directories(i_library);
    QString library, store, main;
    bool registered = false;
    // The worker is named T with number 3, which gives T_3 for the song store and T_3_Shop for the
    // store kept in Shop.vsql.
    OnNamedWorker(
        "T",
        [&] {
            csql::Database songs(SuperString(i_store.c_str()));
            csql::Database catalogue(SuperString(shop.c_str()));
            library = songs.GetConnectionName();
            store = catalogue.GetConnectionName();
            registered = QSqlDatabase::contains("T_3") && QSqlDatabase::contains("T_3_Shop") && songs.IsOk() &&
                         catalogue.IsOk();
        },
        3);
    EXPECT_EQ(library, "T_3");
    EXPECT_EQ(store, "T_3_Shop");
    EXPECT_TRUE(registered);
    // Both gone with their objects.
    EXPECT_FALSE(QSqlDatabase::contains("T_3"));
    EXPECT_FALSE(QSqlDatabase::contains("T_3_Shop"));
    {
        csql::Database songs(SuperString(i_store.c_str()));
        main = songs.GetConnectionName();
    }
    // Off a worker thread, the connection takes Qt's default connection name instead.
    EXPECT_EQ(main, QString::fromLatin1(QSqlDatabase::defaultConnection));
}

TEST_F(Handles, AFailedOpenLeavesNothingOpenAndSaysSoOnce) {
    RecordingPresenter alerts;
    {
        // The folder does not exist, so the open fails; the database then has no model and an
        // empty path.
        csql::Database db(SuperString((i_root + "/no such folder/Songs.vsql").c_str()));
        EXPECT_FALSE(db.IsOk());
        EXPECT_EQ(db.GetStatus(), csql::kDB_OpenFailed);
        EXPECT_EQ(db.GetModel(), nullptr);
        EXPECT_TRUE(db.GetPath().empty());
        // Statements still run, and fail.
        csql::Result result = db.Exec("SELECT 1");
        EXPECT_FALSE(result.IsOk());
        EXPECT_EQ(result.GetStatus(), csql::kResult_ConnectionError);
    }
    // Once, and going away is no further complaint.
    EXPECT_EQ(alerts.Shown(), std::vector<std::string>{"awwww fuck|couldn't create SQLite db"});
}

TEST_F(Handles, AHiddenStoreIsNoStoreOnAnyThread) {
    SVDatabase* main = OpenStore();
    ASSERT_NE(main, nullptr);
    std::atomic<bool> hiddenOnWorker{false}, backOnWorker{false};
    // The phase counter steps 1 to 4, each side waiting for the other: the worker holds a handle,
    // the main thread hides the store, the worker looks, the hiding ends, and the worker looks
    // again.
    std::atomic<int> phase{0};
    // A worker that already holds its clone.
    std::thread worker([&] {
        SetUpThread(0, false);
        SetThreadName("holder");
        SVDatabase::Get();
        phase = 1;
        while (phase != 2) std::this_thread::yield();
        hiddenOnWorker = SVDatabase::Get() == nullptr;
        phase = 3;
        while (phase != 4) std::this_thread::yield();
        backOnWorker = SVDatabase::Get() != nullptr;
        SetDownThread();
    });
    while (phase != 1) std::this_thread::yield();
    {
        // While this object lives, the store is hidden even from the worker's handle, which it
        // fetched before the hiding began.
        ScNoSql hidden;
        EXPECT_EQ(SVDatabase::Get(), nullptr);
        EXPECT_FALSE(SVDatabase::Exists());
        phase = 2;
        while (phase != 3) std::this_thread::yield();
    }
    // Set only after the hiding scope has closed, so the worker's next Get finds the store again.
    phase = 4;
    worker.join();
    EXPECT_TRUE(hiddenOnWorker);
    EXPECT_TRUE(backOnWorker);
    EXPECT_EQ(SVDatabase::Get(), main);
}

TEST_F(Handles, TwoWorkersWriteWhileTheMainThreadReads) {
    SVDatabase* main = OpenStore();
    ASSERT_NE(main, nullptr);
    constexpr int kSongs = 150;
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    // Each writer adds kSongs songs from its own first ID, one transaction per song, and counts
    // every name it fails to set.
    auto writer = [&](unsigned long first) {
        SetUpThread(0, false);
        SetThreadName("writer");
        SVDatabase* sql = SVDatabase::Get();
        for (unsigned long id = first; id < first + kSongs; ++id) {
            sql->begin();
            sql->AddSong(id);
            if (!sql->SetValue(id, kKey("name"), SuperString(("Song " + std::to_string(id)).c_str()), false))
                ++failures;
            sql->commit();
        }
        SetDownThread();
        ++done;
    };
    // The ranges 1000 to 1149 and 2000 to 2149 never overlap, so the two writers together add 300
    // songs.
    std::thread a(writer, 1000), b(writer, 2000);
    long last = 0;
    bool monotonic = true;
    int reads = 0;
    // Committed songs are only ever added, so each size read while the writers run must be at
    // least the one before.
    while (done < 2) {
        const long now = main->size();
        monotonic = monotonic && now >= last;
        last = now;
        ++reads;
    }
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(monotonic);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(main->size(), 2 * kSongs);
    SuperString name;
    // 2042 lies in the second writer's range.
    EXPECT_TRUE(main->GetAs_String(2042, kKey("name"), &name));
    EXPECT_EQ(name.std_str(), "Song 2042");
    SVDatabase::DisposeMain();
    // Once the main handle is gone, the file is read directly: 300 songs and 300 name rows, one
    // line per statement.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM song; SELECT COUNT(*) FROM lookup WHERE column = 'name';"),
              "300\n300");
}

} // namespace
