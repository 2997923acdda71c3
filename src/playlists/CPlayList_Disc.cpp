// A CD list's disc: the disc record it takes when it is mounted, its rips
// and its drive.

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"

namespace {
// Volume numbers at or below this stand for a disc image or track list.
constexpr SInt16 kLastDriveVolume = -32767;
} // namespace

void CPlayList::SetCD_Info(SInt16 volume, FDB_DiscRec* record) {
    if (!record) {
        AssertAlert("discRecP", __FILE__, __LINE__);
        return;
    }
    i_disc = record->disc;
    if (volume != 0) i_volRefNum = volume;
    if (volume == 0) {
        ForEachPLItem(SDB_ForEachType_SET_DISC_INFO_VEC, &record->tracks, true);
        SetDirty(true);
    } else if (volume <= kLastDriveVolume) {
        ForEachPLItem(SDB_ForEachType_SET_DISC_INFO_CD, &record->tracks, true);
    } else if (record->browserInfo) {
        SetBrowserInfo(record->browserInfo.Get());
    }
    if (i_db) i_db->InvalSourceSorting(this);
}

int CPlayList::AbortRip() {
    i_abortRequested.Set(true);
    if (i_rippingCount.Get() == 0) return 0;
    // A rip stops at its next read once the flag is up.
    while (i_rippingCount.Get() > 0) IdleDuration(0.25f, kWait_PostedAndTimers);
    return -27;
}

void CPlayList::WaitForRipQueComplete() {
    if (!Is_CD_PlayList()) {
        AssertAlert("Is_CD_PlayList()", __FILE__, __LINE__);
        return;
    }
    while (i_importerP.Get() != nullptr && gApp) gApp->HandleOneEvent(0);
}

void CPlayList::LogCapabilities() {
    if (i_volRefNum == 0) return;
    const SuperString name = GetCFStrName();
    Logf("CD Capabilities: \u201c%s\u201d: %s\n", name.utf8_cstr(), Is_CD_PlayList() ? "" : "Is not a CD");
}
