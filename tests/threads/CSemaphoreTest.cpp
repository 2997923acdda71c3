/*
 * Checks CSemaphore from worker threads started by StartWorker and from the main thread. A fresh
 * semaphore lets one wait pass, and signals do not pile up. Timed waits report kMPTimeoutErr.
 * signal(true) lets every wait pass until ignore(false). Deleting the semaphore wakes a blocked
 * waiter with kMPDeletedErr. A wait on the main thread runs procedures that workers post, but not
 * while the app is still starting up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ThreadTestSupport.h"
#include "threads/CSemaphore.h"

namespace {

// Main-thread procedure that records whether it really ran on the main thread, then signals the
// semaphore it was given, so a wait on that semaphore ends only after it has run.
struct SignalOnMain : CMainThreadProc {
    CSemaphore* sem;
    std::atomic<bool>* ran;
    SignalOnMain(CSemaphore* s, std::atomic<bool>* r) : CMainThreadProc("signal"), sem(s), ran(r) {}
    void operator()() override {
        *ran = IsMainThread();
        sem->signal();
    }
};

} // namespace

TEST(CSemaphore, FreshPassesOnceThenBlocksUntilSignalled) {
    CSemaphore sem("fresh");
    // No signal has been given, yet the first wait on a fresh semaphore returns 0.
    EXPECT_EQ(sem.wait(), 0);
    sem.FirstWait();
    // The waiter must still be blocked when the signal comes: it reads the
    // flag the signaller raised just before signalling. (A measured wait
    // proves nothing on a loaded machine.)
    std::atomic<bool> signalled{false};
    std::atomic<bool> sawSignal{false};
    // Starts at 1, so a wait that never returns its 0 fails the check.
    std::atomic<int> status{1};
    std::thread waiter = StartWorker([&] {
        status = sem.wait();
        sawSignal = signalled.load();
    });
    std::thread signaller = StartWorker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        signalled = true;
        sem.signal();
    });
    waiter.join();
    signaller.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sawSignal);
}

TEST(CSemaphore, TwoSignalsStoreOne) {
    CSemaphore sem("two");
    sem.FirstWait();
    sem.signal();
    sem.signal();
    std::atomic<int> first{1}, second{1};
    StartWorker([&] {
        // timed_wait counts microseconds, as the 125 µs note below shows, so 1000 is 1 ms and
        // 20000 is 20 ms. The second wait times out only because the two signals left a single
        // pass.
        first = sem.timed_wait(1000);
        second = sem.timed_wait(20000);
    }).join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, kMPTimeoutErr);
}

TEST(CSemaphore, TimedWaitTimesOutOnAWorker) {
    CSemaphore sem("timed");
    sem.FirstWait();
    std::atomic<int> status{0};
    std::atomic<double> took{0};
    StartWorker([&] {
        auto start = std::chrono::steady_clock::now();
        status = sem.timed_wait(125);
        took = SecondsSince(start);
    }).join();
    EXPECT_EQ(status, kMPTimeoutErr);
    // 125 µs, not a wait without end; the margin is for a busy machine.
    EXPECT_LT(took, 5.0);
}

TEST(CSemaphore, LastSignalLetsEveryWaitPassUntilIgnoreIsCleared) {
    CSemaphore sem("ignore");
    sem.FirstWait();
    // signal(true) turns on ignoring. While it is on, every wait returns 0 at once and plain
    // signals are dropped.
    sem.signal(true);
    std::atomic<int> a{1}, b{1}, c{1}, afterIgnore{0};
    StartWorker([&] {
        a = sem.wait();
        b = sem.wait();
        sem.signal(); // dropped while ignoring
        c = sem.wait();
        sem.ignore(false); // leaves the semaphore unsignalled
        afterIgnore = sem.timed_wait(20000);
    }).join();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(afterIgnore, kMPTimeoutErr);
}

TEST(CSemaphore, DestroyingWakesAWaiterInsteadOfFreeingUnderIt) {
    auto* sem = new CSemaphore("doomed");
    sem->FirstWait();
    std::atomic<int> status{0};
    std::thread waiter = StartWorker([&] { status = sem->wait(); });
    // Deleted only once the waiter is inside: before, it would wait on a
    // semaphore that is gone.
    while (sem->WaiterCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete sem;
    waiter.join();
    EXPECT_EQ(status, kMPDeletedErr);
}

class CSemaphoreOnMain : public ThreadSystemTest {};

TEST_F(CSemaphoreOnMain, MainThreadWaitDeliversAWorkersProcedure) {
    CSemaphore sem("main");
    sem.FirstWait();
    std::atomic<bool> ranOnMain{false};
    // The worker only posts the procedure. If the main thread's wait did not run it, nothing would
    // signal the semaphore and the wait would never return.
    std::thread worker = StartWorker([&] { (new SignalOnMain(&sem, &ranOnMain))->call(kCMT_Async); });
    EXPECT_EQ(sem.wait(), 0);
    EXPECT_TRUE(ranOnMain);
    worker.join();
}

TEST(CSemaphoreStartup, MainThreadWaitDoesNotPumpBeforeStartupEnds) {
    CAppState app; // still starting up
    ASSERT_TRUE(app.IsStartup());
    CSemaphore sem("startup"), never("never");
    sem.FirstWait();
    never.FirstWait();
    std::atomic<bool> ran{false};
    std::thread worker = StartWorker([&] {
        (new SignalOnMain(&never, &ran))->call(kCMT_Async);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        sem.signal();
    });
    // The wait ends through the worker's own signal after 80 ms. The procedure posted before that
    // signal is still queued, so ran stays false until QCustomEvent::flush runs it.
    EXPECT_EQ(sem.wait(), 0);
    worker.join();
    EXPECT_FALSE(ran);
    QCustomEvent::flush();
    EXPECT_TRUE(ran);
}
