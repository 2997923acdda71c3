/*
 * Pulls metadata for every song in a selection on a worker and reports progress through a task
 * whose cancel ends the pass. The job held at construction lets the pass notice when its list goes
 * away. The database's i_pullingMetaB is raised for the pass, and each song's adding-to-library
 * flag takes the value captured at construction. A song still pushing, or whose file stays busy,
 * is skipped after kMaxLooks looks.
 */
#include "library/CT_Preemtive_PullMeta.h"

#include <atomic>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "threads/CAppState.h"
#include "threads/CPW_ProgData.h"
#include "threads/CSemaphore.h"
#include "threads/CTaskMgr.h"

namespace {

// PullMetaData's code for a busy file; it is retried and never becomes the status.
constexpr int kFileBusy = -47;
constexpr double kLookInterval = 0.25;
// Atomic, so SetLookInterval may change the pause while a pass runs; a nonpositive value restores
// 0.25 s.
std::atomic<double> s_lookInterval{kLookInterval};

// Waits while the song pushes; false when it still does after every look.
bool WaitWhilePushing(CSong* song) {
    // Waits at most kMaxLooks intervals; a song not pushing at the first look costs no delay.
    for (int look = 0; song->IsPushing(); ++look) {
        if (look == CT_Preemtive_PullMeta::kMaxLooks) return false;
        MPDelay(s_lookInterval.load());
    }
    return true;
}

} // namespace

void CT_Preemtive_PullMeta::SetLookInterval(double seconds) {
    s_lookInterval = seconds > 0 ? seconds : kLookInterval;
}

CT_Preemtive_PullMeta::CT_Preemtive_PullMeta(CSongDatabase* db, const SDB_Selection& sel)
    : i_job(sel.GetPlayList()), i_dbP(db), i_sel(sel), i_addingToLibB(db->i_addingToLibB.Get()) {}

int CT_Preemtive_PullMeta::operator()(int status) {
    if (gApp && gApp->IsShutdown()) return status;
    CPlayList* list = i_sel.GetPlayList();
    // A list whose job could not be held ends the pass before any work; a selection without a list
    // needs no hold.
    if (list && !i_job.Held()) return kPlayList_Gone;
    Log("meta piping now");
    CPW_TaskRec* task = gApp ? gApp->NewTask(SSLocalize("Pull Meta Data").ref(), nullptr) : nullptr;
    CPW_ProgData progress;
    progress.set_size(static_cast<unsigned long>(i_sel.size()));
    // The disc-catalogue reader comes with the disc catalogue; until then the
    // pull reads the song's own files only.
    CDPedia* reader = nullptr;
    i_dbP->i_pullingMetaB = true;

    const long total = long(i_sel.size());
    // The loop stops at the first nonzero status, so one song's error ends the whole pass.
    for (long index = 0; status == 0 && index < total; ++index) {
        if (list && list->IsGoing()) {
            status = kPlayList_Gone;
            break;
        }
        CSong* song = i_sel.GetSongByPLI(i_sel.GetIndPLItemID(index), true);
        progress.inc_written(1);
        if (task) {
            // A cancelled task ends the pass with its code.
            if (int cancelled = task->MT_UpdateData(&progress, false)) {
                status = cancelled;
                break;
            }
        }
        if (!song) continue;
        if (task) {
            SuperString verb;
            verb.ssprintf("%s: %ld / %ld", SSLocalize("Pull Meta Data").utf8_cstr(), index + 1, total);
            task->UpdateVerbs(verb.ref(), song->GetLogStr().ref());
        }
        CSongDatabase::ScMutexFlag adding(&song->i_addingToLibB, i_addingToLibB);
        for (int tries = 1;; ++tries) {
            if (!WaitWhilePushing(song)) break;
            const int err = song->PullMetaData(reader);
            if (err != kFileBusy) {
                // Any result other than busy, success or error, becomes the pass status.
                status = err;
                break;
            }
            // A file that stays busy must not hold the job for ever.
            if (tries == kMaxLooks) {
                Logf("## pull meta: file still busy, skipped: %s\n", song->GetLogStr().utf8_cstr());
                break;
            }
            MPDelay(s_lookInterval.load());
        }
    }

    LogErr("error piping meta", status);
    // Reached on every path after the flag was raised, including cancel and list gone.
    i_dbP->i_pullingMetaB = false;
    if (task) task->Delete();
    return status;
}
