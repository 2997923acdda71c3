// Tasks driven from worker threads: rows made and refreshed on the main
// thread, throttled progress, the stop button and abort-all reaching the
// workers, and the removals they make.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WorkerTestEnv.h"
#include "support/FileEnvironment.h"
#include "support/TempLogFolder.h"
#include "threads/CTaskMgr.h"
#include "threads/QTaskItem.h"
#include "threads/QtActivityView.h"

namespace {

// Registers WorkerTestEnv as the environment for this file.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Fake clock installed through CTaskMgr::SetClock. It is atomic because workers move it forward
// while the main thread reads it.
std::atomic<double> s_now{1000.0};
double FakeNow() {
    return s_now.load();
}

// What one row saw.
struct RowJournal {
    std::mutex mutex;
    std::vector<uint64_t> written; // each refresh's value, repeats folded
    std::vector<std::string> titles;
    int updates = 0;
    // Set by the row's destructor. onMain stays true only while every Update so far ran on the
    // main thread.
    bool deleted = false;
    bool onMain = true;

    // Returns a copy taken under the lock, so the caller never reads the vector while an Update
    // writes to it.
    std::vector<uint64_t> Written() {
        std::lock_guard lock(mutex);
        return written;
    }
};

class RecordingRow : public QTaskItem {
public:
    RecordingRow(unsigned id, std::shared_ptr<RowJournal> journal)
        : QTaskItem(id), i_journal(std::move(journal)) {}
    ~RecordingRow() override {
        std::lock_guard lock(i_journal->mutex);
        i_journal->deleted = true;
    }
    // Folds repeats, so the journal lists each distinct progress value and title in order, however
    // often the row is refreshed.
    void Update(CPW_TaskRec* task) override {
        const CPW_ProgData prog = task->GetProgData();
        const std::string title = task->GetTitle().utf8_cstr();
        std::lock_guard lock(i_journal->mutex);
        ++i_journal->updates;
        i_journal->onMain = i_journal->onMain && IsMainThread();
        if (i_journal->written.empty() || i_journal->written.back() != prog.written)
            i_journal->written.push_back(prog.written);
        if (i_journal->titles.empty() || i_journal->titles.back() != title)
            i_journal->titles.push_back(title);
    }

private:
    std::shared_ptr<RowJournal> i_journal;
};

class RecordingView : public QtActivityView {
public:
    int GetRowWidth() override { return i_width; }
    float HiDPI_ScaleFactor() override { return i_scale; }
    // Makes one journal per task id and refreshes the new row once. That first refresh is why the
    // expected progress values below start with 0.
    QTaskItem* AddTask(CPW_TaskRec* task) override {
        auto journal = std::make_shared<RowJournal>();
        i_journals[task->GetTaskID()] = journal;
        auto* row = new RecordingRow(task->GetTaskID(), journal);
        row->Update(task);
        return row;
    }
    std::shared_ptr<RowJournal> Journal(uint32_t id) {
        auto it = i_journals.find(id);
        return it == i_journals.end() ? nullptr : it->second;
    }
    // Counts journals, which are never erased, so this is the number of rows ever made rather than
    // the number alive.
    size_t Rows() const { return i_journals.size(); }

    int i_width = kDefaultRowWidth;
    float i_scale = 1.0f;

private:
    std::map<uint32_t, std::shared_ptr<RowJournal>> i_journals;
};

// The browser window for its scope: its activity view is where rows go.
class TestBrowser {
public:
    // Installs View as the finder of the activity view and restores the previous one on
    // destruction. s_browser holds one browser at a time.
    TestBrowser() : i_previous(QtActivityView::SetFinder(&View)) { s_browser = this; }
    ~TestBrowser() {
        QtActivityView::SetFinder(i_previous);
        s_browser = nullptr;
    }
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;
    RecordingView i_view;

private:
    // With no browser in scope the finder returns null, and tasks made then get no row.
    static QtActivityView* View() { return s_browser ? &s_browser->i_view : nullptr; }
    static inline TestBrowser* s_browser = nullptr;
    QtActivityView::Finder i_previous;
};

// A plain thread set up as a worker of the system.
std::thread Worker(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        // SetUpThread comes first, so the body runs as a worker of the system rather than as a
        // bare std::thread.
        SetUpThread(0, false);
        body();
    });
}

// Runs work on the main thread and waits for it (from a worker).
class OnMain : public CMainThreadProc {
public:
    explicit OnMain(std::function<void()> work) : CMainThreadProc("OnMain", true), i_work(std::move(work)) {
        // The constructor calls synchronously, so the worker blocks until the main thread runs the
        // work. The main thread must be pumping, or the worker never moves on.
        call(kCMT_Sync);
    }
    void operator()() override { i_work(); }

private:
    std::function<void()> i_work;
};

std::string LogPath() {
    return UseTempLogFolder();
}

class TaskMgrTest : public ::testing::Test {
protected:
    // Resets and installs the fake clock and builds the title table before any worker adds a task.
    // It also records the log length, so NewLog returns only this test's lines.
    void SetUp() override {
        s_now = 1000.0;
        CTaskMgr::SetClock(&FakeNow);
        CTaskMgr::PreAllocate();
        // As at start-up: the title table exists before workers make tasks.
        TransmogrifyTaskName(SuperString());
        i_logStart = ReadFileText(LogPath()).size();
    }
    // Restores the real clock and the default abort wait limit, so later tests are not affected.
    void TearDown() override {
        CTaskMgr::PostDispose();
        CTaskMgr::SetClock(nullptr);
        CTaskMgr::SetAbortWaitLimit(-1);
    }
    CTaskMgr* Mgr() { return CTaskMgr::Get(); }
    std::string NewLog() const { return ReadFileText(LogPath()).substr(i_logStart); }
    // Scans the list by index and skips empty slots. Tests poll it because removals take effect on
    // the main thread.
    bool Listed(uint32_t id) {
        for (size_t i = 0; i < Mgr()->size(); ++i)
            if (Mgr()->GetInd(i) && Mgr()->GetInd(i)->GetTaskID() == id) return true;
        return false;
    }

    size_t i_logStart = 0;
};

// Must stay the first test of the file: ids count from the first task of
// the run.
TEST_F(TaskMgrTest, TaskIdsStartAtOneAndTheLogShowsStartAndEnd) {
    // Each task is added and deleted on the worker, and the log gets a START and an END line
    // naming its title and verb.
    std::vector<uint32_t> ids;
    std::thread worker = Worker([&] {
        for (int i = 0; i < 2; ++i) {
            SuperString verb;
            verb.ssprintf("Step %d", i + 1);
            CPW_TaskRec* task = Mgr()->AddTask(SuperString("Copying").ref(), verb.ref());
            ids.push_back(task->GetTaskID());
            task->Delete();
        }
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return Mgr()->size() == 0; }));
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
    const std::string log = NewLog();
    EXPECT_NE(log.find("CPW_TaskRec START: <Copying>, <Step 1>"), std::string::npos) << log;
    EXPECT_NE(log.find("CPW_TaskRec END: <Copying>, <Step 2>"), std::string::npos) << log;
}

TEST_F(TaskMgrTest, LocalFileAndSongMetaTasksStayOutOfTheLog) {
    // A file URL and the song metadata task are added and removed without writing a single task
    // line to the log.
    for (const char* name : {"file:///tmp/a.txt", "Sonvi: Get Song Meta Data"}) {
        CPW_TaskRec* task = Mgr()->AddTask(SuperString(name).ref(), nullptr);
        task->Delete();
    }
    EXPECT_EQ(Mgr()->size(), 0u);
    EXPECT_EQ(NewLog().find("CPW_TaskRec"), std::string::npos) << NewLog();
}

TEST_F(TaskMgrTest, RowsAreMadeRefreshedAndDeletedOnTheMainThread) {
    TestBrowser browser;
    CPW_TaskRec* task = nullptr;
    std::thread worker = Worker([&] {
        task = Mgr()->AddTask(SuperString("Ripping").ref(), SuperString("Track 1").ref());
        CPW_ProgData prog;
        prog.set_size(10);
        prog.set_written(3);
        // A forced update, so the throttle cannot drop it.
        task->MT_UpdateData(&prog, true);
        task->UpdateVerbs(SuperString("Ripping Disc").ref(), nullptr);
    });
    worker.join();
    // The row is made on the main thread, so it appears only once pumping runs the request the
    // worker posted.
    ASSERT_TRUE(PumpUntil([&] { return task->GetRow() != nullptr; }));
    std::shared_ptr<RowJournal> row = browser.i_view.Journal(task->GetTaskID());
    ASSERT_TRUE(row);
    // Idle pushes the latest progress and texts to the row.
    Mgr()->Idle();
    EXPECT_EQ(row->Written().back(), 3u);
    EXPECT_EQ(row->titles.back(), "Ripping Disc");
    // UpdateVerbs got nullptr for the second text, so the status line keeps "Track 1".
    EXPECT_EQ(task->GetStatusLine(), SuperString("Track 1"));
    EXPECT_EQ(Mgr()->GetTaskRec(task->GetRow()), task);

    const uint32_t id = task->GetTaskID();
    // Deleted from a worker, yet the row is still destroyed on the main thread, as the journal's
    // onMain shows.
    std::thread remover = Worker([&] { task->Delete(); });
    remover.join();
    ASSERT_TRUE(PumpUntil([&] { return !Listed(id); }));
    EXPECT_TRUE(row->deleted);
    EXPECT_TRUE(row->onMain);
}

// No TestBrowser is in scope, so the finder returns null: updates still return 0 and the task is
// removed without ever having a row.
TEST_F(TaskMgrTest, ATaskWithoutTheBrowserWindowNeverHasARow) {
    std::atomic<int> status{1};
    std::atomic<bool> removed{false};
    CPW_TaskRec* task = nullptr;
    std::thread worker = Worker([&] {
        task = Mgr()->AddTask(SuperString("Saving").ref(), nullptr);
        CPW_ProgData prog;
        prog.set_written(7);
        status = task->MT_UpdateData(&prog, true);
        task->Delete();
        removed = true;
    });
    worker.join();
    const uint32_t id = task->GetTaskID();
    ASSERT_TRUE(PumpUntil([&] { return !Listed(id); }));
    EXPECT_EQ(status.load(), 0);
}

// One scripted update of a worker: the clock, the value and whether forced.
struct UpdateStep {
    double at; // seconds after creation
    uint64_t written;
    bool force;
    bool accepted;
};

// Trace against 1/30 s ≈ 0.0333 s. 0.02 is too soon after creation. 0.034 passes. 0.05 is only
// 0.016 s after it. The forced update at 0.05 resets the reference. 0.06 and 0.08 are 0.01 s and
// 0.03 s after that, both too soon. 0.10 is 0.05 s after, so it passes.
TEST_F(TaskMgrTest, UpdatesAreThrottledToThirtyASecondUnlessForced) {
    TestBrowser browser;
    const std::vector<UpdateStep> steps = {
        {0.02, 1, false, false}, // within 1/30 s of creation
        {0.034, 2, false, true}, // just past 1/30 s
        {0.05, 3, false, false}, // 0.016 s after the last accepted one
        {0.05, 4, true, true},   // forced
        {0.06, 5, false, false}, // counted from the forced one
        {0.08, 6, false, false}, // 0.03 s after the forced one
        {0.10, 7, false, true},
    };
    std::vector<int> results;
    std::vector<uint64_t> copied;
    std::atomic<bool> done{false};
    CPW_TaskRec* task = nullptr;
    // The record is gone once the worker deletes it; its ID is kept for the journal.
    std::atomic<uint32_t> taskID{0};
    std::thread worker = Worker([&] {
        task = Mgr()->AddTask(SuperString("Encoding").ref(), nullptr);
        taskID = task->GetTaskID();
        const double created = s_now.load();
        for (const UpdateStep& step : steps) {
            s_now = created + step.at;
            CPW_ProgData prog;
            prog.set_written(step.written);
            // Throttled updates still return 0. They just leave the stored progress at the last
            // accepted value.
            results.push_back(task->MT_UpdateData(&prog, step.force));
            copied.push_back(task->GetProgData().written);
            // Blocks until the main thread has run Idle, so each accepted value reaches the row
            // before the next step changes it.
            OnMain refresh([&] { Mgr()->Idle(); });
        }
        task->Delete();
        done = true;
    });
    // The worker's refreshes run on this thread.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    std::vector<uint64_t> expectedCopied;
    // Starts with the 0 shown when AddTask made the row. Each rejected step repeats the last
    // accepted value in copied but adds nothing to what the row saw.
    std::vector<uint64_t> expectedSeen = {0};
    uint64_t last = 0;
    for (const UpdateStep& step : steps) {
        if (step.accepted) {
            last = step.written;
            expectedSeen.push_back(last);
        }
        expectedCopied.push_back(last);
    }
    EXPECT_EQ(results, std::vector<int>(steps.size(), 0));
    EXPECT_EQ(copied, expectedCopied);
    std::shared_ptr<RowJournal> row = browser.i_view.Journal(taskID.load());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Written(), expectedSeen);
    EXPECT_TRUE(PumpUntil([&] { return Mgr()->size() == 0; }));
}

TEST_F(TaskMgrTest, TheStopButtonReachesTheWorkerWhichRemovesItsTask) {
    TestBrowser browser;
    std::atomic<CPW_TaskRec*> task{nullptr};
    std::atomic<int> seen{0};
    std::atomic<int> forcedAfterStop{0};
    std::atomic<uint64_t> writtenAfterStop{0};
    std::atomic<bool> cleanedUp{false};
    std::thread worker = Worker([&] {
        CPW_TaskRec* rec = Mgr()->AddTask(SuperString("Downloading").ref(), nullptr);
        task = rec;
        CPW_ProgData prog;
        prog.set_size(1000);
        int status = 0;
        for (uint64_t i = 1; status == 0 && i < 1000000; ++i) {
            // Each step moves the fake clock 0.05 s, past the 1/30 s throttle, so every update is
            // looked at and can report the stop.
            s_now = s_now.load() + 0.05;
            prog.set_written(i);
            status = rec->MT_UpdateData(&prog, false);
            // The 1 ms pause keeps the loop from running through its bound before the main thread
            // clicks stop.
            if (status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seen = status;
        const uint64_t before = rec->GetProgData().written;
        prog.set_written(999999);
        // After the stop, even a forced update returns kTask_Stopped and leaves the stored
        // progress unchanged.
        forcedAfterStop = rec->MT_UpdateData(&prog, true);
        writtenAfterStop = rec->GetProgData().written == before ? 0 : 1;
        rec->Delete();
        cleanedUp = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return task.load() && task.load()->GetRow(); }));
    const uint32_t id = task.load()->GetTaskID();
    // Clicked on the main thread; the worker learns of it only through its next update.
    task.load()->GetRow()->stopClicked();
    worker.join();
    EXPECT_EQ(seen.load(), kTask_Stopped);
    EXPECT_EQ(forcedAfterStop.load(), kTask_Stopped);
    EXPECT_EQ(writtenAfterStop.load(), 0u);
    EXPECT_TRUE(cleanedUp);
    ASSERT_TRUE(PumpUntil([&] { return !Listed(id); }));
    EXPECT_TRUE(browser.i_view.Journal(id)->deleted);
}

TEST_F(TaskMgrTest, AbortAllWaitsUntilEveryWorkerHasRemovedItsTask) {
    constexpr int kWorkers = 3;
    std::atomic<int> started{0};
    std::vector<int> seen(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.push_back(Worker([&, w] {
            CPW_TaskRec* task = Mgr()->AddTask(SuperString("Importing").ref(), nullptr);
            ++started;
            CPW_ProgData prog;
            int status = 0;
            while (status == 0) {
                prog.inc_written(1);
                // Forced updates, so the throttle never hides the abort from the worker.
                status = task->MT_UpdateData(&prog, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            seen[w] = status;
            // Cleaning up takes a while; the abort must wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            task->Delete();
        }));
    ASSERT_TRUE(PumpUntil([&] { return started.load() == kWorkers; }));
    // AbortAll returns only after every worker has deleted its task, 50 ms cleanup included, so
    // the list is already empty on the next line.
    Mgr()->AbortAll();
    EXPECT_EQ(Mgr()->size(), 0u);
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(seen, std::vector<int>(kWorkers, kTask_Aborted));
    const std::string log = NewLog();
    const size_t signalling = log.find("Signalling tasks to abort");
    ASSERT_NE(signalling, std::string::npos) << log;
    // The log must show the wait after the signalling, not just both lines.
    EXPECT_NE(log.find("Waiting for tasks to abort", signalling), std::string::npos) << log;
}

TEST_F(TaskMgrTest, AbortAllOnAnEmptyListLogsNothing) {
    // A wait would last the whole limit, far beyond the margin a busy
    // machine needs.
    CTaskMgr::SetAbortWaitLimit(60);
    const auto start = std::chrono::steady_clock::now();
    Mgr()->AbortAll();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    // With nothing listed, AbortAll neither waits nor logs.
    EXPECT_EQ(NewLog().find("abort"), std::string::npos);
}

TEST_F(TaskMgrTest, AbortAllGivesUpOnATaskThatIsNeverRemoved) {
    CTaskMgr::SetAbortWaitLimit(0.2);
    CPW_TaskRec* task = Mgr()->AddTask(SuperString("Forgotten").ref(), nullptr);
    // The task is never deleted. AbortAll marks it aborted, waits the 0.2 s limit, logs how many
    // tasks it gave up on, and leaves the task listed.
    Mgr()->AbortAll();
    EXPECT_EQ(task->GetStatus(), kTask_Aborted);
    EXPECT_EQ(Mgr()->size(), 1u);
    EXPECT_NE(NewLog().find("Gave up waiting for 1 tasks to abort"), std::string::npos);
    task->Delete();
    EXPECT_EQ(Mgr()->size(), 0u);
}

TEST_F(TaskMgrTest, ScopedTaskCountsStepsAndRemovesItselfAtTheEnd) {
    uint32_t id = 0;
    std::vector<uint64_t> written;
    std::vector<int> results;
    std::thread worker = Worker([&] {
        ScTask_SelfContained scope("Scanning", "Folder", 10);
        id = scope.GetTaskRec()->GetTaskID();
        // Inc(0) takes written from 0 to 1, Inc(5) gives 5, and Inc() then gives 6. All four calls
        // return 0.
        results.push_back(scope.Inc(0));
        written.push_back(scope.GetProgData().written);
        results.push_back(scope.Inc(5));
        written.push_back(scope.GetProgData().written);
        results.push_back(scope.Inc());
        written.push_back(scope.GetProgData().written);
        results.push_back(scope.set_indeterminate());
        EXPECT_TRUE(scope.GetTaskRec()->GetProgData().IsIndeterminate());
        // The empty first text leaves the title "Scanning" as it was.
        scope.update_verbs("", "Sub\xC2\xA7"
                               "folder");
        EXPECT_EQ(scope.GetTaskRec()->GetTitle(), SuperString("Scanning"));
    });
    worker.join();
    EXPECT_EQ(written, (std::vector<uint64_t>{1, 5, 6}));
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0}));
    // The scope's end removes the task, once the main thread has been pumped.
    EXPECT_TRUE(PumpUntil([&] { return !Listed(id); }));
}

TEST_F(TaskMgrTest, ScopedTaskWhileQuittingHasNoRecord) {
    // While quitting, the scope makes no task record, and its calls return 0 without one.
    gApp->i_quittingB.Set(true);
    {
        ScTask_SelfContained scope("Saving", "", 3);
        EXPECT_EQ(scope.GetTaskRec(), nullptr);
        EXPECT_EQ(scope.Inc(0), 0);
        EXPECT_EQ(scope.set_indeterminate(), 0);
    }
    gApp->i_quittingB.Set(false);
    EXPECT_EQ(Mgr()->size(), 0u);
}

TEST_F(TaskMgrTest, TextsComeBackWithTheRealCharacters) {
    // Null texts give an empty title.
    CPW_TaskRec* task = Mgr()->AddTask(nullptr, nullptr);
    EXPECT_EQ(task->GetTitle(), SuperString(""));
    SuperString lookAlike;
    lookAlike.Set("Pop\xC2\xA7Rock; Live\xC2\xB6", kCFStringEncodingUTF8);
    task->UpdateVerbs(lookAlike.ref(), nullptr);
    // The text stored through UpdateVerbs reads back as the plain characters in the expected
    // string.
    EXPECT_EQ(task->GetTitle(), SuperString("Pop/Rock: Live?"));
    task->UpdateVerbs(nullptr, lookAlike.ref());
    // A null first text leaves the title alone, while the second text sets the status line.
    EXPECT_EQ(task->GetTitle(), SuperString("Pop/Rock: Live?"));
    EXPECT_EQ(task->GetStatusLine(), SuperString("Pop/Rock: Live?"));
    task->Delete();
}

TEST_F(TaskMgrTest, CTaskPushesItsTotalAndLeavesEmptyTextsAlone) {
    SuperString verb("Preparing");
    CTask task("Burning", 42, &verb);
    ASSERT_NE(task.i_taskRecP, nullptr);
    // The total given to the CTask constructor reaches the record as its size.
    EXPECT_EQ(task.i_taskRecP->GetProgData().size, 42u);
    // The empty first text leaves the title "Burning".
    task.UpdateVerbs("", "Writing");
    EXPECT_EQ(task.i_taskRecP->GetTitle(), SuperString("Burning"));
    EXPECT_EQ(task.i_taskRecP->GetStatusLine(), SuperString("Writing"));
    task.i_taskRecP->Delete();
    EXPECT_EQ(Mgr()->size(), 0u);
}

TEST_F(TaskMgrTest, RemovalOfAnUnknownTaskIsIgnored) {
    CPW_TaskRec* task = Mgr()->AddTask(SuperString("Kept").ref(), nullptr);
    CPW_TaskUpdateRec update{kCPW_Dispose, task->GetTaskID() + 1000};
    // A dispose request for an id no task has is answered with 0 and removes nothing.
    EXPECT_EQ(Mgr()->CB_FromMainThread(&update), 0);
    EXPECT_EQ(Mgr()->size(), 1u);
    task->Delete();
}

TEST_F(TaskMgrTest, ProgressBarLayoutStacksRows) {
    TestBrowser browser;
    CPW_TaskRec* a = Mgr()->AddTask(SuperString("A").ref(), nullptr);
    CPW_TaskRec* b = Mgr()->AddTask(SuperString("B").ref(), nullptr);
    CPW_ProgData prog;
    prog.set_written(1);
    b->MT_UpdateData(&prog, true);
    // Row a takes 53 units and row b 52, so the stack is 105 tall. Only b, which had a forced
    // update, has its bar sized.
    EXPECT_EQ(Mgr()->UpdateAllProgressBarSizes(), 53 + 52);
    EXPECT_EQ(b->GetRowIndex(), 1);
    EXPECT_FALSE(a->IsBarSized());
    EXPECT_TRUE(b->IsBarSized());
    CPW_ProgData out;
    EXPECT_TRUE(Mgr()->GetIndProgData(1, &out));
    EXPECT_EQ(out.written, 1u);
    // Index 2 is past the two rows, so nothing is returned.
    EXPECT_FALSE(Mgr()->GetIndProgData(2, &out));
    a->RemoveActivity();
    // RemoveActivity drops the row but leaves the task listed until its Delete.
    EXPECT_EQ(a->GetRow(), nullptr);
    a->Delete();
    b->Delete();
}

// Top, left, bottom, right.
std::array<int, 4> Sides(const Rect& r) {
    return {r.top, r.left, r.bottom, r.right};
}

TEST_F(TaskMgrTest, RowPartsAreLaidOutInTheirRowAndTheBarFillsByProgress) {
    TestBrowser browser;
    browser.i_view.i_width = 400;
    CPW_TaskRec* a = Mgr()->AddTask(SuperString("A").ref(), nullptr);
    CPW_TaskRec* b = Mgr()->AddTask(SuperString("B").ref(), nullptr);
    CPW_ProgData prog;
    prog.size = 200;
    prog.written = 50;
    prog.read = 100;
    b->MT_UpdateData(&prog, true);
    // Rows are 52 tall and b starts at 53, so the stack is 105 tall.
    EXPECT_EQ(Mgr()->UpdateAllProgressBarSizes(), 105);

    using Sides4 = std::array<int, 4>;
    EXPECT_EQ(Sides(a->GetTaskRect(kCPW_Rect_Row)), (Sides4{0, 0, 52, 400}));
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_Row)), (Sides4{53, 0, 105, 400}));
    // Row b's parts sit at fixed offsets from its top of 53. The text and the bar run from 48 to
    // width - 32. The stop button runs from width - 24 to width - 8.
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_Icon)), (Sides4{63, 8, 95, 40}));
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_Verb1)), (Sides4{57, 48, 71, 368}));
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_ProgressBar)), (Sides4{73, 48, 85, 368}));
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_Verb2)), (Sides4{87, 48, 101, 368}));
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_StopButton)), (Sides4{71, 376, 87, 392}));
    // A quarter written, half read of the 320 units of the bar.
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_BarWritten)), (Sides4{73, 48, 85, 128}));
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_BarRead)), (Sides4{73, 48, 85, 208}));
    // No total: nothing filled. More than the total: the whole bar.
    EXPECT_EQ(Sides(a->GetTaskRect(kCPW_Rect_BarWritten)), (Sides4{20, 48, 32, 48}));
    prog.written = 900;
    b->MT_UpdateData(&prog, true);
    EXPECT_EQ(Sides(b->GetTaskRect(kCPW_Rect_BarWritten)), (Sides4{73, 48, 85, 368}));

    // A new width reaches the rows with the next layout.
    browser.i_view.i_width = 200;
    Mgr()->BoundsChanged(true);
    // At width 200 the stop button runs from 176 to 192.
    EXPECT_EQ(Sides(a->GetTaskRect(kCPW_Rect_StopButton)), (Sides4{18, 176, 34, 192}));

    // The point of an event on a row does not change what it finds.
    EXPECT_TRUE(Mgr()->HandleEvent(1, b->GetRow(), Point{70, 380}));
    a->Delete();
    b->Delete();
}

TEST_F(TaskMgrTest, TheOutermostScaleScopeKeepsTheWindowsFactor) {
    // Outside any scope and with no window, the factor is 1.0.
    EXPECT_EQ(Mgr()->HiDPI_ScaleFactor(), 1.0f);
    {
        ScTaskScale noWindow;
        EXPECT_EQ(noWindow.HiDPI_ScaleFactor(), 1.0f);
    }
    TestBrowser browser;
    browser.i_view.i_scale = 2.0f;
    {
        // The outermost scope takes the window's factor. Inner scopes and the manager report that
        // factor until the outermost ends. The next outermost scope then reads the window's new
        // 1.5.
        ScTaskScale outer;
        EXPECT_EQ(outer.HiDPI_ScaleFactor(), 2.0f);
        browser.i_view.i_scale = 1.5f;
        ScTaskScale inner;
        EXPECT_EQ(inner.HiDPI_ScaleFactor(), 2.0f);
        EXPECT_EQ(Mgr()->HiDPI_ScaleFactor(), 2.0f);
    }
    ScTaskScale again;
    EXPECT_EQ(again.HiDPI_ScaleFactor(), 1.5f);
}

// What the self-test's task showed at each of its waits.
struct TestStep {
    double seconds;
    std::string status;
    CPW_ProgData prog;
};
// -1 means the recording delay never clicks stop.
std::vector<TestStep> s_steps;
int s_stopAt = -1;

// Stands in for the self-test's waits. It records the newest task's status line and progress, and
// moves the fake clock by the wait instead of sleeping. At the s_stopAt-th wait it clicks the
// task's stop button.
void RecordingDelay(double seconds) {
    CTaskMgr* mgr = CTaskMgr::Get();
    CPW_TaskRec* task = mgr && mgr->size() > 0 ? mgr->GetInd(mgr->size() - 1) : nullptr;
    if (!task) return;
    s_steps.push_back({seconds, task->GetStatusLine().utf8_cstr(), task->GetProgData()});
    s_now = s_now.load() + seconds;
    if (int(s_steps.size()) == s_stopAt) task->DoClick();
}

TEST_F(TaskMgrTest, TheSelfTestShowsEveryKindOfProgressAndRemovesItself) {
    TestBrowser browser;
    s_steps.clear();
    s_stopAt = -1;
    CTaskMgr::SetTestDelay(&RecordingDelay);
    Mgr()->Test();
    // 40 waits of 0.125 s, 1000 of 0.005 s and 40 more of 0.125 s make 1080 waits and 5 + 5 + 5 =
    // 15 s.
    ASSERT_TRUE(PumpUntil([&] { return s_steps.size() == 1080 && Mgr()->size() == 0; }, 30));
    double total = 0;
    for (const TestStep& step : s_steps) total += step.seconds;
    EXPECT_NEAR(total, 15.0, 1e-9);
    // 5 s without a total, its line counting.
    EXPECT_EQ(s_steps[0].status, "Progress Bar 1");
    EXPECT_EQ(s_steps[39].status, "Progress Bar 40");
    EXPECT_EQ(s_steps[39].prog.size, 0u);
    EXPECT_EQ(s_steps[39].seconds, 0.125);
    // 1000 steps of 5 ms; the read count starts at the middle, twice as fast.
    EXPECT_EQ(s_steps[40].prog.size, 1000u);
    EXPECT_EQ(s_steps[40].prog.written, 1u);
    EXPECT_EQ(s_steps[40].seconds, 0.005);
    EXPECT_EQ(s_steps[1039].status, "Progress Bar 1040");
    EXPECT_EQ(s_steps[1039].prog.written, 1000u);
    EXPECT_EQ(s_steps[1039].prog.read, 1000u);
    // Then 5 s of finishing without a total.
    EXPECT_EQ(s_steps[1040].status, "Finishing up\xE2\x80\xA6");
    EXPECT_EQ(s_steps[1079].prog.size, 0u);
    // One row was made for the whole run.
    EXPECT_EQ(browser.i_view.Rows(), 1u);

    // The stop button ends it at its next update.
    s_steps.clear();
    s_stopAt = 3;
    // Run directly, with a click at the third wait. The count of exactly three waits shows that
    // the run ends at its next update, with no fourth wait.
    CTaskMgr::CB_Test();
    EXPECT_EQ(s_steps.size(), 3u);
    EXPECT_TRUE(PumpUntil([&] { return Mgr()->size() == 0; }));
    CTaskMgr::SetTestDelay(nullptr);
}

} // namespace
