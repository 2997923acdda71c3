/*
 * Tests CMutex, its scope lock ScMutex and the value holders built on it, plus the helpers
 * MP_ErrToString, delay_from, xdelay and MPDelay. The mutex is recursive and counts entries. An
 * exit that matches no entry, whether a stray one or one from another thread, must leave the lock
 * as it was. Holders answer a zero of their kind when the lock could not be made. The contention
 * tests check that no update is lost across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ThreadTestSupport.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"

TEST(CMutex, RecursiveEntriesAreCountedAndAStrayExitLeavesTheLockWorking) {
    CMutex mutex;
    mutex.enter();
    // The same thread enters twice: the count is 2, and both exits are needed to free the lock.
    mutex.enter();
    EXPECT_EQ(mutex.GetCount(), 2);
    mutex.exit();
    mutex.exit();
    EXPECT_EQ(mutex.GetCount(), 0);
    mutex.exit(); // reported, and must not unlock anything

    std::atomic<bool> got{false};
    std::thread other([&] {
        // Succeeds only if the stray exit left the lock free and in working order.
        got = mutex.try_lock();
        if (got) mutex.exit();
    });
    other.join();
    EXPECT_TRUE(got);
}

TEST(CMutex, ExitFromANonHolderDoesNotReleaseTheHolder) {
    CMutex mutex;
    mutex.enter();
    // An exit from a thread that does not hold the lock: the holder keeps it and the count stays
    // 1.
    std::thread([&] { mutex.exit(); }).join();
    std::atomic<bool> got{true};
    std::thread([&] { got = mutex.try_lock(); }).join();
    EXPECT_FALSE(got);
    EXPECT_EQ(mutex.GetCount(), 1);
    mutex.exit();
}

TEST(CMutex, ScopeLockReleasedEarlyDoesNothingAtScopeEnd) {
    CMutex mutex;
    {
        ScMutex lock(&mutex);
        EXPECT_EQ(mutex.GetCount(), 1);
        // After an early release, the destructor must not exit again, or the count would drop
        // below zero.
        lock.release();
        EXPECT_EQ(mutex.GetCount(), 0);
    }
    EXPECT_EQ(mutex.GetCount(), 0);
    // A null mutex: both construction and destruction must do nothing.
    ScMutex none(static_cast<CMutex*>(nullptr));
}

TEST(CMutexT, FallbackValuesAreZeroOfEachKind) {
    EXPECT_FALSE(CMutex_bool().FallbackValue());
    EXPECT_EQ(CMutexT_IncDec<long>().FallbackValue(), 0);
    EXPECT_EQ(CMutexT<int*>().FallbackValue(), nullptr);
    // The zero of text is "0", not the empty text.
    EXPECT_EQ(CMutex_SString().FallbackValue(), SuperString("0"));
}

TEST(CMutexT, TextStartsEmptyAndOnlyABrokenLockAnswersZero) {
    CMutex_SString text;
    EXPECT_EQ(text.Get(), SuperString());
    text.Set(SuperString("kept"));
    EXPECT_EQ(text.Get(), SuperString("kept"));

    struct Broken : CMutex_SString {
        // A set i_createErr stands for a lock that could not be made: Get answers the fallback and
        // Set is dropped.
        Broken() { i_createErr = kMPInsufficientResourcesErr; }
    } broken;
    EXPECT_EQ(broken.Get(), SuperString("0"));
    broken.Set(SuperString("lost"));
    EXPECT_EQ(broken.Get(), SuperString("0"));
}

TEST(CMutexT, CountersStayExactUnderContention) {
    CMutexT_IncDec<long> counter(0);
    CMutex_size_t sizes;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                counter.increment();
                // Each pass adds 2 and takes 1, so 4 threads × 2000 passes give 8000 on both
                // holders.
                sizes.inc(2);
                sizes.dec();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.Get(), 8000);
    EXPECT_EQ(sizes.Get(), 8000u);
    // decrement answers the new value: 8000 − 8000 = 0.
    EXPECT_EQ(counter.decrement(8000), 0);
}

// Taken in turn by more threads than cores, each entering twice: every wait
// ends with the lock, and no increment made under it is lost.
TEST(CMutex, ThreadsWaitingInTurnEachGetItAndLoseNoIncrement) {
    CMutex mutex;
    long plain = 0;
    std::vector<std::thread> threads;
    // 16 threads × 20000 passes = 320000 increments, each made under two nested scope locks.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ScMutex outer(mutex);
                ScMutex inner(mutex);
                ++plain;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(plain, 16L * 20000);
    EXPECT_EQ(mutex.GetCount(), 0);
    // Afterwards the lock is free and the main thread can take it.
    EXPECT_TRUE(mutex.try_lock());
    mutex.exit();
}

TEST(CMutexT, TextValueIsACopy) {
    CMutex_SString text(SuperString("first"));
    SuperString copy = text.Get();
    text.Set(SuperString("second"));
    EXPECT_EQ(copy, SuperString("first"));
    EXPECT_EQ(text.Get(), SuperString("second"));
}

TEST(CMutex_size_t, WaitReturnsOnlyAtTheExactValue) {
    CMutex_size_t count;
    std::atomic<bool> released{false};
    std::thread worker = StartWorker([&] {
        // The count climbs to 5 slowly and then holds at 5 until released, so the wait must return
        // at 5, before the sixth increment.
        for (int i = 0; i < 5; ++i) {
            count.inc(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count.inc(1);
    });
    count.wait(5, kWait_PostedAndTimers);
    EXPECT_EQ(count.Get(), 5u);
    released = true;
    worker.join();
    EXPECT_EQ(count.Get(), 6u);
}

TEST(MP_ErrToString, NamesTheMultiprocessingCodes) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-29275, "kMPIterationEndErr"}, {-29276, "kMPPrivilegedErr"}, {-29294, "kUnknown"},
        {-29295, "kMPDeletedErr"},      {-29296, "kMPTimeoutErr"},    {-29298, "kMPInsufficientResourcesErr"},
        {-29299, "kMPInvalidIDErr"},    {-29300, "Unknown"},          {0, "Unknown"}};
    // Each known code answers its name; -29294 answers kUnknown, while -29300 and 0 answer
    // Unknown.
    for (const Case& c : cases) EXPECT_STREQ(MP_ErrToString(c.code), c.text) << c.code;
}

TEST(XTime, NanosecondsCarryOnlyAboveOneSecond) {
    xtime t;
    t.sec = 10;
    t.nsec = 999999000;
    delay_from(t, 1, 1, 0); // 1000 ns more: exactly 1e9 stays
    EXPECT_EQ(t.sec, 11);
    EXPECT_EQ(t.nsec, 1000000000);
    // nsec reaches 1000000005, above one second, so it carries: sec 12, nsec 5.
    delay_from(t, 0, 0, 5);
    EXPECT_EQ(t.sec, 12);
    EXPECT_EQ(t.nsec, 5);
    xtime now = xtime_current();
    xtime later = xdelay(2, 500000, 0);
    // xdelay counts from the current time, so two seconds on is at least now.sec + 2.
    EXPECT_GE(later.sec, now.sec + 2);
}

TEST(MPDelay, SleepsWithoutPumpingOnTheMainThread) {
    struct Flag : CMainThreadProc {
        std::atomic<bool>* ran;
        explicit Flag(std::atomic<bool>* r) : CMainThreadProc("flag"), ran(r) {}
        void operator()() override { *ran = true; }
    };
    std::atomic<bool> ran{false};
    (new Flag(&ran))->call(kCMT_Post);
    auto start = std::chrono::steady_clock::now();
    // On the main thread MPDelay sleeps without pumping: the posted Flag stays queued until the
    // flush.
    MPDelay(0.05);
    EXPECT_GE(SecondsSince(start), 0.049);
    EXPECT_FALSE(ran);
    QCustomEvent::flush();
    EXPECT_TRUE(ran);
    // Zero and negative delays must be accepted.
    MPDelay(0);
    MPDelay(-1);
}
