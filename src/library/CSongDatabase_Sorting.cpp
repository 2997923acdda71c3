// The library's view of the sorts that run.

#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "songs/CDataTraits.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"

bool CSongDatabase::IsSorting(bool alert) {
    // A positive count of sort tasks means a sort is running; the alert shows only on request.
    if (i_sortCount.Get() <= 0) return false;
    if (alert) MessageAlert(SSLocalize("Please wait until the sort tasks are finished.").utf8_cstr());
    return true;
}

void CSongDatabase::WaitForSorting() {
    while (i_sortCount.Get() > 0) IdleDuration(0.25f, kWait_HandleEvents);
}

SuperString CSongDatabase::GetSortString(UInt32 column) {
    // The chosen column's title fills the one %s in the localized text.
    SuperString text = SSLocalize("Sorting by “%s”, please wait…");
    const SuperString title = CData::GetTraits(column)->GetTitle();
    // The text itself is the format.
    return text.ssprintf(nullptr, title.utf8_cstr());
}
