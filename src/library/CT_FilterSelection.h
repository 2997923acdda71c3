#pragma once
// The background search of one playlist ("filter selection"): narrows a
// selection to the items that match a search term. A song list is searched
// by the SQL store, any other list item by item in memory. A caller with a
// semaphore waits and gets its own selection narrowed; without one the search
// runs on a copy and hands the result to the playlist's search manager.

#include <vector>

#include "playlists/CPlayList.h"
#include "playlists/CPlaylistSummary.h"
#include "playlists/CSearchManager.h"
#include "threads/CT_Preemptive.h"

class CPlayList;
class CSemaphore;
class SDB_Selection;

class CT_FilterSelection : public CT_Preemptive {
public:
    // Starts the search of target's playlist for the term. On a worker it
    // runs at once on the calling thread (never for the tracks view: gui is
    // false there); on the main thread it forks and, with a semaphore,
    // waits. key orders the results of a search that does not feed the
    // tracks view. The search holds its list: deleted meanwhile, the list is
    // waited for, and the search stops at its next item and tells it
    // nothing (no task, no result, no completion). A list going already is
    // not searched.
    static void Start(SDB_Selection& target, const CSearchTerm& term, bool guiRelated, UInt32 key,
                      CSemaphore* semaphore);

    int operator()(int status) override;
    int completion(int status) override;
    ~CT_FilterSelection() override;

    // Searches made and not yet ended, in the whole process: a list must not
    // be deleted under one.
    static int Running();

    // The search's own totals (of the found items).
    const CPlaylistSummary& GetSummary() const { return i_summary; }

private:
    CT_FilterSelection(SDB_Selection& target, const CSearchTerm& term, bool guiRelated, UInt32 key,
                       CSemaphore* semaphore, ScPlayListJob job);
    // Announces (or withdraws) the task to the search manager on the main
    // thread.
    void NotifyTask(CPW_TaskRec* task);

    // First, so that it is let go last.
    ScPlayListJob i_job;
    CPlayList* i_plP;
    unsigned long i_plID = 0;
    CPlaylistSummary i_summary;
    SDB_Selection i_snapshot;
    SDB_Selection* i_targetP;
    CSemaphore* i_semP;
    CSearchTerm i_term;
    // Its text loses a "column:" prefix when the columns are chosen.
    CSearchTerm i_columnTerm;
    bool i_gui_relatedB;
    bool i_inPlaceB = false;
    std::vector<UInt32> i_columns;
    CM_SortSpec i_sortSpec;
};
