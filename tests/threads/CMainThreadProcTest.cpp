/*
 * Tests how main-thread procedures are run: a synchronous call from the main thread runs at once,
 * a posted call waits for the next pump, and a worker's synchronous call runs on the main thread
 * while that thread waits. Procedures marked for the main queue are checked to run one after
 * another. Each Probe counts its runs and records whether it ran on the main thread and whether it
 * was destroyed, so a test can tell when, where and whether a procedure ran and freed itself.
 * Other cases cover IdleDuration on a worker and in event mode, refused events, swallowed
 * exceptions and the five-second limit on firing timers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ThreadTestSupport.h"
#include "threads/CSemaphore.h"
#include "threads/CTimerSince.h"

namespace {

// Results go through pointers into the test's own atomics, because the tests expect a non-static
// Probe to be destroyed once it has run.
struct Probe : CMainThreadProc {
    std::atomic<int>* runs;
    // May be null, as for the static Probe on the stack; the destructor then records nothing.
    std::atomic<bool>* deleted;
    // Kept in the Probe, not the test, because the worker reads it after its call returns.
    std::atomic<bool> onMain{false};
    Probe(std::atomic<int>* r, std::atomic<bool>* d, bool isStatic = false)
        : CMainThreadProc("probe", isStatic), runs(r), deleted(d) {}
    ~Probe() override {
        if (deleted) *deleted = true;
    }
    void operator()() override {
        onMain = IsMainThread();
        ++*runs;
    }
};

} // namespace

class CMainThreadProcTest : public ThreadSystemTest {};

TEST_F(CMainThreadProcTest, SynchronousCallOnTheMainThreadRunsAtOnceAndDeletes) {
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    (new Probe(&runs, &deleted))->call(kCMT_Sync);
    // Sync from the main thread: both the run and the deletion have happened by the time call
    // returns.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(deleted);
}

TEST_F(CMainThreadProcTest, PostedCallRunsAtTheNextPump) {
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    (new Probe(&runs, &deleted))->call(kCMT_Post);
    // Nothing runs until events are processed; a zero-length IdleDuration on the main thread
    // delivers it.
    EXPECT_EQ(runs, 0);
    IdleDuration(0, kWait_PostedAndTimers);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(deleted);
}

TEST_F(CMainThreadProcTest, WorkersSynchronousCallRunsInsideTheMainThreadsWait) {
    CSemaphore done("done");
    done.FirstWait();
    std::atomic<int> runs{0};
    Probe proc(&runs, nullptr, true); // static: the worker reads it afterwards
    std::atomic<bool> ranOnMain{false};
    std::thread worker = StartWorker([&] {
        proc.call(kCMT_Sync);
        ranOnMain = proc.onMain.load();
        done.signal();
    });
    // The main thread's wait must deliver the worker's synchronous call; otherwise the worker
    // never signals and the wait cannot answer 0.
    EXPECT_EQ(done.wait(), 0);
    worker.join();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(CMainThreadProcTest, MainThreadQueueRunsProceduresOneAfterAnother) {
    struct Ordered : CMainThreadProc {
        std::atomic<int>* inside;
        std::atomic<int>* overlaps;
        std::atomic<int>* runs;
        Ordered(std::atomic<int>* i, std::atomic<int>* o, std::atomic<int>* r)
            : CMainThreadProc("ordered"), inside(i), overlaps(o), runs(r) {
            // Routes the procedure through the main-thread queue, which the test expects to start
            // the second one only after the first has finished.
            i_useMainQueB = true;
        }
        void operator()() override {
            // A value above 1 means two procedures are inside at once. The 20 ms IdleDuration
            // pumps events, the window in which an unqueued procedure would start nested inside
            // this one.
            if (++*inside != 1) ++*overlaps;
            IdleDuration(0.02f, kWait_PostedAndTimers);
            --*inside;
            ++*runs;
        }
    };
    std::atomic<int> inside{0}, overlaps{0}, runs{0};
    std::thread a = StartWorker([&] { (new Ordered(&inside, &overlaps, &runs))->call(kCMT_Sync); });
    std::thread b = StartWorker([&] { (new Ordered(&inside, &overlaps, &runs))->call(kCMT_Sync); });
    // The main thread must pump for the workers' calls to be delivered. The joins come afterwards,
    // because each worker blocks in call until its procedure has run.
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 2; }));
    a.join();
    b.join();
    EXPECT_EQ(overlaps, 0);
}

TEST_F(CMainThreadProcTest, ForkedProcedureRunsOnAWorker) {
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    auto* proc = new Probe(&runs, &deleted);
    // A positive id means the worker started. The run happens off the test's thread, so completion
    // is detected by deleted.
    long id = proc->call_fork_preemptive(false);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(PumpUntil([&] { return deleted.load(); }));
    EXPECT_EQ(runs, 1);
}

TEST_F(CMainThreadProcTest, IdleDurationOnAWorkerOnlySleeps) {
    std::atomic<int> runs{0};
    (new Probe(&runs, nullptr))->call(kCMT_Post);
    std::atomic<double> took{0};
    StartWorker([&] {
        auto start = std::chrono::steady_clock::now();
        // On a worker, IdleDuration only sleeps: the posted Probe stays queued until the main
        // thread flushes.
        IdleDuration(0.25f, kWait_PostedAndTimers);
        took = SecondsSince(start);
    }).join();
    // 0.24 rather than 0.25 leaves room for clock rounding.
    EXPECT_GE(took, 0.24);
    EXPECT_EQ(runs, 0);
    QCustomEvent::flush();
    EXPECT_EQ(runs, 1);
}

TEST_F(CMainThreadProcTest, HandleEventsModeIsCappedAtOneSecond) {
    auto start = std::chrono::steady_clock::now();
    // Five seconds are asked in kWait_HandleEvents mode, but the wait ends after about one; the
    // 2.0 bound shows the cap.
    IdleDuration(5, kWait_HandleEvents);
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.99);
    EXPECT_LT(took, 2.0);
}

TEST_F(CMainThreadProcTest, EventsOfOtherKindsAreRefused) {
    // A custom event of another type and a plain QEvent must both be left for the application's
    // own event handling.
    QCustomEvent other(0x58787878, nullptr); // reported when made
    EXPECT_FALSE(DeliverCustomEvent(&other));
    QEvent plain(QEvent::None);
    EXPECT_FALSE(DeliverCustomEvent(&plain));
}

TEST_F(CMainThreadProcTest, ExceptionsFromTheWorkAreSwallowed) {
    struct Thrower : CMainThreadProc {
        std::atomic<bool>* deleted;
        explicit Thrower(std::atomic<bool>* d) : CMainThreadProc("thrower"), deleted(d) {}
        ~Thrower() override { *deleted = true; }
        // The throw must neither escape call nor skip the deletion checked below.
        void operator()() override { throw 5; }
    };
    std::atomic<bool> deleted{false};
    (new Thrower(&deleted))->call(kCMT_Async);
    EXPECT_TRUE(deleted);
}

TEST_F(CMainThreadProcTest, TimersFireOnlyUntilFiveSecondsHavePassed) {
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    (new Probe(&runs, &deleted))->call(kCMT_Post);
    // Six seconds ago is past the five-second limit: the call answers true and fires nothing, so
    // the posted Probe stays unrun.
    CTimerSince expired(std::chrono::steady_clock::now() - std::chrono::seconds(6));
    EXPECT_TRUE(QtFireTimersUnlessExpired(expired));
    EXPECT_EQ(runs, 0);
    CTimerSince fresh;
    // A fresh start answers false and fires, which runs the posted Probe.
    EXPECT_FALSE(QtFireTimersUnlessExpired(fresh));
    EXPECT_EQ(runs, 1);
}
