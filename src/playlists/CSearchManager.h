#pragma once
// Searches of a playlist that show their work as activity tasks. A search
// attaches its task record; the task manager tells the playlist's search
// manager before it deletes a record that a search still holds.

#include <vector>

#include "foundation/SuperString.h"
#include "threads/CTaskMgr.h"

class CPlayList;

class CSearchRec {
public:
    explicit CSearchRec(CPlayList* playlist) : i_playlistP(playlist) {}

    // Also makes the search's playlist the record's owner (the only writer
    // of that field).
    void SetTaskRec(CPW_TaskRec* task);
    CPW_TaskRec* GetTaskRec() const { return i_taskRecP; }
    CPlayList* GetPlayList() const { return i_playlistP; }

private:
    CPlayList* i_playlistP;
    CPW_TaskRec* i_taskRecP = nullptr;
};

class CSearchManager {
public:
    void AddSearch(CSearchRec* search) { i_searches.push_back(search); }
    void RemoveSearch(CSearchRec* search);

    // Main thread: the record is being deleted; the search holding it lets
    // go and the record loses its owner.
    void notify_taskrec_deleting(CPW_TaskRec* task);

    // The list's current search text and whether it searches as the user
    // types (grown with the searches themselves: so far no text, and no
    // search as one types).
    SuperString GetSearchTerm() const { return SuperString(); }
    bool RealtimeSearch() const { return false; }

private:
    std::vector<CSearchRec*> i_searches; // not owned
};
