#pragma once
// The searches of one playlist. Each text typed into the search box becomes
// a term and a record holding the result, its summary, the selection and
// scroll position to go back to and the task that computes it. A newer
// search aborts the ones before it (their tasks end with -2019); the
// library's filtering asks for a result already there, attaches and detaches
// tasks and reports the end through completion, after which the result is
// shown and the selection restored.
//
// Main thread, except HaveSearchResults (false on a worker), size,
// searching, GetSearchTerm and notify_taskrec_deleting. Every use of the
// record list holds the list lock and counts itself; a nested use of the
// list where none may be is refused and logged.

#include <list>
#include <vector>

#include "foundation/PointS32.h"
#include "foundation/SuperString.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlaylistSummary.h"
#include "threads/CMutex.h"

class CPlayList;
class CPW_TaskRec;

// The superseded search's status.
constexpr int kSearch_Superseded = -2019;

// A search text with its id. Equal by id, or, when the first term's id is
// -1, by text without regard to case.
class CSearchTerm {
public:
    CSearchTerm() = default;
    CSearchTerm(const SuperString& text, long id) : i_text(text), i_id(id) {}
    bool operator==(const CSearchTerm& other) const;
    bool operator!=(const CSearchTerm& other) const { return !(*this == other); }
    // From one counter for the process, from 1.
    static long NewID();

    SuperString i_text;
    long i_id = 0;
};

class CSearchManager {
public:
    class CSearchRec {
    public:
        CSearchRec(CSearchManager* manager, const CSearchTerm& term, const SDB_Selection& previous,
                   const PointS32& scroll);
        // Everything but the flags, the killed mark and the task.
        CSearchRec(const CSearchRec& other);
        CSearchRec& operator=(const CSearchRec&) = delete;
        ~CSearchRec();

        // Starts the record's search.
        void exec();
        // Marks it killed and stops its task (-2019).
        void AbortTask();
        // Killed: leaves the list. Otherwise completed; post hands the
        // showing to the main-thread queue, which shows a copy.
        void completion(bool post);
        bool match(const CSearchTerm& term, UInt32 sortKey) const;
        bool IsIdle();
        void SetTaskRec(CPW_TaskRec* task);
        CPW_TaskRec* GetTaskRec() { return i_taskRec.Get(); }
        bool IsKilled() { return i_killed.Get(); }

        const SDB_Selection& GetPreviousSel() const { return i_previousSel; }
        void SetPreviousSel(const SDB_Selection& sel) { i_previousSel = sel; }
        bool IsPrevSelEmpty() const { return i_previousSel.empty(); }
        void InsertIntoPrevSel(uint64_t pliID) { i_previousSel.Insert(pliID); }

        bool i_completedB = false;
        bool i_executingB = false;
        CMutex_bool i_killed{false};
        CPlaylistSummary i_summary;
        CMutexT<CPW_TaskRec*> i_taskRec{nullptr};
        CSearchManager* i_mgrP;
        CSearchTerm i_searchTerm;
        SDB_Selection i_previousSel;
        SDB_Selection i_result;
        PointS32 i_scrollPos{0, 0};
    };
    using RecList = std::list<CSearchRec*>;

    explicit CSearchManager(CPlayList& pl);
    ~CSearchManager();
    CSearchManager(const CSearchManager&) = delete;
    CSearchManager& operator=(const CSearchManager&) = delete;

    void Search(const CSearchTerm& term, bool keepScroll);
    bool TermWouldInvokeNewSearch(const CSearchTerm& term);
    // A result already there (or being made) for the term.
    bool HaveSearchResults(const CSearchTerm& term, SDB_Selection& songList);
    // The current term; empty with id 0 when none.
    CSearchTerm GetSearchTerm() const;
    // The columns a search of the term looks in (the library chooses, once
    // start-up is complete); the term's text may lose a column prefix.
    void GetSearchColumns(CSearchTerm& term, bool forView, std::vector<UInt32>& out);
    void SetSearchSummary(const CSearchTerm& term, const CPlaylistSummary& summary);
    // The end of a search task (main thread).
    void completion(int status, const CSearchTerm& term, SDB_Selection& result);
    void notify_task(const CSearchTerm& term, CPW_TaskRec* task);
    // The task manager deletes the record: the search holding it lets go.
    void notify_taskrec_deleting(CPW_TaskRec* task);
    void update_sel(const CSearchTerm& term, const SDB_Selection& sel);

    RecList::iterator find(const CSearchTerm& term);
    void insert(CSearchRec* rec);
    void erase(const CSearchTerm& term);
    bool searching() const;
    size_t size() const;
    CSearchRec* GetCurSearchRec(bool assertMain);
    bool Showing() const;
    // Searches as the user types: every list but the store catalogue's.
    bool RealtimeSearch() const;
    CPlayList& GetPlayList() { return i_pl; }
    long GetRecursionCount() { return i_recursion.Get(); }

private:
    friend class CCriticalRecList;
    CPlayList& i_pl;
    CMutexT_IncDec<long> i_recursion{0};
    mutable CMutex i_listLock;
    RecList i_recList;
};

// Holds a manager's record list for a whole operation and counts the use;
// with the check, a use nested in another is refused (Refused()) and logged.
class CCriticalRecList {
public:
    CCriticalRecList(CSearchManager* manager, bool checkRecursion);
    ~CCriticalRecList();
    CCriticalRecList(const CCriticalRecList&) = delete;
    CCriticalRecList& operator=(const CCriticalRecList&) = delete;
    bool Refused() const { return i_refusedB; }

private:
    CSearchManager* i_mgrP;
    bool i_refusedB = false;
};

// Steps a counter up (or down) by one at its end unless cancelled.
class ScIncDec {
public:
    ScIncDec(CMutexT_IncDec<long>& counter, bool up, bool cancelled = false)
        : i_counter(counter), i_upB(up), i_cancelledB(cancelled) {}
    ~ScIncDec() {
        if (i_cancelledB) return;
        if (i_upB)
            i_counter.increment();
        else
            i_counter.decrement();
    }
    ScIncDec(const ScIncDec&) = delete;
    ScIncDec& operator=(const ScIncDec&) = delete;

private:
    CMutexT_IncDec<long>& i_counter;
    bool i_upB;
    bool i_cancelledB;
};
