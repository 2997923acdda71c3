#pragma once
// The pull job: re-reads the metadata of the songs of a selection from
// their files, on a worker thread with a progress task. A song that keeps
// pushing for 5 s is skipped; a file that stays busy is tried a bounded
// number of times, then skipped with a log line.

#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "threads/CT_Preemptive.h"

class CSongDatabase;

class CT_Preemtive_PullMeta : public CT_Preemptive {
public:
    // Copies the selection and the library's adding-to-library flag, and
    // holds the selection's list: deleted meanwhile, it ends the pass with
    // kPlayList_Gone.
    CT_Preemtive_PullMeta(CSongDatabase* db, const SDB_Selection& sel);
    int operator()(int status) override;

    // How often a pushing song or a busy file is looked at again (0.25 s),
    // and how many looks each gets (20: 5 s).
    static constexpr int kMaxLooks = 20;
    // Tests shorten the interval; 0 or less restores 0.25 s.
    static void SetLookInterval(double seconds);

private:
    // First, so that it is let go last.
    ScPlayListJob i_job;
    CSongDatabase* i_dbP;
    SDB_Selection i_sel;
    bool i_addingToLibB;
};
