// Each worker's database handle is given back when the thread system ends the
// thread's work.

#include <gtest/gtest.h>

#include <thread>

#include "storage/SVDatabase.h"
#include "threads/CThreads.h"

namespace {

TEST(SVDatabase, AWorkersHandleGoesWhenItsWorkEnds) {
    const int before = SVDatabase::LiveCount();
    bool had = false, hasAfter = true;
    int during = 0;
    std::thread([&] {
        SetUpThread(0, false);
        had = SVDatabase::Get() != nullptr && SVDatabase::HasHandle();
        during = SVDatabase::LiveCount();
        SetDownThread();
        hasAfter = SVDatabase::HasHandle();
    }).join();
    EXPECT_TRUE(had);
    EXPECT_EQ(during, before + 1);
    EXPECT_FALSE(hasAfter);
    EXPECT_EQ(SVDatabase::LiveCount(), before);
}

} // namespace
