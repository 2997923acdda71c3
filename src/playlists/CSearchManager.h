#pragma once
// The searches of one playlist: the current search term, the result of the
// finished search and its summary, and the progress task of the running one.
// A search attaches its task record; the task manager tells the playlist's
// search manager before it deletes a record that a search still holds.
//
// So far one search at a time: a new term replaces the current one, and a
// stopped search is forgotten.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/SuperString.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlaylistSummary.h"
#include "threads/CTaskMgr.h"

class CPlayList;

// A search text and the ID of the search it starts. Terms made only to be
// compared carry the ID -1 and compare by their texts (ignoring case); any
// other term is the same as another of its ID.
class CSearchTerm {
public:
    CSearchTerm() = default;
    CSearchTerm(const SuperString& text, long id) : i_text(text), i_id(id) {}

    // The next ID of a process-wide counter, from 1.
    static long NewID();
    bool operator==(const CSearchTerm& other) const;

    SuperString i_text;
    long i_id = 0;
};

// The status a search task gets when a newer search replaces it.
constexpr int kSearch_Superseded = -2019;

class CSearchRec {
public:
    explicit CSearchRec(CPlayList* playlist);
    CSearchRec(CPlayList* playlist, const CSearchTerm& term);

    // Also makes the search's playlist the record's owner (the only writer
    // of that field).
    void SetTaskRec(CPW_TaskRec* task);
    CPW_TaskRec* GetTaskRec() const { return i_taskRecP; }
    CPlayList* GetPlayList() const { return i_playlistP; }

    CSearchTerm i_searchTerm;
    bool i_completedB = false;
    SDB_Selection i_result;
    CPlaylistSummary i_summary;
    bool i_haveSummaryB = false;

private:
    CPlayList* i_playlistP;
    CPW_TaskRec* i_taskRecP = nullptr;
};

class CSearchManager {
public:
    explicit CSearchManager(CPlayList& playlist) : i_pl(playlist) {}
    CSearchManager(const CSearchManager&) = delete;
    CSearchManager& operator=(const CSearchManager&) = delete;
    ~CSearchManager();

    void AddSearch(CSearchRec* search) { i_searches.push_back(search); }
    void RemoveSearch(CSearchRec* search);

    // Main thread: the record is being deleted; the search holding it lets
    // go and the record loses its owner.
    void notify_taskrec_deleting(CPW_TaskRec* task);

    // ---- Searching (main thread).
    // Starts a search of the list for the term; an empty text shows the
    // whole list. The flag is passed on unchanged.
    void Search(const CSearchTerm& term, bool keepScroll);
    // No search yet, or the current one is for another term.
    bool TermWouldInvokeNewSearch(const CSearchTerm& term);
    // The finished result of the current term into sel; false on a worker,
    // for another term or while it runs.
    bool HaveSearchResults(const CSearchTerm& term, SDB_Selection& sel);
    // The current term; empty text and ID 0 when none.
    CSearchTerm GetSearchTerm() const;
    // The columns a search of the term looks in (the library chooses).
    void GetSearchColumns(CSearchTerm& term, bool guiRelated, std::vector<UInt32>& columns);
    // A finished search's totals, kept with its term.
    void SetSearchSummary(const CSearchTerm& term, const CPlaylistSummary& summary);
    // A background search of the term ended with the status and its result:
    // 0 makes it the current result and its totals the list's; a stop by the
    // user forgets the search.
    void completion(int status, const CSearchTerm& term, SDB_Selection& result);
    // The running search of the term takes (or, null, drops) its task; a
    // task of no search is stopped.
    void notify_task(const CSearchTerm& term, CPW_TaskRec* task);
    // Whether the list searches as the user types.
    bool RealtimeSearch() const;
    // A current search exists that has not finished.
    bool searching() const;
    // Searches held.
    size_t size() const { return i_curP ? 1 : 0; }

private:
    CPlayList& i_pl;
    std::vector<CSearchRec*> i_searches; // not owned
    std::unique_ptr<CSearchRec> i_curP;
};
