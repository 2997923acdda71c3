/*
 * Runs one playlist search, either on the calling worker thread or as a forked task. Start holds
 * the list's job and builds the task. The constructor picks the selection to narrow, the search
 * columns and the sort order. operator() narrows the selection through the SQL store or item by
 * item, and completion hands a copy-based result to the list's search manager. With a semaphore,
 * the constructor calls FirstWait, operator() signals when it ends and Start waits in between.
 * s_running counts every task object alive in the process.
 */
#include "library/CT_FilterSelection.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

// Raised in the constructor and lowered in the destructor, so stack, forked and in-place tasks all
// count while they exist.
std::atomic<int> s_running{0};

bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// Logs how long a scope took when it took long enough to notice.
class ScReportDuration {
public:
    explicit ScReportDuration(const SuperString& label) : i_label(label), i_start(Clock::now()) {}
    // Scopes shorter than 10 ms are not logged.
    ~ScReportDuration() {
        const double seconds = std::chrono::duration<double>(Clock::now() - i_start).count();
        if (seconds >= 0.01) Logf("%s: %.3f seconds\n", i_label.utf8_cstr(), seconds);
    }
    ScReportDuration(const ScReportDuration&) = delete;
    ScReportDuration& operator=(const ScReportDuration&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    SuperString i_label;
    Clock::time_point i_start;
};

class MT_NotifySearchTask : public CMainThreadProc {
public:
    MT_NotifySearchTask(CPlayList* list, const CSearchTerm& term, CPW_TaskRec* task)
        : CMainThreadProc("notify search task", true), i_listP(list), i_term(term), i_taskP(task) {}
    // Runs on the main thread; a list already going gets no notice.
    void operator()() override {
        if (!i_listP->IsGoing()) i_listP->GetSearchManager().notify_task(i_term, i_taskP);
    }

private:
    CPlayList* i_listP;
    CSearchTerm i_term;
    CPW_TaskRec* i_taskP;
};

// Keeps the master log switch as the constructor found it.
class ScKeepLogging {
public:
    // Whatever changes the enable switch between construction and destruction is undone when the
    // object leaves scope at the end of Start.
    ScKeepLogging() : i_onB(gApp && gApp->Logging(kLogType_Enable)) {}
    ~ScKeepLogging() {
        if (gApp) gApp->SetLogging(kLogType_Enable, i_onB);
    }
    ScKeepLogging(const ScKeepLogging&) = delete;
    ScKeepLogging& operator=(const ScKeepLogging&) = delete;

private:
    bool i_onB;
};

} // namespace

CT_FilterSelection::CT_FilterSelection(SDB_Selection& target, const CSearchTerm& term, bool guiRelated, UInt32 key,
                                       CSemaphore* semaphore, ScPlayListJob job)
    : i_job(std::move(job)),
      i_plP(target.GetPlayList()),
      i_summary(*target.GetPlayList()),
      i_snapshot(nullptr),
      i_targetP(&target),
      i_semP(semaphore),
      i_term(term),
      i_columnTerm(term),
      i_gui_relatedB(guiRelated) {
    ++s_running;
    i_plID = i_plP->GetID();
    // Built on a worker means in place: operator() then sends no task notices.
    i_inPlaceB = IsPreemptiveThread();
    // With a semaphore the caller's own selection is narrowed. FirstWait comes before any work, so
    // Start's later wait ends only with operator()'s signal.
    if (i_semP) {
        i_semP->FirstWait();
    } else {
        // The caller's selection stays as it is: the search narrows a copy.
        i_snapshot = target;
        i_targetP = &i_snapshot;
    }
    // GetSearchColumns fills i_columns and may rewrite i_columnTerm's text, which is why the
    // untouched term is kept apart for notices and completion.
    i_plP->GetSearchManager().GetSearchColumns(i_columnTerm, i_gui_relatedB, i_columns);
    // A tracks-view search keeps the list's order; any other sorts by key alone.
    if (i_gui_relatedB)
        i_sortSpec = i_plP->GetSortSpec();
    else
        i_sortSpec.Init(key, true);
}

CT_FilterSelection::~CT_FilterSelection() {
    --s_running;
}

int CT_FilterSelection::Running() {
    return s_running.load();
}

void CT_FilterSelection::Start(SDB_Selection& target, const CSearchTerm& term, bool guiRelated, UInt32 key,
                               CSemaphore* semaphore) {
    // Nothing runs when the selection has no list or the job cannot be held.
    if (!target.GetPlayList()) return;
    ScPlayListJob job(target.GetPlayList());
    if (!job.Held()) return;
    if (IsPreemptiveThread()) {
        // On a worker the task is a stack object run synchronously, and completion is never
        // called.
        CT_FilterSelection task(target, term, guiRelated, key, semaphore, std::move(job));
        SS_ASSERT(!task.i_gui_relatedB);
        task(0);
        return;
    }
    AssertMainThread_PleaseCrash();
    ScKeepLogging keepLogging;
    auto* task = new CT_FilterSelection(target, term, guiRelated, key, semaphore, std::move(job));
    // call returns 0 when no thread is available; the search then runs here, completion follows
    // and the task is deleted at once.
    if (task->call("filter selection") == 0) {
        // No thread to be had: the search runs here.
        const int status = (*task)(0);
        task->completion(status);
        delete task;
        return;
    }
    // kWait_PumpAll keeps the main thread pumping events until operator() signals.
    if (semaphore) semaphore->wait(kWait_PumpAll);
}

void CT_FilterSelection::NotifyTask(CPW_TaskRec* task) {
    // No notice is sent at shutdown or once the list is going; exceptions from the synchronous
    // main-thread call are swallowed so they cannot escape the search.
    if (Quitting() || i_plP->IsGoing()) return;
    Logf("About to %s task for <%s>(%ld)\n", task ? "SET" : "CLEAR", i_term.i_text.utf8_cstr(), i_term.i_id);
    try {
        MT_NotifySearchTask proc(i_plP, i_term, task);
        proc.call(kCMT_Sync);
    } catch (...) {
    }
}

int CT_FilterSelection::operator()(int status) {
    {
        // The sprintf mutex keeps the header lines of concurrent searches from interleaving in the
        // log.
        ScMutex lock(GetSprintfMutex());
        Logf("- START filter <%s> for: <%s>\n", i_plP->GetLogStr().utf8_cstr(), i_columnTerm.i_text.utf8_cstr());
        Log("------");
        for (UInt32 key : i_columns) Log(CData::GetTraits(key)->GetTitle().utf8_cstr());
        Log("------");
    }
    // A nonzero incoming status skips the search but still closes the summary, signals the
    // semaphore and returns that status.
    if (status == 0) {
        if (i_gui_relatedB) i_summary.PLS_Start();
        if (!Quitting()) {
            SDB_Selection::ScWriteableItemVec write(*i_targetP, false);
            SDB_ItemVec& ids = write.GetItemVec();
            status = CallMapped([&] {
                SVDatabase* sql = SVDatabase::Get();
                const bool songList = i_plP->IsSongList();
                FilterData job(i_plP, i_sortSpec, i_columns, i_columnTerm.i_text, true);
                job.i_summaryP = &i_summary;
                ScReportDuration duration(i_columnTerm.i_text);
                // Only a forked or in-main task is announced; ScWithdraw then clears the notice on
                // every return from the lambda, error returns included.
                const bool announce = !i_inPlaceB;
                if (announce) {
                    if (!job.i_taskRecP && gApp && gApp->GetTaskMgr())
                        AssertAlert("i_taskRecP", __FILE__, __LINE__, true);
                    NotifyTask(job.i_taskRecP);
                }
                struct ScWithdraw {
                    CT_FilterSelection* self;
                    bool on;
                    ~ScWithdraw() {
                        if (on) self->NotifyTask(nullptr);
                    }
                } withdraw{this, announce};
                // A song list with an SQL store is replaced wholesale by the store's hits; summary
                // blocks are collected only for the tracks view.
                if (sql && songList) {
                    std::vector<SummaryBlock> blocks;
                    std::vector<uint64_t> found;
                    ids.clear();
                    const int err = sql->Search(job, found, i_gui_relatedB ? &blocks : nullptr);
                    ids.assign(found.begin(), found.end());
                    if (i_gui_relatedB) i_summary.PLS_SummarizeBlock(blocks, true);
                    return err;
                }
                // Any other list keeps, in order, the ids for which job returns false.
                ids.erase(std::remove_if(ids.begin(), ids.end(), [&](uint64_t id) { return job(id); }), ids.end());
                // A list that went away during the scan yields kPlayList_Gone and stores no
                // result; otherwise the survivors become the list's stored search result.
                if (i_plP->IsGoing()) return kPlayList_Gone;
                SVDatabase::SetSearchResult(i_plP->GetID(), &job, std::vector<uint64_t>(ids.begin(), ids.end()));
                return 0;
            });
            // An error leaves an empty selection rather than a partial one.
            if (status != 0) ids.clear();
        }
    }
    // Tracks-view search: the summary closes with the hit count, and the list's shown selection is
    // narrowed to the hits.
    if (i_gui_relatedB && !Quitting() && !i_plP->IsGoing()) {
        i_summary.PLS_End(i_targetP->size());
        CPlayList::ScWriteableSelection shown(i_plP);
        shown.GetSelection().Intersect(*i_targetP);
    }
    // Signalled only after the selection is final, so a waiting caller sees the whole result.
    if (i_semP) i_semP->signal();
    Logf("- END filter <%s> for: <%s>\n", i_plP->GetLogStr().utf8_cstr(), i_columnTerm.i_text.utf8_cstr());
    return status;
}

int CT_FilterSelection::completion(int status) {
    // With a semaphore the caller already holds its result, so nothing is handed on.
    if (i_semP) return status;
    // A list deleted meanwhile hears nothing.
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(i_plID) : nullptr;
    // Looking the list up again by ID catches a list deleted meanwhile, even if another list now
    // sits at the same address.
    if (list != i_plP || i_plP->IsGoing()) return status;
    CSearchManager& manager = i_plP->GetSearchManager();
    if (i_gui_relatedB) manager.SetSearchSummary(i_columnTerm, i_summary);
    // i_snapshot carries the narrowed copy to the manager.
    manager.completion(status, i_term, i_snapshot);
    return status;
}
