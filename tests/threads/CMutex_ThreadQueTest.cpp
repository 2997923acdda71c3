/*
 * Tests CMutex_ThreadQue through TestQue, whose RunQue runs the queue's own loop and whose
 * destructor stops the worker. Each element carries an Item: ItemProc writes the item's number
 * into a shared Journal and answers the item's result, and ItemCompletion writes the number with
 * the element's final status. A test can then compare running order, statuses, and how many
 * elements ran or completed. The main thread pumps with PumpUntil while the queue works. Cases
 * cover order, the running limit together with kQue_StillRunning and proc_done, the data
 * allowance, pop_elem, abort, kill, progress tasks and main-thread queues.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "WorkerTestEnv.h"
#include "support/FileEnvironment.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CT_Preemptive.h"
#include "threads/CTaskMgr.h"

namespace {

// Nothing reads the variable; it exists only for its initialisation.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class TestQue : public CMutex_ThreadQue {
public:
    explicit TestQue(const char* name, bool onMain = false, bool progress = false)
        : CMutex_ThreadQue(name, onMain, progress) {}
    // Ends the worker when the queue leaves scope, before the Journal and Items declared ahead of
    // it are destroyed.
    ~TestQue() override { StopWorker(); }
    void RunQue() override { CB_ActualRunQue(); }
};

// What the elements of one test did.
struct Journal {
    std::mutex mutex;
    std::vector<int> ran;                       // element numbers, in running order
    std::vector<std::pair<int, int>> completed; // element number, status
    std::atomic<int> running{0};
    // Each flag stays true only while no element has run on the other side, main or worker.
    std::atomic<bool> offMainB{true};
    std::atomic<bool> onMainB{true};
    // Elements with "hold" wait here until released or the queue stops.
    std::atomic<bool> release{false};
    std::vector<CT_QueElement> stillRunning; // elements that answered -16

    // Reads are locked because the worker appends while the main thread pumps.
    size_t Completed() {
        std::lock_guard<std::mutex> lock(mutex);
        return completed.size();
    }
    size_t Ran() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran.size();
    }
};

struct Item {
    Journal* journal;
    int number;
    int result = 0;
    bool hold = false; // waits for release, or for an abort/kill of the queue
};

// Answers item->result, or -128 when a held item is let go by an abort of its queue.
int ItemProc(CT_QueElement* element, int) {
    auto* item = static_cast<Item*>(element->i_dataP);
    Journal& j = *item->journal;
    {
        std::lock_guard<std::mutex> lock(j.mutex);
        j.ran.push_back(item->number);
        // Copied while the lock is held, so the test can inspect the element later.
        if (item->result == kQue_StillRunning) j.stillRunning.push_back(*element);
    }
    if (IsMainThread())
        j.offMainB = false;
    else
        j.onMainB = false;
    ++j.running;
    if (item->hold) {
        while (!j.release && !element->i_queP->get_abort(true)) MPDelay(0.001);
        if (element->i_queP->get_abort(true)) {
            --j.running;
            return -128;
        }
    }
    --j.running;
    return item->result;
}

// Records i_task_error, the final status: the procedure's answer, or the queue's own code for
// elements it fails without running.
int ItemCompletion(CT_QueElement* element, int) {
    auto* item = static_cast<Item*>(element->i_dataP);
    std::lock_guard<std::mutex> lock(item->journal->mutex);
    item->journal->completed.emplace_back(item->number, element->i_task_error);
    return 0;
}

// i_data2 is what allow_elem_with_this_data is matched against; it is 0 unless a test gives
// another value.
CT_QueElement Element(Item* item, int64_t data2 = 0) {
    CT_QueElement element;
    element.i_proc = ItemProc;
    element.i_completion = ItemCompletion;
    element.i_dataP = item;
    element.i_data2 = data2;
    return element;
}

std::vector<Item> Items(Journal& journal, int count) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) items.push_back(Item{&journal, i});
    return items;
}

TEST(CMutex_ThreadQue, RunsElementsInOrderOnItsWorkerOneAtATime) {
    Journal j;
    std::vector<Item> items = Items(j, 6);
    items[2].result = -50;
    TestQue que("Order Que");
    que.StartQue();
    std::deque<CT_QueElement> batch;
    for (int i = 0; i < 3; ++i) batch.push_back(Element(&items[i]));
    // Three are pushed as one batch and three singly; together they must still run 0 to 5 in
    // order.
    que.push_back(batch);
    for (int i = 3; i < 6; ++i) {
        CT_QueElement e = Element(&items[i]);
        que.push_back(e);
    }
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 6; }));
    EXPECT_EQ(j.ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The failing element, with -50, does not stop the ones after it.
    EXPECT_EQ(j.completed[2], std::make_pair(2, -50));
    EXPECT_EQ(j.completed[5], std::make_pair(5, 0));
    EXPECT_TRUE(j.offMainB);
    EXPECT_TRUE(que.empty(true));
}

TEST(CMutex_ThreadQue, ElementWithoutProcedureFailsWithParamErr) {
    Journal j;
    Item item{&j, 7};
    TestQue que("NoProc Que");
    // A limit of one, so an element that failed but stayed counted as running would block element
    // 8.
    que.set_procs_max(1);
    que.StartQue();
    CT_QueElement e = Element(&item);
    e.i_proc = nullptr;
    que.push_back(e);
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 1; }));
    EXPECT_EQ(j.completed[0], std::make_pair(7, int(kQue_NoProc)));
    // Counted finished, so a queue with a limit of one goes on.
    Item next{&j, 8};
    CT_QueElement e2 = Element(&next);
    que.push_back(e2);
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 2; }));
    EXPECT_EQ(que.get_procs_running(), 0);
}

class QueLimit : public ::testing::TestWithParam<short> {};

// Elements answering -16 stay running until proc_done: the limit holds the
// next ones back.
TEST_P(QueLimit, HoldsBackElementsBeyondTheLimitOfRunningOnes) {
    const short limit = GetParam();
    Journal j;
    std::vector<Item> items = Items(j, limit + 2);
    for (Item& item : items) item.result = kQue_StillRunning;
    TestQue que("Limit Que");
    que.set_procs_max(limit);
    que.StartQue();
    for (Item& item : items) {
        CT_QueElement e = Element(&item);
        que.push_back(e);
    }
    // Completions run when the work hands over; the last one may still be
    // on its way when its element has started.
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == size_t(limit) && j.Completed() == size_t(limit); }));
    // A further 50 ms shows that no element beyond the limit starts.
    PumpFor(0.05);
    EXPECT_EQ(j.Ran(), size_t(limit));
    EXPECT_EQ(que.get_procs_running(), limit);
    EXPECT_EQ(j.Completed(), size_t(limit));

    // Each proc_done frees one slot, so exactly one more element starts.
    que.proc_done(true);
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == size_t(limit) + 1; }));
    PumpFor(0.05);
    EXPECT_EQ(j.Ran(), size_t(limit) + 1);
    for (int i = 0; i < limit + 1; ++i) que.proc_done(true);
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == size_t(limit) + 2; }));
    que.proc_done(true);
    EXPECT_TRUE(PumpUntil([&] { return que.empty(true); }));
    // All elements ran in push order, 0 to limit + 1.
    EXPECT_EQ(j.ran, (std::vector<int>{[&] {
                  std::vector<int> v;
                  for (int i = 0; i < limit + 2; ++i) v.push_back(i);
                  return v;
              }()}));
}

INSTANTIATE_TEST_SUITE_P(Limits, QueLimit, ::testing::Values(short(1), short(3)));

TEST(CMutex_ThreadQue, AllowedDataPassesTheLimit) {
    Journal j;
    std::vector<Item> items = Items(j, 3);
    for (Item& item : items) item.result = kQue_StillRunning;
    TestQue que("Allow Que");
    que.set_procs_max(1);
    que.StartQue();
    CT_QueElement e0 = Element(&items[0], 0), e1 = Element(&items[1], 0), e2 = Element(&items[2], 42);
    que.push_back(e0);
    que.push_back(e1);
    que.push_back(e2);
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == 1; }));
    // The allowance for 42 lets element 2, whose i_data2 is 42, start while element 0 still fills
    // the one slot; element 1 keeps waiting.
    que.allow_elem_with_this_data(reinterpret_cast<void*>(intptr_t(42)));
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == 2; }));
    PumpFor(0.05);
    EXPECT_EQ(j.ran, (std::vector<int>{0, 2}));
    que.proc_done(true);
    que.proc_done(true);
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == 3; }));
    que.proc_done(true);
}

TEST(CMutex_ThreadQue, PopElemRemovesOnlyAWaitingElement) {
    Journal j;
    std::vector<Item> items = Items(j, 2);
    TestQue que("Pop Que"); // not started: everything waits
    CT_QueElement e = Element(&items[0]);
    que.push_back(e);
    // Elements are looked up by i_dataP: items[1] was never pushed, so the answer is false.
    EXPECT_FALSE(que.pop_elem(&items[1]));
    EXPECT_TRUE(que.pop_elem(&items[0]));
    EXPECT_TRUE(que.empty(false));
    // Removal is not completion: no completion procedure ran.
    EXPECT_EQ(j.Completed(), 0u);
}

TEST(CMutex_ThreadQue, AbortReachesTheRunningElementAndFailsTheWaitingOnes) {
    Journal j;
    std::vector<Item> items = Items(j, 4);
    items[0].hold = true;
    TestQue que("Abort Que");
    que.set_procs_max(1);
    que.StartQue();
    for (int i = 0; i < 3; ++i) {
        CT_QueElement e = Element(&items[i]);
        que.push_back(e);
    }
    // Element 0 holds inside ItemProc and fills the one slot, so elements 1 and 2 are still
    // waiting.
    ASSERT_TRUE(PumpUntil([&] { return j.running.load() == 1; }));
    // The held element sees the abort and answers -128; the waiting ones are completed with
    // kQue_Aborted without running.
    que.abort();
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 3; }));
    EXPECT_EQ(j.ran, (std::vector<int>{0}));
    EXPECT_EQ(j.completed[0], std::make_pair(0, -128));
    EXPECT_EQ(j.completed[1], std::make_pair(1, int(kQue_Aborted)));
    EXPECT_EQ(j.completed[2], std::make_pair(2, int(kQue_Aborted)));
    EXPECT_EQ(que.get_procs_running(), 0);

    // The next push clears the abort, and the limit of one lets it run.
    CT_QueElement e = Element(&items[3]);
    que.push_back(e);
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 4; }));
    EXPECT_EQ(j.completed[3], std::make_pair(3, 0));
}

TEST(CMutex_ThreadQue, KillWaitsForTheWorkerAfterReachingTheRunningElement) {
    Journal j;
    std::vector<Item> items = Items(j, 3);
    items[0].hold = true;
    TestQue que("Kill Que");
    que.StartQue();
    for (Item& item : items) {
        CT_QueElement e = Element(&item);
        que.push_back(e);
    }
    ASSERT_TRUE(PumpUntil([&] { return j.running.load() == 1; }));
    // Returns only once the worker is done, so the checks below need no pumping. Elements 1 and 2
    // are neither run nor completed, and the queue stays aborted with a limit of 0.
    que.kill(true);
    EXPECT_EQ(j.ran, (std::vector<int>{0}));
    ASSERT_EQ(j.Completed(), 1u);
    EXPECT_EQ(j.completed[0], std::make_pair(0, -128));
    EXPECT_TRUE(que.get_abort(false));
    EXPECT_EQ(que.get_procs_max(), 0);
}

class ProgressQue : public ::testing::Test {
protected:
    // Each progress test gets a task manager of its own, disposed at the end.
    void SetUp() override { CTaskMgr::PreAllocate(); }
    void TearDown() override { CTaskMgr::PostDispose(); }
    static std::string Title() {
        // The first task's title, or empty text when there is no task.
        CPW_TaskRec* task = CTaskMgr::Get()->GetInd(0);
        return task ? task->GetTitle().std_str() : std::string();
    }
};

TEST_F(ProgressQue, TaskCountsFinishedElementsAndDisappearsAtTheEnd) {
    Journal j;
    std::vector<Item> items = Items(j, 3);
    for (Item& item : items) item.result = kQue_StillRunning;
    // A true third argument gives the queue a progress task, titled with its finished and total
    // counts.
    TestQue que("Rip Que", false, true);
    que.StartQue();
    for (Item& item : items) {
        CT_QueElement e = Element(&item);
        que.push_back(e);
    }
    // The task exists as soon as elements have been pushed.
    ASSERT_EQ(CTaskMgr::Get()->size(), 1u);
    EXPECT_EQ(Title(), "Rip Que: 0 / 3");
    ASSERT_TRUE(PumpUntil([&] { return j.Ran() == 3; }));
    // proc_done counts the element as finished and updates the title at once.
    que.proc_done(true);
    EXPECT_EQ(Title(), "Rip Que: 1 / 3");
    que.proc_done(true);
    EXPECT_EQ(Title(), "Rip Que: 2 / 3");
    que.proc_done(true);
    // After the last element, the task is removed.
    EXPECT_EQ(CTaskMgr::Get()->size(), 0u);
}

TEST_F(ProgressQue, CancellingTheTaskDiscardsWaitingElementsWithoutCompletions) {
    Journal j;
    std::vector<Item> items = Items(j, 4);
    items[0].hold = true;
    TestQue que("Cancel Que", false, true);
    que.set_procs_max(1);
    que.StartQue();
    for (int i = 0; i < 3; ++i) {
        CT_QueElement e = Element(&items[i]);
        que.push_back(e);
    }
    ASSERT_TRUE(PumpUntil([&] { return j.running.load() == 1; }));
    // Clicking the task lets the held element end with its completion; elements 1 and 2 are
    // dropped with no completion at all.
    CTaskMgr::Get()->GetInd(0)->DoClick();
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 1; }));
    PumpFor(0.05);
    EXPECT_EQ(j.Completed(), 1u);
    EXPECT_EQ(j.ran, (std::vector<int>{0}));
    EXPECT_TRUE(PumpUntil([&] { return que.empty(true); }));
    EXPECT_EQ(CTaskMgr::Get()->size(), 0u);

    // The queue still takes new work after the cancel.
    CT_QueElement e = Element(&items[3]);
    que.push_back(e);
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 2; }));
    EXPECT_EQ(j.completed[1], std::make_pair(3, 0));
}

TEST(CMutex_ThreadQue, MainThreadQueueRunsElementsOnTheMainThread) {
    Journal j;
    std::vector<Item> items = Items(j, 3);
    // A true second argument runs elements on the main thread, so they advance only while the test
    // pumps.
    TestQue que("Main Que", true);
    que.StartQue();
    for (Item& item : items) {
        CT_QueElement e = Element(&item);
        que.push_back(e);
    }
    ASSERT_TRUE(PumpUntil([&] { return j.Completed() == 3; }));
    EXPECT_TRUE(j.onMainB);
    EXPECT_EQ(j.ran, (std::vector<int>{0, 1, 2}));
}

// A main-thread procedure that checks it never overlaps another one.
class ExclusiveProc : public CMainThreadProc {
public:
    ExclusiveProc(std::atomic<int>* inside, std::atomic<bool>* overlap, std::atomic<int>* runs)
        : CMainThreadProc("ExclusiveProc", false), i_insideP(inside), i_overlapP(overlap), i_runsP(runs) {
        i_useMainQueB = true;
    }
    void operator()() override {
        // Running off the main thread also counts as an overlap.
        if (++*i_insideP != 1 || !IsMainThread()) *i_overlapP = true;
        // Pumping here gives a second, unqueued procedure the chance to start nested inside this
        // one.
        PumpFor(0.05); // other posted procedures would run here if not queued
        --*i_insideP;
        ++*i_runsP;
    }

private:
    std::atomic<int>* i_insideP;
    std::atomic<bool>* i_overlapP;
    std::atomic<int>* i_runsP;
};

class PostFromWorker : public CT_Preemptive {
public:
    PostFromWorker(std::atomic<int>* inside, std::atomic<bool>* overlap, std::atomic<int>* runs)
        : i_insideP(inside), i_overlapP(overlap), i_runsP(runs) {}
    // Runs on a preemptive worker and blocks in the synchronous call until the main thread has run
    // the procedure.
    int operator()(int) override {
        (new ExclusiveProc(i_insideP, i_overlapP, i_runsP))->call(kCMT_Sync);
        return 0;
    }

private:
    std::atomic<int>* i_insideP;
    std::atomic<bool>* i_overlapP;
    std::atomic<int>* i_runsP;
};

TEST(CMutex_ThreadQue_MainThread, ProceduresFromTwoWorkersNeverInterleave) {
    std::atomic<int> inside{0}, runs{0};
    std::atomic<bool> overlap{false};
    // A nonzero answer means the worker was started.
    ASSERT_NE((new PostFromWorker(&inside, &overlap, &runs))->call("poster 1"), 0);
    ASSERT_NE((new PostFromWorker(&inside, &overlap, &runs))->call("poster 2"), 0);
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 2; }));
    EXPECT_FALSE(overlap);
}

} // namespace
