/*
 * Counts the comparisons of a sort of a selection's playlist as progress, and decides the order of
 * two item ids for that sort. The constructor estimates how many comparisons the sort will make,
 * opens a task, and picks either the current progress dialog or the task row to show it. Each
 * comparison advances that progress and may throw to abandon the sort. The destructor fills the
 * progress and deletes the task. A quiet comparer, a selection sorting in place or a missing gApp
 * leaves i_taskRecP null, so no progress is shown at all.
 */
#include "library/SDB_SortCompare.h"

#include <cmath>

#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 kKey_soID = 0x736f4944; // 'soID'
constexpr UInt32 kKey_stIx = 0x73744978; // 'stIx'
constexpr int kErrQuitting = 1;

} // namespace

uint64_t CalcSortSize(uint64_t n) {
    // log10 of 0 is -inf: no integer.
    if (n < 2) return 0;
    // log2(n) is found through log10, since 3.3219… is log2(10), and +0.5 then floor rounds it.
    // For n = 1000, 9.97 rounds to r = 10, giving 1000 × 10 − 1024 + 1 = 8977.
    const float r = std::floor(std::log10(float(n)) * 3.321928094887362f + 0.5f);
    return uint64_t(float(n) * r - std::exp2(r) + 1.0f);
}

SDB_SortCompare::SDB_SortCompare(SDB_Selection* sel, bool quiet) : i_selP(sel) {
    if (sel->i_sort_in_placeB || quiet || !gApp) return;
    const float n = float(sel->size());
    const UInt32 key = sel->GetMainSortProperty();
    uint64_t size;
    // These three keys and a spec with no keys use 1.5 · n · log10 n instead: for n = 100 that is
    // 300 comparisons.
    if (key == SDB_Key_PLI || key == kKey_soID || key == kKey_stIx || sel->i_sortSpec.GetKeys().empty())
        size = n > 0 ? uint64_t(1.5f * n * std::log10(n)) : 0;
    else
        size = CalcSortSize(sel->size());
    i_progData.set_size(size);
    const SuperString title = CSongDatabase::GetSortString(key);
    i_taskRecP = gApp->NewTask(title.ref(), SuperString().ref());
    if (!i_taskRecP) return;
    CDlgProgress* scope = gApp->GetCurScope();
    // The dialog is used only off preemptive threads and while the application runs in place;
    // otherwise progress goes to the task row.
    i_dialogB = scope && !IsPreemptiveThread() && gApp->i_in_placeB;
    if (i_dialogB) {
        scope->Message(title, true);
        scope->SetMinMax(0, long(int32_t(size)));
    } else {
        i_taskRecP->MT_UpdateData(&i_progData, true);
    }
}

SDB_SortCompare::~SDB_SortCompare() {
    // Filled to its size so the last update shows the sort as done, even when fewer comparisons
    // were made than estimated.
    i_progData.written = i_progData.size;
    if (!i_taskRecP) return;
    if (i_dialogB) {
        if (CDlgProgress* scope = gApp ? gApp->GetCurScope() : nullptr) scope->SetMinMax(0, 0);
    } else {
        i_taskRecP->MT_UpdateData(&i_progData, true);
    }
    i_taskRecP->Delete();
}

bool SDB_SortCompare::operator()(uint64_t a, uint64_t b) {
    if (gApp && gApp->IsShutdown()) throw kErrQuitting;
    if (i_taskRecP) {
        i_progData.inc_written(1);
        if (i_dialogB) {
            CDlgProgress* scope = gApp->GetCurScope();
            SS_ASSERT(scope);
            if (scope) scope->Inc(false, false, false);
        } else if (const int status = i_taskRecP->MT_UpdateData(&i_progData, false)) {
            throw status;
        }
    }
    CPlayList* list = i_selP->i_plP;
    // The list is held by the sort: going, it is waited for.
    if (list && list->IsGoing()) throw kPlayList_Gone;
    CM_SortSpec& spec = i_selP->i_sortSpec;
    // Under SDB_Key_PLI, or with no playlist, items are ordered by their ids as signed numbers.
    if (spec.GetCurKey() == SDB_Key_PLI || !list) return int64_t(a) - int64_t(b) < 0;
    // The list compares ascending; the spec's direction is applied here, as
    // the store's order and the selection's Insert apply it.
    const int order = list->Compare(a, b, spec);
    // Descending negates the list's answer: a result of 3 becomes −3, so a goes first.
    return (spec.IsAscending() ? order : -order) < 0;
}
