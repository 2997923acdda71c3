/*
 * Keeps the list of progress tasks shown in the activity view and the rows that draw them. AddTask
 * lists a record at once and sends kCPW_Init to the main thread. RemoveTask sends kCPW_Dispose,
 * and CB_FromMainThread then erases and deletes the record there, so rows are made and records
 * freed only on the main thread. Working code reports through MT_UpdateData, which drops updates
 * closer together than 1/30 s and returns the record's status, so a stop click or AbortAll reaches
 * the work. A CT_TasksTimer refreshes the rows every 1/30 s. The clock, the abort wait, the view
 * finder and the test delay are atomics that tests can replace.
 */
#include "threads/CTaskMgr.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/QTaskItem.h"
#include "threads/QtActivityView.h"

namespace {

// 1/30 s as a 32-bit float: an update is accepted only after more than that.
constexpr float kUpdateInterval = 1.0f / 30.0f;

// A row's layout, in units from the row's top left: the icon at the left, the
// stop button at the right, between them the title, the bar and the status.
constexpr int kRowInset = 8;
constexpr int kIconSize = 32;
constexpr int kIconTop = 10;
constexpr int kStopSize = 16;
constexpr int kStopTop = 18;
// The text starts at 8 + 32 + 8 = 48 and ends 16 + 16 = 32 before the right edge; on a 300-wide
// row it spans 48 to 268.
constexpr int kTextLeft = kRowInset + kIconSize + kRowInset;
constexpr int kTextRightInset = kStopSize + 2 * kRowInset;
constexpr int kVerb1Top = 4;
constexpr int kBarTop = 20;
constexpr int kBarHeight = 12;
constexpr int kVerb2Top = 34;
constexpr int kVerbHeight = 14;

double SteadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An atomic function pointer, so a test can swap the clock while workers call Now();
// SetClock(nullptr) restores SteadyNow.
std::atomic<CTaskMgr::Clock> s_clock{&SteadyNow};
// A task whose owner never removes it must not hold shutdown for ever.
std::atomic<double> s_abortWaitLimit{10.0};

CMutexT_IncDec<long>& TaskIDCounter() {
    // One counter shared by every record, created on first use.
    static CMutexT_IncDec<long> s_counter(0);
    return s_counter;
}

// Work of a task record that must happen on the main thread.
class CPW_MainThreadProc : public CMainThreadProc {
public:
    CPW_MainThreadProc(CPW_ProcType kind, uint32_t taskID)
        : CMainThreadProc("CPW_MainThreadProc", false), i_update{kind, taskID} {}
    void operator()() override {
        // The update may run after shutdown has begun; without gApp or a manager it is dropped.
        if (!gApp) return;
        if (CTaskMgr* mgr = CTaskMgr::Get()) mgr->CB_FromMainThread(&i_update);
    }

private:
    CPW_TaskUpdateRec i_update;
};

// Asynchronous: the record is looked up by ID when the main thread gets to it, so an ID that is
// already gone is ignored.
void SendUpdate(CPW_ProcType kind, uint32_t taskID) {
    (new CPW_MainThreadProc(kind, taskID))->call(kCMT_Async);
}

std::atomic<QtActivityView::Finder> s_viewFinder{nullptr};

// Rows for records made while an activity view is on screen.
QTaskItem* MakeRow(CPW_TaskRec* task) {
    // With no finder set there is no view, and the record gets no row.
    QtActivityView* view = QtActivityView::Get();
    return view ? view->AddTask(task) : nullptr;
}

} // namespace

QtActivityView* QtActivityView::Get() {
    Finder finder = s_viewFinder.load();
    return finder ? finder() : nullptr;
}

QtActivityView::Finder QtActivityView::SetFinder(Finder finder) {
    return s_viewFinder.exchange(finder);
}

void QTaskItem::stopClicked() {
    CTaskMgr* mgr = CTaskMgr::Get();
    // The lookup goes by the row's task ID under the list lock, so a row whose record is already
    // disposed finds nothing.
    CPW_TaskRec* recP = mgr ? mgr->GetTaskRec(this) : nullptr;
    SS_ASSERT(recP);
    if (recP) recP->DoClick();
}

// ---------------------------------------------------------------------------
// Progress holder

void CPW_CProgData::Set(const CPW_ProgData& data) {
    // The whole struct is copied under the lock, so a reader never sees written, read and size
    // from different updates.
    ScMutex lock(this);
    i_data = data;
}

CPW_ProgData CPW_CProgData::Get() {
    ScMutex lock(this);
    return i_data;
}

// ---------------------------------------------------------------------------
// CPW_TaskRec

CPW_TaskRec::CPW_TaskRec(CFStringRef name, CFStringRef verb) : i_lastUpdateT(CTaskMgr::Now()) {
    {
        ScMutex lock(i_texts);
        if (name) i_texts.i_title = SuperString(name).Recover();
        if (verb) i_texts.i_status = SuperString(verb).Recover();
    }
    const long id = TaskIDCounter().increment();
    // A broken counter gives the record ID 0.
    i_taskID = TaskIDCounter().IsBroken() ? 0 : uint32_t(id);
    LogLine("CPW_TaskRec START");
}

CPW_TaskRec::~CPW_TaskRec() {
    LogLine("CPW_TaskRec END");
    // A record must be freed through kCPW_Dispose, which sets i_eraseB, and on the main thread.
    if (!i_eraseB) AssertAlert("i_eraseB == true", __FILE__, __LINE__);
    if (!IsMainThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
    delete i_rowP;
    i_rowP = nullptr;
}

void CPW_TaskRec::LogLine(const char* label) {
    const SuperString title = GetTitle();
    // Song-meta loads and local files come in floods; they stay out of the log.
    if (title.StartsWith("Sonvi: Get Song Meta") || title.StartsWith("file://")) return;
    const SuperString status = GetStatusLine();
    Logf("%s: <%s>, <%s>\n", label, title.utf8_cstr(), status.utf8_cstr());
}

int CPW_TaskRec::MT_UpdateData(CPW_ProgData* data, bool force) {
    // A non-zero status, from a stop click or an abort, is returned before the throttle, so the
    // work sees it on every call.
    const int status = i_status.Get();
    if (status != 0) return status;
    const double now = CTaskMgr::Now();
    // With the last update at 10.000, a call at 10.020 (0.020 ≤ 0.0333) stores nothing and returns
    // 0; a call at 10.040 stores and moves i_lastUpdateT on. force skips the check.
    if (!force && !(float(now - i_lastUpdateT) > kUpdateInterval)) return 0;
    if (data) i_progress.Set(*data);
    i_lastUpdateT = now;
    // Read again because the status may have changed since the first read.
    return i_status.Get();
}

void CPW_TaskRec::UpdateVerbs(CFStringRef title, CFStringRef status) {
    if (!title && !status) return;
    // Recovered outside the lock: no other lock is taken while it is held.
    SuperString newTitle, newStatus;
    if (title) newTitle = SuperString(title).Recover();
    if (status) newStatus = SuperString(status).Recover();
    ScMutex lock(i_texts);
    if (title) i_texts.i_title = newTitle;
    if (status) i_texts.i_status = newStatus;
}

SuperString CPW_TaskRec::GetTitle() {
    ScMutex lock(i_texts);
    return i_texts.i_title;
}

SuperString CPW_TaskRec::GetStatusLine() {
    ScMutex lock(i_texts);
    return i_texts.i_status;
}

void CPW_TaskRec::Delete() {
    // Only queues disposal; the record lives until the main thread handles kCPW_Dispose.
    CTaskMgr::RemoveTask(this);
}

void CPW_TaskRec::DoClick() {
    // Only sets the status; the work notices it at its next MT_UpdateData.
    i_status.Set(kTask_Stopped);
}

void CPW_TaskRec::RemoveActivity() {
    if (!IsMainThread()) {
        AssertAlert("IsMainThread()", __FILE__, __LINE__);
        return;
    }
    delete i_rowP;
    i_rowP = nullptr;
}

void CPW_TaskRec::Init() {
    // A row is made only while a view is showing; without one i_rowP stays null, and Invalidate
    // and RemoveActivity do nothing.
    if (!i_rowP) i_rowP = MakeRow(this);
}

void CPW_TaskRec::Invalidate() {
    if (i_rowP) i_rowP->InvalView();
}

void CPW_TaskRec::UpdateProgressBarSize() {
    // Set once anything has been written and never cleared here.
    if (i_rowP && GetProgData().written != 0) i_barSizedB = true;
}

namespace {

Rect RowPart(int top, int left, int height, int right) {
    // std::max keeps right at or past left, so a row narrower than its insets gives an empty rect
    // rather than a negative width.
    return Rect{SInt16(top), SInt16(left), SInt16(top + height), SInt16(std::max(left, right))};
}

// The part of the bar that value fills against size; empty for no size.
Rect BarFill(Rect bar, UInt64 value, UInt64 size) {
    const long long width = bar.right - bar.left;
    // With a bar from 48 to 268 (width 220), value 250 and size 1000, the fill is 55 and runs 48
    // to 103. The value is clamped to size so the fill never passes the bar's end, and size 0
    // gives an empty fill.
    const long long filled = size == 0 ? 0 : width * (long long)std::min(value, size) / (long long)size;
    bar.right = SInt16(bar.left + filled);
    return bar;
}

} // namespace

Rect CPW_TaskRec::GetTaskRect(CPW_TaskRectType part) {
    // Rows stack by i_rowIndex and i_rowWidth, which UpdateAllProgressBarSizes sets; row 2 starts
    // at 2 * kTaskRowHeight.
    const int top = i_rowIndex * kTaskRowHeight;
    const int width = i_rowWidth;
    const int textRight = width - kTextRightInset;
    const Rect bar = RowPart(top + kBarTop, kTextLeft, kBarHeight, textRight);
    switch (part) {
    case kCPW_Rect_Row:
        return RowPart(top, 0, kTaskRowHeight - 1, width);
    case kCPW_Rect_Verb1:
        return RowPart(top + kVerb1Top, kTextLeft, kVerbHeight, textRight);
    case kCPW_Rect_Verb2:
        return RowPart(top + kVerb2Top, kTextLeft, kVerbHeight, textRight);
    case kCPW_Rect_ProgressBar:
        return bar;
    case kCPW_Rect_Icon:
        return RowPart(top + kIconTop, kRowInset, kIconSize, kRowInset + kIconSize);
    case kCPW_Rect_StopButton:
        return RowPart(top + kStopTop, width - kRowInset - kStopSize, kStopSize, width - kRowInset);
    case kCPW_Rect_BarWritten:
    case kCPW_Rect_BarRead: {
        const CPW_ProgData prog = GetProgData();
        return BarFill(bar, part == kCPW_Rect_BarWritten ? prog.written : prog.read, prog.size);
    }
    }
    // An unknown part gives an empty rect at the row's top left.
    return RowPart(top, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// The task list

CPW_TaskListMutex::CPW_TaskListMutex() {
    i_abortSem.FirstWait();
}

CPW_TaskListMutex::~CPW_TaskListMutex() {
    // Records still listed may yet be used by their owners: they are left
    // alone rather than freed under them.
    if (!i_list.empty())
        Logf("There were %d unfinised tasks when quitting, did we loose track of an object?\n",
             int(i_list.size()));
}

void CPW_TaskListMutex::push_back(CPW_TaskRec* task) {
    ScMutex lock(this);
    if (IsBroken()) return;
    i_list.push_back(task);
}

void CPW_TaskListMutex::erase(iterator& it) {
    ScMutex lock(this);
    if (IsBroken()) return;
    it = i_list.erase(it);
    // While AbortAll waits, removing the last record wakes it.
    if (i_abortingB && i_list.empty()) i_abortSem.signal();
}

bool CPW_TaskListMutex::GetIterator(unsigned taskID, const SuperString&, CPW_ProcType, iterator* it) {
    ScMutex lock(this);
    if (IsBroken()) return false;
    // Linear search by ID; the first match wins.
    for (auto i = i_list.begin(); i != i_list.end(); ++i)
        if ((*i)->i_taskID == taskID) {
            if (it) *it = i;
            return true;
        }
    return false;
}

CPW_TaskRec* CPW_TaskListMutex::GetTaskRec(QTaskItem* ctrlRef) {
    if (!ctrlRef) {
        AssertAlert("ctrlRef", __FILE__, __LINE__);
        return nullptr;
    }
    // The recursive lock is held across GetIterator so the iterator still points into the list
    // when it is read.
    ScMutex lock(this);
    iterator it;
    if (!GetIterator(ctrlRef->GetTaskID(), SuperString(), kCPW_Event, &it)) return nullptr;
    return *it;
}

void CPW_TaskListMutex::AbortAll() {
    // Marks every listed record kTask_Aborted and waits up to the limit for their owners to remove
    // them.
    ScMutex lock(this);
    if (IsBroken()) return;
    if (!i_list.empty()) {
        Log("Signalling tasks to abort");
        i_abortingB = true;
        i_abortSem.FirstWait();
        for (CPW_TaskRec* task : i_list) task->SetStatus(kTask_Aborted);
    }
    // Nothing is listed and no abort is under way, so there is nothing to wait for.
    if (!i_abortingB) return;
    Log("Waiting for tasks to abort");
    const double limit = s_abortWaitLimit.load();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (IsPreemptiveThread()) {
        // The removals are applied on the main thread under this lock: a
        // worker must let go of it while it waits.
        const short held = GetCount();
        // The lock is fully released and, after the wait, re-entered the same number of times; a
        // count of 2 is given up twice and taken twice.
        for (short i = 0; i < held; ++i) exit();
        while (elapsed() < limit) {
            if (i_abortSem.timed_wait(10000) == 0) break;
            // The list is also checked directly, so a removal the semaphore did not report still
            // ends the wait.
            ScMutex check(this);
            if (i_list.empty()) break;
        }
        for (short i = 0; i < held; ++i) enter();
    } else {
        // The recursive lock lets the removals through while events run.
        while (!i_list.empty() && elapsed() < limit) {
            // During startup events are not pumped, only slept through.
            if (gApp && gApp->IsStartup())
                MPDelay(0.01);
            else
                IdleDuration(0.01f, kWait_HandleEvents);
        }
    }
    if (!i_list.empty()) Logf("Gave up waiting for %d tasks to abort\n", int(i_list.size()));
    // Cleared even after giving up, so later erases no longer signal.
    i_abortingB = false;
}

int CPW_TaskListMutex::CB_FromMainThread(CPW_TaskUpdateRec* update) {
    if (!update) return 0;
    ScMutex lock(this);
    iterator it;
    if (!GetIterator(update->i_taskID, SuperString(), update->i_kind, &it)) return 0;
    CPW_TaskRec* task = *it;
    switch (update->i_kind) {
    case kCPW_Init:
        task->Init();
        break;
    case kCPW_Inval:
        task->Invalidate();
        break;
    case kCPW_Dispose:
        // i_eraseB is set so the destructor's check holds. The owner hears of it before the record
        // goes, and the record is unlisted before delete, so the list never holds freed memory.
        task->i_eraseB = true;
        if (CPW_TaskOwner* owner = task->GetOwnerPlaylist()) owner->notify_taskrec_deleting(task);
        erase(it);
        delete task;
        break;
    default:
        break;
    }
    return 0;
}

size_t CPW_TaskListMutex::size() {
    ScMutex lock(this);
    return IsBroken() ? 0 : i_list.size();
}

bool CPW_TaskListMutex::GetIndProgData(size_t index, CPW_ProgData* out) {
    ScMutex lock(this);
    if (IsBroken() || index >= i_list.size()) return false;
    if (out) *out = i_list[index]->GetProgData();
    return true;
}

bool CPW_TaskListMutex::HandleEvent(int, QTaskItem* row, Point) {
    GetTaskRec(row);
    return true;
}

CPW_TaskRec* CPW_TaskListMutex::GetInd(size_t index) {
    ScMutex lock(this);
    if (IsBroken() || index >= i_list.size()) return nullptr;
    return i_list[index];
}

void CPW_TaskListMutex::RefreshRows() {
    ScMutex lock(this);
    if (IsBroken() || i_list.empty()) return;
    for (CPW_TaskRec* task : i_list)
        if (QTaskItem* row = task->GetRow()) row->Update(task);
}

// ---------------------------------------------------------------------------
// The refresh timer

CT_TasksTimer::CT_TasksTimer(CTaskMgr* mgr)
    : CT_Timer("CT_TasksTimer", double(1.0f / 30.0f)), i_taskMgrP(mgr) {}

CT_TasksTimer::~CT_TasksTimer() {
    // Clearing the manager's pointer keeps KillTimer from touching a freed timer.
    if (i_taskMgrP) i_taskMgrP->i_timerP = nullptr;
}

int CT_TasksTimer::operator()() {
    // KillTimer clears i_taskMgrP, so a tick after the manager is gone does nothing.
    if (i_taskMgrP) i_taskMgrP->RefreshRows();
    return 0;
}

// ---------------------------------------------------------------------------
// CTaskMgr

void CTaskMgr::SetClock(Clock clock) {
    s_clock.store(clock ? clock : &SteadyNow);
}

double CTaskMgr::Now() {
    return s_clock.load()();
}

void CTaskMgr::SetAbortWaitLimit(double seconds) {
    // A negative limit falls back to 10 s; 0 means the abort does not wait.
    s_abortWaitLimit.store(seconds < 0 ? 10.0 : seconds);
}

CTaskMgr* CTaskMgr::Get() {
    return gApp ? gApp->GetTaskMgr() : nullptr;
}

void CTaskMgr::PreAllocate() {
    SS_ASSERT(gApp);
    // A second call keeps the existing manager.
    if (!gApp || gApp->i_taskMgrP) return;
    gApp->i_taskMgrP = new CTaskMgr;
}

void CTaskMgr::PostDispose() {
    if (!gApp || !gApp->i_taskMgrP) return;
    // The manager stays reachable while its destructor waits for the
    // removals still on their way.
    delete gApp->i_taskMgrP;
    gApp->i_taskMgrP = nullptr;
}

CTaskMgr::CTaskMgr() {
    auto* timer = new CT_TasksTimer(this);
    i_timerP = timer;
    // Deleting the timer runs ~CT_TasksTimer, which clears i_timerP, so KillTimer later finds
    // nothing.
    if (timer->call() == 0) delete timer; // no thread system: rows refresh through Idle only
}

CTaskMgr::~CTaskMgr() {
    // The timer is detached first so no later tick reaches this manager.
    KillTimer();
    AbortAll();
}

void CTaskMgr::KillTimer() {
    if (!i_timerP) return;
    // The timer is deleted at its next tick, after this manager may be gone.
    i_timerP->i_taskMgrP = nullptr;
    i_timerP->Kill();
    i_timerP = nullptr;
}

CPW_TaskRec* CTaskMgr::AddTask(CFStringRef name, CFStringRef verb) {
    SuperString title;
    // Without a name no title is made, and the record is created with a null name.
    if (name) title = TransmogrifyTaskName(SuperString(name));
    auto* task = new CPW_TaskRec(name ? title.ref() : nullptr, verb);
    // Listed before kCPW_Init is sent, so the main thread finds it by ID.
    push_back(task);
    SendUpdate(kCPW_Init, task->GetTaskID());
    return task;
}

void CTaskMgr::RemoveTask(CPW_TaskRec* task) {
    // A null record is ignored.
    if (task) SendUpdate(kCPW_Dispose, task->GetTaskID());
}

void CTaskMgr::Idle() {
    RefreshRows();
}

int CTaskMgr::UpdateAllProgressBarSizes() {
    QtActivityView* view = QtActivityView::Get();
    // The view's row width, or the default when no view is showing.
    const int width = view ? view->GetRowWidth() : QtActivityView::kDefaultRowWidth;
    ScMutex lock(this);
    if (IsBroken() || i_list.empty()) return 0;
    int index = 0;
    for (CPW_TaskRec* task : i_list) {
        task->i_rowIndex = index++;
        task->i_rowWidth = width;
        task->UpdateProgressBarSize();
    }
    // n rows give n * kTaskRowHeight - 1: 3 rows end at 3 * kTaskRowHeight - 1, the bottom of the
    // last kCPW_Rect_Row. An empty list gives 0.
    return (index - 1) * kTaskRowHeight + kTaskRowHeight - 1;
}

// ---------------------------------------------------------------------------
// Scale and self-test

ScTaskScale::ScTaskScale() : i_mgrP(CTaskMgr::Get()) {
    // Only the outermost scope reads the scale; nested scopes reuse it and only count depth.
    if (!i_mgrP || i_mgrP->i_scaleDepth++ > 0) return;
    QtActivityView* view = QtActivityView::Get();
    i_mgrP->i_scale = view ? view->HiDPI_ScaleFactor() : 1.0f;
}

ScTaskScale::~ScTaskScale() {
    if (i_mgrP) --i_mgrP->i_scaleDepth;
}

float ScTaskScale::HiDPI_ScaleFactor() const {
    return i_mgrP ? i_mgrP->HiDPI_ScaleFactor() : 1.0f;
}

namespace {

void PumpingDelay(double seconds) {
    // The main thread pumps events so rows redraw during the test; other threads just sleep.
    if (IsMainThread())
        IdleDuration(float(seconds), kWait_HandleEvents);
    else
        MPDelay(seconds);
}

std::atomic<CTaskMgr::Delay> s_testDelay{&PumpingDelay};

} // namespace

void CTaskMgr::SetTestDelay(Delay delay) {
    s_testDelay.store(delay ? delay : &PumpingDelay);
}

void CTaskMgr::Test() {
    (new CT_TimerTest)->call();
}

int CT_TimerTest::operator()() {
    // The test pumps events while it waits; this timer must not fire in them.
    AvoidRecursiveTimer();
    CTaskMgr::CB_Test();
    // One run only: the timer then ends without an alert.
    return kTimer_StopQuietly;
}

void CTaskMgr::CB_Test() {
    const Delay delay = s_testDelay.load();
    ScTask_SelfContained task(SuperString("Test"), SuperString(), 0);
    // Without gApp there is no record and nothing to show.
    if (!task.GetTaskRec()) return;
    int count = 0;
    auto nextLine = [&] {
        SuperString line;
        line.ssprintf("Progress Bar %d", ++count);
        task.update_verbs(SuperString(), line);
    };
    // 5 s without a known total.
    for (int i = 0; i < 40; ++i) {
        nextLine();
        // A non-zero status, from a stop click or an abort, ends the test early; 40 × 0.125 s
        // gives the 5 s.
        if (task.set_indeterminate()) return;
        delay(0.125);
    }
    // 1000 steps; from the middle on the second count runs twice as fast.
    CPW_ProgData& prog = task.GetProgData();
    prog.size = 1000;
    for (UInt64 step = 1; step <= 1000; ++step) {
        prog.written = step;
        // Step 750 gives read 500, and step 1000 gives read 1000, equal to size, so both bars end
        // full.
        if (step > 500) prog.read = 2 * (step - 500);
        nextLine();
        if (task.GetTaskRec()->MT_UpdateData(&prog, step == 1 || step == 1000)) return;
        delay(0.005);
    }
    SuperString finishing;
    finishing.Set("Finishing up\xE2\x80\xA6", kCFStringEncodingUTF8);
    task.update_verbs(SuperString(), finishing);
    for (int i = 0; i < 40; ++i) {
        if (task.set_indeterminate()) return;
        delay(0.125);
    }
}

// ---------------------------------------------------------------------------
// Scope objects

CTask::CTask(const SuperString& name, unsigned long total, SuperString* verb) {
    CTaskMgr* taskMgrP = gApp ? gApp->GetTaskMgr() : nullptr;
    if (!taskMgrP) {
        AssertAlert("taskMgrP", __FILE__, __LINE__);
        return;
    }
    i_taskRecP = taskMgrP->AddTask(name.ref(), verb ? verb->ref() : nullptr);
    i_progData.size = total;
    // Forced, so the total shows at once.
    i_taskRecP->MT_UpdateData(&i_progData, true);
}

void CTask::UpdateVerbs(const SuperString& title, const SuperString& status) {
    if (!i_taskRecP) return;
    i_taskRecP->UpdateVerbs(title.empty() ? nullptr : title.ref(), status.empty() ? nullptr : status.ref());
}

ScTask_SelfContained::ScTask_SelfContained(const SuperString& name, const SuperString& verb,
                                           unsigned long total) {
    // Without gApp there is no record, and every member then returns 0 or does nothing.
    if (!gApp) return;
    i_taskRecP = gApp->NewTask(name.ref(), verb.ref());
    i_progData.size = total;
}

ScTask_SelfContained::~ScTask_SelfContained() {
    if (!i_taskRecP) return;
    // Unforced, so it is dropped when it comes within 1/30 s of the last update; disposal is
    // queued either way.
    i_taskRecP->MT_UpdateData(&i_progData, false);
    CTaskMgr::RemoveTask(i_taskRecP);
}

int ScTask_SelfContained::Inc(unsigned long n) {
    if (!i_taskRecP) return 0;
    // n > 0 sets written absolutely: Inc(40) gives 40, while Inc(0) twice from 5 gives 7.
    if (n > 0)
        i_progData.written = n;
    else
        i_progData.written += 1;
    return i_taskRecP->MT_UpdateData(&i_progData, false);
}

int ScTask_SelfContained::set_indeterminate() {
    if (!i_taskRecP) return 0;
    // Resets size, written and read to their defaults, so the bar fill is empty, and forces the
    // update through.
    i_progData = CPW_ProgData();
    return i_taskRecP->MT_UpdateData(&i_progData, true);
}

void ScTask_SelfContained::update_verbs(const SuperString& title, const SuperString& status) {
    if (!i_taskRecP) return;
    i_taskRecP->UpdateVerbs(title.empty() ? nullptr : title.ref(), status.empty() ? nullptr : status.ref());
}
