#include "playlists/CSearchManager.h"

#include <algorithm>
#include <mutex>

#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

// ---------------------------------------------------------------------------
// Terms

long CSearchTerm::NewID() {
    static std::mutex s_mutex;
    static long s_next = 1;
    std::lock_guard lock(s_mutex);
    return s_next++;
}

bool CSearchTerm::operator==(const CSearchTerm& other) const {
    if (i_id != -1) return i_id == other.i_id;
    return CFStringCompare(i_text.ref(), other.i_text.ref(), false) == 0;
}

// ---------------------------------------------------------------------------
// Records

CSearchRec::CSearchRec(CPlayList* playlist) : i_result(playlist), i_summary(*playlist), i_playlistP(playlist) {}

CSearchRec::CSearchRec(CPlayList* playlist, const CSearchTerm& term) : CSearchRec(playlist) {
    i_searchTerm = term;
}

void CSearchRec::SetTaskRec(CPW_TaskRec* task) {
    i_taskRecP = task;
    if (task) task->SetOwnerPlaylist(i_playlistP);
}

// ---------------------------------------------------------------------------
// The manager

CSearchManager::~CSearchManager() = default;

void CSearchManager::RemoveSearch(CSearchRec* search) {
    i_searches.erase(std::remove(i_searches.begin(), i_searches.end(), search), i_searches.end());
}

void CSearchManager::notify_taskrec_deleting(CPW_TaskRec* taskRecP) {
    SS_ASSERT(taskRecP);
    if (!taskRecP) return;
    if (i_curP && i_curP->GetTaskRec() == taskRecP) i_curP->SetTaskRec(nullptr);
    for (CSearchRec* search : i_searches)
        if (search->GetTaskRec() == taskRecP) {
            search->SetTaskRec(nullptr);
            break;
        }
    taskRecP->SetOwnerPlaylist(nullptr);
}

void CSearchManager::Search(const CSearchTerm& term, bool) {
    AssertMainThread_PleaseCrash();
    if (i_curP) {
        // The search it replaces stops; its end is no longer anyone's.
        if (CPW_TaskRec* task = i_curP->GetTaskRec()) task->SetStatus(kSearch_Superseded);
        i_curP.reset();
    }
    i_curP = std::make_unique<CSearchRec>(&i_pl, term);
    i_curP->i_result.GetSortSpec().Init(i_pl.GetSortBy(), i_pl.GetSortAscending());
    if (term.i_text.empty()) {
        i_pl.GetAsSelection(&i_curP->i_result);
        i_curP->i_completedB = true;
        i_pl.GetSummary().PLS_RestoreFullList();
        return;
    }
    CSongDatabase* db = i_pl.GetDB();
    if (!db) return;
    SDB_Selection sel(&i_pl);
    i_pl.GetAsSelection(&sel);
    db->FilterSelection(sel, term, true, true, i_pl.GetSortBy());
}

bool CSearchManager::TermWouldInvokeNewSearch(const CSearchTerm& term) {
    return !i_curP || !(term == i_curP->i_searchTerm);
}

bool CSearchManager::HaveSearchResults(const CSearchTerm& term, SDB_Selection& sel) {
    if (IsPreemptiveThread() || !i_curP) return false;
    if (!(term == i_curP->i_searchTerm) || !i_curP->i_completedB) return false;
    sel = i_curP->i_result;
    return true;
}

CSearchTerm CSearchManager::GetSearchTerm() const {
    return i_curP ? i_curP->i_searchTerm : CSearchTerm();
}

void CSearchManager::GetSearchColumns(CSearchTerm& term, bool guiRelated, std::vector<UInt32>& columns) {
    if (gApp && gApp->IsStartup()) return;
    if (CSongDatabase* db = i_pl.GetDB()) db->GetSearchColumns(term, guiRelated, columns);
}

void CSearchManager::SetSearchSummary(const CSearchTerm& term, const CPlaylistSummary& summary) {
    if (!i_curP || !(i_curP->i_searchTerm == term)) return;
    i_curP->i_summary = summary;
    i_curP->i_haveSummaryB = true;
}

void CSearchManager::completion(int status, const CSearchTerm& term, SDB_Selection& result) {
    AssertMainThread_PleaseCrash();
    if (!i_curP || !(i_curP->i_searchTerm == term)) return;
    if (status == kSearch_Superseded) return;
    if (status != 0) {
        // Stopped by the user: the search is dropped.
        i_curP.reset();
        return;
    }
    i_curP->i_result = result;
    i_curP->i_completedB = true;
    if (i_curP->i_haveSummaryB) i_pl.GetSummary() = i_curP->i_summary;
}

void CSearchManager::notify_task(const CSearchTerm& term, CPW_TaskRec* task) {
    if (!i_curP || i_curP->i_searchTerm.i_id != term.i_id) {
        // Nobody waits for it: a task still starting stops.
        if (task) task->SetStatus(kSearch_Superseded);
        return;
    }
    i_curP->SetTaskRec(task);
}

bool CSearchManager::RealtimeSearch() const {
    return true;
}

bool CSearchManager::searching() const {
    return i_curP && !i_curP->i_completedB;
}
