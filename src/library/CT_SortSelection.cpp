#include "library/CT_SortSelection.h"

#include "library/CSongDatabase.h"
#include "library/SDB_MergeSort.h"
#include "library/SDB_SortCompare.h"
#include "playlists/CP_SortKeys.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

CT_SortSelection::CT_SortSelection(SDB_Selection* sel, const CM_SortSpec& spec, CSemaphore* semaphore,
                                   ScPlayListJob job)
    : i_job(std::move(job)), i_selP(sel), i_semP(semaphore) {
    sel->SetBizy(true, "CT_SortSelection");
    {
        ScMutex lock(&sel->i_itemVecMutex);
        i_savedItems = sel->i_itemVec;
    }
    i_savedSpec = sel->i_sortSpec;
    sel->i_sortSpec = spec;
    i_key = sel->GetMainSortProperty();
    if (i_semP) i_semP->FirstWait();
    sel->SetSorting(true);
}

CT_SortSelection::~CT_SortSelection() {
    ReleaseSelection();
}

void CT_SortSelection::ReleaseSelection() {
    // May be the selection's last hold.
    if (i_holdingB) i_selP->SetBizy(false, "CT_SortSelection");
    i_holdingB = false;
}

int CT_SortSelection::Run(SDB_Selection* sel, const CM_SortSpec& spec, CSemaphore* semaphore) {
    ScPlayListJob job(sel->GetPlayList());
    if (sel->GetPlayList() && !job.Held()) return semaphore ? kPlayList_Gone : 0;
    auto* task = new CT_SortSelection(sel, spec, semaphore, std::move(job));
    const bool inScope = gApp && gApp->GetCurScope() && gApp->i_in_placeB;
    int result = 0;
    if (semaphore) task->i_resultP = &result;
    if ((semaphore && (sel->i_sort_in_placeB || inScope)) || task->call("sort selection") == 0) {
        // In place (or no thread to be had).
        const int status = task->completion((*task)(0));
        delete task;
        return semaphore ? status : 0;
    }
    if (!semaphore) return 0;
    semaphore->wait(kWait_PumpAll);
    return result;
}

int CT_SortSelection::operator()(int status) {
    SVDatabase* sql = SVDatabase::Get();
    CPlayList* list = i_selP->GetPlayList();
    const bool songList = list && list->IsSongList();
    {
        SDB_SortCompare compare(i_selP, false);
        // The IDs are sorted in a copy and written back: the comparison locks
        // the playlist's items, which must never wait behind this lock.
        SDB_ItemVec ids;
        {
            ScMutex lock(&i_selP->i_itemVecMutex);
            ids = i_selP->i_itemVec;
        }
        bool byStore = false;
        if (sql && songList && ids.size() == list->size()) {
            std::vector<uint64_t> sorted;
            // The item order is ascending whatever the direction, as in
            // memory: the selection finds its items in it by halving.
            CM_SortSpec spec = i_selP->i_sortSpec;
            if (i_selP->GetMainSortProperty() == SDB_Key_PLI) spec.SetKeys(spec.GetKeys(), true);
            // A failed statement sorts in memory instead: the list keeps its
            // items.
            if (sql->Sort(list->GetID(), spec, sorted) == 0 && sorted.size() == ids.size()) {
                ids.assign(sorted.begin(), sorted.end());
                byStore = true;
            }
        }
        if (!byStore && status == 0) {
            status = CallMapped([&] {
                CP_SortKeys keys(list, i_selP->i_sortSpec, ids);
                SDB_StableMergeSort(ids, compare);
                return 0;
            });
        }
        i_selP->SetSorting(false);
        {
            ScMutex lock(&i_selP->i_itemVecMutex);
            if (status != 0) {
                i_selP->i_itemVec = i_savedItems;
                i_selP->i_sortSpec = i_savedSpec;
                i_err = status;
            } else {
                i_selP->i_itemVec = ids;
            }
        }
        i_plID = list ? list->GetID() : SDB_kUninitializedID;
    }
    return status;
}

int CT_SortSelection::completion(int status) {
    if (status == 0) status = i_err;
    if (i_semP) {
        if (i_resultP) *i_resultP = status;
        // A waiting worker may drop its selection as soon as it wakes.
        ReleaseSelection();
        i_semP->signal();
        return status;
    }
    // A list deleted meanwhile (or being deleted) is simply not told.
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(i_plID) : nullptr;
    if (list && !list->IsGoing()) list->Fork_Sort_Completion(i_key, status);
    return status;
}
