#pragma once
// Background work shown as rows of the activity view. A worker makes a task
// record, pushes progress and texts into it and learns from every update
// whether it should stop; rows are made, refreshed and deleted only on the
// main thread. When two locks are held, the list's comes first.

#include <cstdint>
#include <vector>

#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "threads/CMutex.h"
#include "threads/CPW_ProgData.h"
#include "threads/CSemaphore.h"
#include "threads/CT_Timer.h"
#include "threads/QtActivityView.h"
#include "threads/TaskNames.h"

class QTaskItem;
class CTaskMgr;
class CPW_TaskRec;

// Whoever holds on to a task record it did not make (a playlist's search):
// told on the main thread just before the record is deleted.
class CPW_TaskOwner {
public:
    virtual ~CPW_TaskOwner() = default;
    virtual void notify_taskrec_deleting(CPW_TaskRec* task) = 0;
};

// Update statuses that mean stop, clean up and remove the task.
constexpr int kTask_Stopped = -128; // the row's stop button
constexpr int kTask_Aborted = -27;  // every task was aborted

// The progress of one task under its own lock.
class CPW_CProgData : public CMutex {
public:
    void Set(const CPW_ProgData& data);
    CPW_ProgData Get();

private:
    CPW_ProgData i_data;
};

// A task's title and status line under their lock.
class CMutex_CFStrVerbs : public CMutex {
public:
    SuperString i_title;
    SuperString i_status;
};

enum CPW_ProcType : int32_t {
    kCPW_Init = 1,    // make the row
    kCPW_Dispose = 2, // remove and delete the record
    kCPW_Inval = 3,   // redraw the row
    kCPW_Event = 4,   // look up the record of a row; never sent
};

// The parts of a row, in the row-drawn layout. 2, 3, 4 and 6 are the named
// parts of the row form.
enum CPW_TaskRectType : int {
    kCPW_Rect_Row = 1,
    kCPW_Rect_Verb1 = 2,       // the title
    kCPW_Rect_Verb2 = 3,       // the status line
    kCPW_Rect_ProgressBar = 4, // the whole bar
    kCPW_Rect_Icon = 5,
    kCPW_Rect_StopButton = 6,
    kCPW_Rect_BarWritten = 7, // the bar's part filled by written against size
    kCPW_Rect_BarRead = 8,    // the bar's part filled by read against size
};

// Rows are this high, stacked one below the other by their index; each
// leaves its last unit free.
constexpr int kTaskRowHeight = 53;

struct CPW_TaskUpdateRec {
    CPW_ProcType i_kind;
    uint32_t i_taskID;
};

// One task, one row. The creating thread may use it until it asks for its
// removal; from then on only the main thread touches it.
class CPW_TaskRec {
public:
    // The name is used as it is (the manager makes it a title first).
    CPW_TaskRec(CFStringRef name, CFStringRef verb);
    CPW_TaskRec(const CPW_TaskRec&) = delete;
    CPW_TaskRec& operator=(const CPW_TaskRec&) = delete;
    // Main thread, after removal from the list only.
    ~CPW_TaskRec();

    // Any thread: copies the progress (at most 30 times a second unless
    // forced) and answers the status; nothing is copied once it is nonzero.
    int MT_UpdateData(CPW_ProgData* data, bool force);
    // A null text is left unchanged.
    void UpdateVerbs(CFStringRef title, CFStringRef status);
    // Same as CTaskMgr::RemoveTask(this).
    void Delete();

    // Main thread: the stop button.
    void DoClick();
    // Main thread: drops the row; the record stays listed.
    void RemoveActivity();
    void Init();
    void Invalidate();
    void Prepare() {}
    void Draw() {}
    void CB_ButtonHilite(bool on) { i_buttonHiliteB = on; }
    void UpdateProgressBarSize();
    // One part of the row at its list position (as the last layout gave
    // it), in layout units; an unknown part is an empty rect at the row's
    // top left. An indeterminate bar (size 0) has empty fills.
    Rect GetTaskRect(CPW_TaskRectType part);

    int GetStatus() { return i_status.Get(); }
    void SetStatus(int status) { i_status.Set(status); }
    CPW_ProgData GetProgData() { return i_progress.Get(); }
    SuperString GetTitle();
    SuperString GetStatusLine();
    uint32_t GetTaskID() const { return i_taskID; }
    QTaskItem* GetRow() const { return i_rowP; }
    bool IsButtonHilited() const { return i_buttonHiliteB; }
    bool IsBarSized() const { return i_barSizedB; }
    int GetRowIndex() const { return i_rowIndex; }
    CPW_TaskOwner* GetOwnerPlaylist() const { return i_ownerPlaylistP; }
    // Only the search code sets it.
    void SetOwnerPlaylist(CPW_TaskOwner* playlist) { i_ownerPlaylistP = playlist; }

private:
    friend class CPW_TaskListMutex;
    void LogLine(const char* label);

    CPW_CProgData i_progress;
    double i_lastUpdateT;
    CPW_TaskOwner* i_ownerPlaylistP = nullptr;
    CMutexT<int> i_status{0};
    CMutex_CFStrVerbs i_texts;
    uint32_t i_taskID;
    QTaskItem* i_rowP = nullptr;
    bool i_eraseB = false;
    bool i_buttonHiliteB = false;
    bool i_barSizedB = false;
    int i_rowIndex = 0;
    int i_rowWidth = QtActivityView::kDefaultRowWidth;

    friend class CTaskMgr;
};

class CT_TasksTimer;

// The list of tasks. When its lock is broken every operation does nothing.
class CPW_TaskListMutex : public CMutex {
public:
    using iterator = std::vector<CPW_TaskRec*>::iterator;

    CPW_TaskListMutex();
    ~CPW_TaskListMutex() override;

    void push_back(CPW_TaskRec* task);
    // Signals the abort semaphore when an abort waits and the list empties.
    void erase(iterator& it);
    // The label and kind do not affect the search.
    bool GetIterator(unsigned taskID, const SuperString& label, CPW_ProcType kind, iterator* it);
    // The record of a row, found by the task id the row keeps.
    CPW_TaskRec* GetTaskRec(QTaskItem* ctrlRef);
    // Stores -27 into every task and waits, pumping events on the main
    // thread, until their owners have removed them (or the wait limit).
    void AbortAll();
    // Main thread: applies one update. Answers 0.
    int CB_FromMainThread(CPW_TaskUpdateRec* update);

    size_t size();
    bool GetIndProgData(size_t index, CPW_ProgData* out);
    // Looks the row's record up; the point is where it happened.
    bool HandleEvent(int kind, QTaskItem* row, Point where);
    // The record at a list position, null beyond the list.
    CPW_TaskRec* GetInd(size_t index);

    // Main thread: every row reads its record again.
    void RefreshRows();

protected:
    std::vector<CPW_TaskRec*> i_list;
    bool i_abortingB = false;
    CSemaphore i_abortSem{"CPW_TaskListMutex"};
    CT_TasksTimer* i_timerP = nullptr;

    friend class CT_TasksTimer;
};

// Refreshes the rows 30 times a second.
class CT_TasksTimer : public CT_Timer {
public:
    explicit CT_TasksTimer(CTaskMgr* mgr);
    ~CT_TasksTimer() override;
    int operator()() override;

    CTaskMgr* i_taskMgrP;
};

class CTaskMgr : public CPW_TaskListMutex {
public:
    // The clock of progress throttling, in seconds; tests drive their own.
    using Clock = double (*)();
    static void SetClock(Clock clock);
    static double Now();
    // How long AbortAll waits for the owners; tests shorten it.
    static void SetAbortWaitLimit(double seconds);

    // The application's task manager, null without an application object.
    static CTaskMgr* Get();
    // Main thread, during start-up.
    static void PreAllocate();
    static void PostDispose();

    // Any thread; either text may be null. A name becomes a friendly title.
    CPW_TaskRec* AddTask(CFStringRef name, CFStringRef verb);
    // Any thread: the main thread removes and deletes the record.
    static void RemoveTask(CPW_TaskRec* task);
    // Main thread: refreshes every row.
    void Idle();
    void FullScreen_HideShow() {}

    // Row layout: gives every record its list position and the view's row
    // width, and answers the height of the stack of rows.
    int UpdateAllProgressBarSizes();
    void BoundsChanged(bool sizeChanged) {
        if (sizeChanged) UpdateAllProgressBarSizes();
    }
    // Main thread: the browser window's scale factor, as the outermost
    // ScTaskScale stored it; 1 before any.
    float HiDPI_ScaleFactor() const { return i_scale; }

    // Main thread: starts the self-test, a timer that runs CB_Test once.
    void Test();
    // A task "Test" that shows every kind of progress for about 15 s and
    // removes itself; it ends early when an update answers nonzero.
    static void CB_Test();
    // How the self-test waits; tests pass their own (null: pumping events on
    // the main thread, sleeping elsewhere).
    using Delay = void (*)(double seconds);
    static void SetTestDelay(Delay delay);

    ~CTaskMgr() override;

private:
    friend class ScTaskScale;
    CTaskMgr();
    void KillTimer();

    int i_scaleDepth = 0;
    float i_scale = 1.0f;
};

// Main thread: keeps the browser window's scale factor on the task manager
// while rows are laid out and drawn; nested scopes keep the outermost one's.
class ScTaskScale {
public:
    ScTaskScale();
    ~ScTaskScale();
    ScTaskScale(const ScTaskScale&) = delete;
    ScTaskScale& operator=(const ScTaskScale&) = delete;
    float HiDPI_ScaleFactor() const;

private:
    CTaskMgr* i_mgrP;
};

// Runs the task manager's self-test from the main thread's timers.
class CT_TimerTest : public CT_Timer {
public:
    CT_TimerTest() : CT_Timer("timer test", 0.1) {}
    int operator()() override;
};

// A task of worker code that removes it itself through Delete().
class CTask {
public:
    CTask(const SuperString& name, unsigned long total, SuperString* verb);
    void UpdateVerbs(const SuperString& title, const SuperString& status);

    CPW_TaskRec* i_taskRecP = nullptr;
    CPW_ProgData i_progData;
};

// A task for the length of a scope: it is removed at scope end. Without a
// task manager, or while the application quits, it has no record and every
// call answers 0.
class ScTask_SelfContained {
public:
    ScTask_SelfContained(const SuperString& name, const SuperString& verb, unsigned long total);
    ScTask_SelfContained(const ScTask_SelfContained&) = delete;
    ScTask_SelfContained& operator=(const ScTask_SelfContained&) = delete;
    ~ScTask_SelfContained();

    // n > 0 sets written to n, 0 adds one; then an unforced update.
    int Inc(unsigned long n = 0);
    int set_indeterminate();
    void update_verbs(const SuperString& title, const SuperString& status);

    CPW_TaskRec* GetTaskRec() const { return i_taskRecP; }
    CPW_ProgData& GetProgData() { return i_progData; }

private:
    CPW_TaskRec* i_taskRecP = nullptr;
    CPW_ProgData i_progData;
};
