/*
 * Runs the searches of one playlist. Search aborts every record before it and puts a new record at
 * the front of the list, and exec starts that record. The library's filter then reports back
 * through notify_task, SetSearchSummary and completion(status, ...). A record's own completion
 * either leaves the list, when it was killed, or posts a copy to the main thread, which shows the
 * result rows, installs the record's summary and restores the selection, a revealed row or the
 * scroll position. The front record is the current search; unfinished older ones stay, killed,
 * until their tasks end. Any call that can reach erase from inside a guard must first lower the
 * recursion count.
 */
#include "playlists/CSearchManager.h"

#include <QString>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "storage/SVDatabase.h"
#include "stores/CMusicStore.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

// The store catalogue's list: searched by its store, not as one types.
constexpr SDB_SourceType kSourceDB_STORE_CATALOGUE = SDB_SourceType(30);

// Log text for the flags AbortTask reports.
const char* YesNo(bool b) {
    return b ? "yes" : "no";
}

// Formats a pointer for the log lines in the C library's %p form.
SuperString PointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return SuperString(text);
}

// The status a failure of the data browser is kept as.
int StatusOf(std::exception_ptr failure) {
    // Rethrows to sort the failure by type: an int or long that was thrown is the status itself,
    // and every other kind maps to a fixed negative status.
    try {
        std::rethrow_exception(failure);
    } catch (int status) {
        return status;
    } catch (long status) {
        return int(status);
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (const std::system_error&) {
        return -617;
    } catch (const std::exception&) {
        return -5361;
    } catch (...) {
        return -5361;
    }
}

// The showing of a completed search, run later on the main thread on a copy
// of its record: the list may change meanwhile.
class CMainThread_Search_Completion : public CMainThreadProc {
public:
    // The list and its ID are taken now, so that operator() can later check that the database
    // still holds this very list under that ID before touching it.
    explicit CMainThread_Search_Completion(const CSearchManager::CSearchRec& rec)
        : CMainThreadProc("CMainThread_Search_Completion", false), i_rec(rec), i_plP(&rec.i_mgrP->GetPlayList()),
          i_plID(i_plP->GetID()) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        // The copy is shown through completion(false); the copy constructor does not copy the
        // killed mark, so the copy starts unkilled.
        if (db && db->GetPlayList(i_plID) == i_plP && !i_plP->IsGoing()) {
            i_rec.completion(false);
            return;
        }
        // The list went meanwhile: nothing to show, and nothing of it may be
        // touched when the copy goes.
        i_rec.i_previousSel.i_plP = nullptr;
        i_rec.i_result.i_plP = nullptr;
        i_rec.i_summary.GetRotationOrder().i_plP = nullptr;
    }

private:
    // A copy, because the original record may be erased before this runs.
    CSearchManager::CSearchRec i_rec;
    CPlayList* i_plP;
    unsigned long i_plID;
};

} // namespace

// ---------------------------------------------------------------------------
// Terms

bool CSearchTerm::operator==(const CSearchTerm& other) const {
    // Only the left term's id decides: with an id, the ids must match; only a left id of -1
    // compares texts, so ("Abba", -1) equals ("ABBA", 7) but not the other way round.
    if (i_id != -1) return i_id == other.i_id;
    return QString::compare(i_text.q_str(), other.i_text.q_str(), Qt::CaseInsensitive) == 0;
}

// One counter for every thread; the lock makes each increment unique, so the ids go 1, 2, 3 and
// none repeats.
long CSearchTerm::NewID() {
    static std::mutex s_lock;
    static long s_last = 0;
    std::lock_guard<std::mutex> lock(s_lock);
    return ++s_last;
}

// ---------------------------------------------------------------------------
// The record list's guard

CCriticalRecList::CCriticalRecList(CSearchManager* manager, bool checkRecursion) : i_mgrP(manager) {
    // The lock is taken before the count, so while it is held only this thread's nested guards
    // raise the count; the getters such as GetCurSearchRec take i_listLock again while a guard
    // holds it.
    i_mgrP->i_listLock.enter();
    const long count = i_mgrP->i_recursion.increment();
    if (count != 1 && checkRecursion) {
        // Not allowed: the nested use is refused, and the program goes on.
        Logf("CSearchManager recursion not allowed: %ld\n", count);
        // A refused guard still holds the lock and its count, and the destructor undoes both; only
        // callers that check Refused() stop.
        i_refusedB = true;
    }
}

CCriticalRecList::~CCriticalRecList() {
    i_mgrP->i_recursion.decrement();
    i_mgrP->i_listLock.exit();
}

// ---------------------------------------------------------------------------
// Records

CSearchManager::CSearchRec::CSearchRec(CSearchManager* manager, const CSearchTerm& term, const SDB_Selection& previous,
                                       const PointS32& scroll)
    : i_summary(manager->GetPlayList()), i_mgrP(manager), i_searchTerm(term), i_previousSel(previous),
      i_result(&manager->GetPlayList()), i_scrollPos(scroll) {
    // The result is ordered like the list at creation; match, HaveSearchResults and
    // completion(status, ...) compare this key with the list's current sort key.
    CPlayList& pl = manager->GetPlayList();
    i_result.GetSortSpec().Init(pl.GetSortBy(), pl.GetSortAscending());
}

CSearchManager::CSearchRec::CSearchRec(const CSearchRec& other)
    : i_summary(other.i_summary), i_mgrP(other.i_mgrP), i_searchTerm(other.i_searchTerm),
      i_previousSel(other.i_previousSel), i_result(other.i_result), i_scrollPos(other.i_scrollPos) {}

CSearchManager::CSearchRec::~CSearchRec() {
    // A task that outlives its search must not report to the list later.
    if (CPW_TaskRec* task = i_taskRec.Get()) task->SetOwnerPlaylist(nullptr);
}

// An empty text clears the search: the list's SQL filter is removed (main thread only) and the
// whole song list becomes the result at once. A non-empty text empties the shown tracks and the
// list's selection, and its result arrives later through the manager's completion.
void CSearchManager::CSearchRec::exec() {
    CPlayList& pl = i_mgrP->GetPlayList();
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (i_searchTerm.i_text.empty()) {
        if (SVDatabase* sql = SVDatabase::Get(); sql && !IsPreemptiveThread()) sql->qt_remove_SearchFilter(pl.GetID());
    } else {
        if (i_mgrP->Showing() && ui) {
            try {
                ui->RemoveAllItems(kBW_Tracks);
            } catch (...) {
            }
            ui->RefreshControl(kBW_Info);
            ui->RefreshControl(kBW_Tracks);
        }
        pl.DeSelectAll();
    }
    // The store catalogue searches through its store and never completes here.
    if (pl.GetSourceType() == kSourceDB_STORE_CATALOGUE) {
        if (CMusicStore* store = pl.GetStore()) store->search(i_searchTerm.i_text);
        return;
    }
    // Cleared before the fetch, so searching() and HaveSearchResults treat the record as pending.
    i_completedB = false;
    SDB_Selection songList(&pl);
    // While this is set, HaveSearchResults answers false for this record.
    i_executingB = true;
    pl.GetSongListAsSelection(songList, true);
    i_executingB = false;
    if (i_searchTerm.i_text.empty()) {
        // Posting hands the showing of the full list to the main-thread queue.
        i_result = songList;
        i_summary.PLS_RestoreFullList();
        completion(true);
    }
}

// The killed mark is set under the task lock, which SetTaskRec and notify_taskrec_deleting also
// take, so an attach or detach running at the same moment sees one state. The task learns it was
// superseded and loses its activity; the record leaves the list only when its completion runs.
void CSearchManager::CSearchRec::AbortTask() {
    ScMutex lock(&i_taskRec);
    CPW_TaskRec* task = i_taskRec.Get();
    Logf("Aborting search for <%s>(%d), executing: %s, killed: %s, task: %s, completion: %s\n",
         i_searchTerm.i_text.utf8_cstr(), int(i_searchTerm.i_id), YesNo(i_executingB), YesNo(i_killed.Get()),
         PointerText(task).utf8_cstr(), YesNo(i_completedB));
    i_killed.Set(true);
    if (task) {
        task->SetStatus(kSearch_Superseded);
        task->RemoveActivity();
    }
}

void CSearchManager::CSearchRec::completion(bool post) {
    if (i_killed.Get()) {
        // Deletes this record.
        i_mgrP->erase(i_searchTerm);
        return;
    }
    i_completedB = true;
    // A copy is shown later on the main thread; this record stays in the list.
    if (post) {
        (new CMainThread_Search_Completion(*this))->call(kCMT_Post);
        return;
    }

    CPlayList& pl = i_mgrP->GetPlayList();
    ILibraryUi* ui = CSongDatabase::GetUi();
    int status = 0;
    // A failure while filling the tracks is logged and turned into a status. The summary is still
    // installed below, but the selection and scrolling are skipped.
    if (i_mgrP->Showing() && ui) {
        try {
            ui->RemoveAllItems(kBW_Tracks);
            ui->AddItems(kBW_Tracks, i_result.GetMainSortProperty(), i_result.GetItemVec());
        } catch (...) {
            status = StatusOf(std::current_exception());
            Logf("Showing the search for <%s> failed: %d\n", i_searchTerm.i_text.utf8_cstr(), status);
        }
    }
    // The playlist's summary becomes the search's, so the status line shows the totals of the
    // found rows.
    pl.GetSummary() = i_summary;
    if (ui) ui->RefreshControl(kBW_Info);
    if (status != 0) return;

    SDB_Selection previous = i_previousSel;
    // A track browser selects only the rows it shows; without one the
    // selection is narrowed to them here.
    if (!(i_mgrP->Showing() && ui && ui->HasDataBrowser(kBW_Tracks))) previous.Intersect(i_result);
    // wasEmpty is taken before the current item is added, so a selection made only of the held
    // current item reveals that item, not the first selected row.
    const bool wasEmpty = previous.empty();
    bool heldCurrent = false;
    CPlayListItem* current = pl.GetCurPliP();
    // With nothing to restore, the playing item stays selected if the list had it selected.
    if (wasEmpty && current && pl.GetSelection().IndexOf(current->GetPLI_ID()) != SDB_Index_NONE) {
        previous.Insert(current->GetPLI_ID());
        heldCurrent = true;
    }
    if (CSongDatabase* db = pl.GetDB()) {
        const size_t before = previous.size();
        // The database may drop rows it cannot select. When the count changes, update_sel stores
        // the new selection in the record found by term; for a shown copy, that is the manager's
        // own record.
        db->SetSelection(previous);
        previous = pl.GetSelection();
        if (previous.size() != before) i_mgrP->update_sel(i_searchTerm, previous);
    }
    if (!ui) return;
    // The first restored row is revealed when rows were restored, otherwise the held current item,
    // otherwise the scroll position saved when the search began.
    if (!wasEmpty && !previous.empty())
        ui->RevealItem(kBW_Tracks, static_cast<unsigned long>(previous.GetIndPLItemID(0)));
    else if (heldCurrent)
        ui->RevealItem(kBW_Tracks, current->GetPLI_ID());
    else
        ui->SetScrollPos(kBW_Tracks, i_scrollPos);
}

// A sortKey of CM_Key_NONE matches any order; any other key must be the result's own sort key.
bool CSearchManager::CSearchRec::match(const CSearchTerm& term, UInt32 sortKey) const {
    return term == i_searchTerm && (sortKey == CM_Key_NONE || sortKey == i_result.GetMainSortProperty());
}

// Idle means a completed result with no task attached.
bool CSearchManager::CSearchRec::IsIdle() {
    return !i_taskRec.Get() && i_completedB;
}

void CSearchManager::CSearchRec::SetTaskRec(CPW_TaskRec* task) {
    ScMutex lock(&i_taskRec);
    Logf("Changing task for searchRec <%s>(%d) from %s to %s\n", i_searchTerm.i_text.utf8_cstr(), int(i_searchTerm.i_id),
         PointerText(i_taskRec.Get()).utf8_cstr(), PointerText(task).utf8_cstr());
    // The owner link lets the task report to this list; ~CSearchRec and notify_taskrec_deleting
    // cut it again.
    if (task) task->SetOwnerPlaylist(&i_mgrP->GetPlayList());
    i_taskRec.Set(task);
}

// ---------------------------------------------------------------------------
// The manager

CSearchManager::CSearchManager(CPlayList& pl) : i_pl(pl) {}

// Each remaining task is marked superseded before its record goes, and ~CSearchRec then detaches
// it from the list.
CSearchManager::~CSearchManager() {
    ScMutex lock(&i_listLock);
    for (CSearchRec* rec : i_recList) {
        if (CPW_TaskRec* task = rec->GetTaskRec()) task->SetStatus(kSearch_Superseded);
        delete rec;
    }
    i_recList.clear();
}

// Results are drawn only while this playlist is the selected source.
bool CSearchManager::Showing() const {
    return i_pl.IsSelected();
}

bool CSearchManager::RealtimeSearch() const {
    return i_pl.GetSourceType() != kSourceDB_STORE_CATALOGUE;
}

// The front record is the newest, because insert pushes to the front.
CSearchManager::CSearchRec* CSearchManager::GetCurSearchRec(bool assertMain) {
    if (assertMain) AssertMainThread_PleaseCrash();
    ScMutex lock(&i_listLock);
    return i_recList.empty() ? nullptr : i_recList.front();
}

size_t CSearchManager::size() const {
    ScMutex lock(&i_listLock);
    return i_recList.size();
}

bool CSearchManager::searching() const {
    ScMutex lock(&i_listLock);
    // Searching means the newest record has no result yet.
    return !i_recList.empty() && !i_recList.front()->i_completedB;
}

CSearchTerm CSearchManager::GetSearchTerm() const {
    ScMutex lock(&i_listLock);
    return i_recList.empty() ? CSearchTerm() : i_recList.front()->i_searchTerm;
}

CSearchManager::RecList::iterator CSearchManager::find(const CSearchTerm& term) {
    // Null entries are skipped, and the first match wins; with an id of -1 that is the first
    // record whose text matches in any case.
    return std::find_if(i_recList.begin(), i_recList.end(),
                        [&term](CSearchRec* rec) { return rec && term == rec->i_searchTerm; });
}

// Takes no lock of its own; callers hold a CCriticalRecList.
void CSearchManager::insert(CSearchRec* rec) {
    i_recList.push_front(rec);
}

void CSearchManager::erase(const CSearchTerm& term) {
    // This guard is checked, so an erase from inside another guard is refused and the record
    // stays; callers lower the count before calling in.
    CCriticalRecList critical(this, true);
    if (critical.Refused()) return;
    auto it = find(term);
    if (it == i_recList.end()) {
        AssertAlert("it != i_recList.end()", __FILE__, __LINE__);
        return;
    }
    CSearchRec* rec = *it;
    i_recList.erase(it);
    delete rec;
}

bool CSearchManager::TermWouldInvokeNewSearch(const CSearchTerm& term) {
    CCriticalRecList critical(this, false);
    CSearchRec* cur = GetCurSearchRec(true);
    // There is a new search when there is no current record or the term differs from its term.
    return !cur || !(term == cur->i_searchTerm);
}

void CSearchManager::Search(const CSearchTerm& term, bool keepScroll) {
    AssertMainThread_PleaseCrash();
    CCriticalRecList critical(this, false);
    ILibraryUi* ui = CSongDatabase::GetUi();

    // No search starts while the list sorts; if the user typed something else, the box is put back
    // to the current term with a beep.
    if (i_pl.IsSorting(CM_Key_NONE)) {
        const SuperString current = GetSearchTerm().i_text;
        if (ui && ui->GetSearchBoxText().q_str() != current.q_str()) {
            ui->Beep();
            ui->SetSearchBoxText(current);
        }
        return;
    }

    SDB_Selection sel(&i_pl);
    CSearchRec* made = nullptr;
    if (CSearchRec* cur = GetCurSearchRec(true)) {
        Log("About to abort search: current");
        // hadTask is read before AbortTask runs, because AbortTask leaves the task attached.
        const bool hadTask = cur->GetTaskRec() != nullptr;
        cur->AbortTask();
        // A finished current record is killed and so erased at once by its completion; its saved
        // selection is carried over only if it had a task.
        if (cur->i_completedB) {
            if (hadTask) sel = cur->GetPreviousSel();
            // erase's checked guard refuses any count above 1, so the count is lowered for this
            // call and ScIncDec raises it again at the end of the block.
            i_recursion.decrement();
            ScIncDec again(i_recursion, true);
            cur->completion(true);
        } else {
            // It stays, killed, until its task ends; the new search carries
            // on from where it began.
            made = new CSearchRec(*cur);
            made->i_searchTerm = term;
        }
    }
    if (!made) {
        PointS32 scroll{0, 0};
        // The scroll position is kept for keepScroll or a cleared search, read from the tracks
        // browser; a failed read gives the top.
        if ((keepScroll || term.i_text.empty()) && Showing() && ui)
            if (!ui->GetScrollPos(kBW_Tracks, &scroll)) scroll = PointS32{0, 0};
        // A carried-over selection wins; otherwise the list's current selection is saved, to
        // restore after the search.
        if (sel.empty()) sel = i_pl.GetSelection();
        made = new CSearchRec(this, term, sel, scroll);
    }
    if (!i_recList.empty()) {
        Logf("about to abort searches: %d\n", int(i_recList.size()));
        // Every older record is aborted, including one kept unfinished above; made is not in the
        // list yet, so it stays live.
        for (CSearchRec* rec : i_recList) rec->AbortTask();
    }
    {
        // A second, unchecked guard around the insert; the count goes to 2 and back to 1.
        CCriticalRecList inner(this, false);
        insert(made);
    }
    // exec runs with the record already at the front, where GetCurSearchRec and find reach it.
    made->exec();
}

bool CSearchManager::HaveSearchResults(const CSearchTerm& term, SDB_Selection& songList) {
    // Workers never get a result.
    if (IsPreemptiveThread()) return false;
    CCriticalRecList critical(this, false);
    CSearchRec* cur = GetCurSearchRec(true);
    if (!cur) return false;
    // An unordered selection has no order to compare.
    if (songList.GetMainSortProperty() != CM_Key_NONE && i_pl.GetSortBy() != songList.GetMainSortProperty())
        AssertAlert("i_pl.GetSortBy() == songList.i_sortSpec.GetMainSortProperty()", __FILE__, __LINE__);
    const UInt32 key = i_pl.GetSortBy();
    // A result sorted by a key other than the list's no longer fits.
    if (key != CM_Key_NONE && key != cur->i_result.GetMainSortProperty()) return false;
    if (!(term == cur->i_searchTerm)) return false;
    // A completed record gives its result. While it is fetching there is no answer. Otherwise the
    // search is pending, and the caller gets an empty list with true.
    if (cur->i_completedB) {
        songList = cur->i_result;
        return true;
    }
    if (cur->i_executingB) return false;
    songList.clear();
    return true;
}

void CSearchManager::GetSearchColumns(CSearchTerm& term, bool forView, std::vector<UInt32>& out) {
    // During start-up no columns are given, and out stays as passed.
    if (gApp && gApp->IsStartup()) return;
    if (CSongDatabase* db = i_pl.GetDB()) db->GetSearchColumns(term, forView, out);
}

void CSearchManager::SetSearchSummary(const CSearchTerm& term, const CPlaylistSummary& summary) {
    CCriticalRecList critical(this, false);
    auto it = find(term);
    // A summary for a term that is no longer listed is dropped.
    if (it != i_recList.end()) (*it)->i_summary = summary;
}

void CSearchManager::update_sel(const CSearchTerm& term, const SDB_Selection& sel) {
    CCriticalRecList critical(this, false);
    auto it = find(term);
    if (it != i_recList.end()) (*it)->SetPreviousSel(sel);
}

void CSearchManager::completion(int status, const CSearchTerm& term, SDB_Selection& result) {
    AssertMainThread_PleaseCrash();
    CCriticalRecList critical(this, false);
    CSearchRec* cur = GetCurSearchRec(true);
    if (!cur) {
        AssertAlert("searchRecP", __FILE__, __LINE__);
        return;
    }
    const UInt32 key = i_pl.GetSortBy();
    CSearchRec* rec = nullptr;
    // The result is stored only in the current record, when its term and sort key match. An older
    // record found by term keeps its old result and is normally killed, so its completion only
    // erases it.
    if ((key == CM_Key_NONE || key == cur->i_result.GetMainSortProperty()) && term == cur->i_searchTerm) {
        cur->i_result = result;
        rec = cur;
    } else {
        auto it = find(term);
        if (it == i_recList.end()) {
            AssertAlert("it != i_recList.end()", __FILE__, __LINE__);
        } else if (!*it) {
            AssertAlert("searchRecP", __FILE__, __LINE__);
        } else {
            rec = *it;
        }
    }
    if (rec) {
        // A failing status other than superseded aborts the record, so its completion erases it
        // instead of showing it.
        if (status != 0 && status != kSearch_Superseded) {
            Log("About to abort search: user hit stop sign");
            rec->AbortTask();
        }
        i_recursion.decrement();
        ScIncDec again(i_recursion, true);
        rec->completion(true);
        // Success and supersession end here. A failure, or a term with no record, refreshes the
        // sort and clears the search box when the list is shown.
        if (status == 0 || status == kSearch_Superseded) return;
    }
    if (Showing()) {
        i_pl.Sort_Completion_Refresh(false);
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->SetSearchBoxText(SuperString());
    }
}

void CSearchManager::notify_task(const CSearchTerm& term, CPW_TaskRec* task) {
    CCriticalRecList critical(this, false);
    auto it = find(term);
    Logf("notify_task() about to %s task for search term <%s>(%d)\n", task ? "SET" : "CLEAR", term.i_text.utf8_cstr(),
         int(term.i_id));
    // A task that belongs to no known record is marked superseded, so that it stops.
    if (it == i_recList.end() || !*it) {
        AssertAlert("found_recB", __FILE__, __LINE__);
        Log("searchRecP NOT found");
        if (task) task->SetStatus(kSearch_Superseded);
        return;
    }
    Log("searchRecP found");
    // Equality may match by text when the term's id is -1, so the ids can differ; a mismatch only
    // raises an alert.
    if (term.i_id != (*it)->i_searchTerm.i_id)
        AssertAlert("searchTerm.i_id == searchRecP->i_searchTerm.i_id", __FILE__, __LINE__);
    (*it)->SetTaskRec(task);
}

// Runs before the task manager deletes the task. The record's pointer is cleared under both the
// list lock and the record's own task lock, and then the task loses its owner.
void CSearchManager::notify_taskrec_deleting(CPW_TaskRec* task) {
    if (!task) {
        AssertAlert("taskRecP", __FILE__, __LINE__);
        return;
    }
    {
        ScMutex lock(&i_listLock);
        for (CSearchRec* rec : i_recList)
            if (rec && rec->GetTaskRec() == task) {
                ScMutex taskLock(&rec->i_taskRec);
                rec->i_taskRec.Set(nullptr);
                break;
            }
    }
    task->SetOwnerPlaylist(nullptr);
}
