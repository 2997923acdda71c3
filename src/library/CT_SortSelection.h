#pragma once
// The sort of one selection ("sort selection"). A whole song list is ordered
// by the SQL store, anything else by a stable merge sort in memory whose
// comparison shows progress and can be stopped. The selection names its new
// order from the start; a failed or stopped sort puts back the old IDs and
// order. The selection stays alive (busy) while the task lives.

#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "threads/CT_Preemptive.h"

class CSemaphore;

class CT_SortSelection : public CT_Preemptive {
public:
    // With a semaphore the caller waits and gets the sort's status: the work
    // runs in place when the selection sorts in place, or inside an open
    // progress dialog while the application works in place; else on a
    // worker. Without one the sort runs in the background (0 at once) and
    // its playlist hears of the end. The task holds the selection's list:
    // deleted meanwhile, the list is waited for, and its sort stops at the
    // next comparison with kPlayList_Gone and tells it nothing. A list
    // going already is not sorted.
    static int Run(SDB_Selection* sel, const CM_SortSpec& spec, CSemaphore* semaphore);

    int operator()(int status) override;
    int completion(int status) override;
    ~CT_SortSelection() override;

private:
    CT_SortSelection(SDB_Selection* sel, const CM_SortSpec& spec, CSemaphore* semaphore, ScPlayListJob job);
    void ReleaseSelection();

    // First, so that it is let go last: after the selection.
    ScPlayListJob i_job;
    SDB_Selection* i_selP;
    bool i_holdingB = true;
    CSemaphore* i_semP;
    SDB_ItemVec i_savedItems;
    CM_SortSpec i_savedSpec;
    int i_err = 0;
    UInt32 i_key;
    unsigned long i_plID = SDB_kUninitializedID;
    // Where a waiting caller finds the status.
    int* i_resultP = nullptr;
};
