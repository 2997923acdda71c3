// Without a main handle there is no SQL store on any thread; with one, each
// worker's clone is given back when the thread system ends the thread's work.

#include <gtest/gtest.h>

#include <thread>

#include "library/LibraryTestSupport.h"
#include "storage/SVDatabase.h"
#include "threads/CThreads.h"

namespace {

TEST(SVDatabase, NoMainHandleMeansNoStoreOnAnyThread) {
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    bool workerHad = true;
    OnWorker([&] { workerHad = SVDatabase::Get() != nullptr || SVDatabase::HasHandle(); });
    EXPECT_FALSE(workerHad);
}

TEST(SVDatabase, AWorkersHandleGoesWhenItsWorkEnds) {
    SVDatabase* main = SVDatabase::OpenMain();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(SVDatabase::Get(), main);
    const int before = SVDatabase::LiveCount();
    bool had = false, hasAfter = true, clone = false;
    int during = 0;
    std::thread([&] {
        SetUpThread(0, false);
        SVDatabase* handle = SVDatabase::Get();
        had = handle != nullptr && SVDatabase::HasHandle();
        clone = handle != main;
        during = SVDatabase::LiveCount();
        SetDownThread();
        hasAfter = SVDatabase::HasHandle();
    }).join();
    EXPECT_TRUE(had);
    EXPECT_TRUE(clone);
    EXPECT_EQ(during, before + 1);
    EXPECT_FALSE(hasAfter);
    EXPECT_EQ(SVDatabase::LiveCount(), before);
    SVDatabase::DisposeMain();
    EXPECT_EQ(SVDatabase::Get(), nullptr);
    EXPECT_EQ(SVDatabase::LiveCount(), before - 1);
}

} // namespace
