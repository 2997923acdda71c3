// Settings read through small operations that cache them, convert them into
// the unit their callers need or stand for decisions fixed in this system.

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "files/CLibraryLink.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"

namespace {
// The graphics run this many 1/300 s behind what is stored.
constexpr SInt32 kSlipOffset = 60;
// The value i_globalSlip holds until the stored slip is first read; GetGlobalSlip loads from the
// store only while it sees this value.
constexpr SInt32 kSlipNotRead = 0x7fff;
} // namespace

// Reads the stored slip once and caches it. Raw returns the stored value; otherwise kSlipOffset is
// added, so a stored -20 comes back as 40.
SInt32 CPreferences::GetGlobalSlip(bool raw) {
    if (i_globalSlip == kSlipNotRead) i_globalSlip = GetAs_SInt32(kPref_GlobalSlip);
    return raw ? i_globalSlip : i_globalSlip + kSlipOffset;
}

void CPreferences::SetGlobalSlip(SInt32 slip) {
    // Undoes GetGlobalSlip's offset, so 100 from the graphics side is stored as 40. The store is
    // written only when that differs from the cached value.
    const SInt32 stored = slip - kSlipOffset;
    if (stored == i_globalSlip) return;
    i_globalSlip = stored;
    SetValue(kPref_GlobalSlip, static_cast<int>(stored));
}

SInt16 CPreferences::GetBrowserFontSize() {
    // Zero counts as a missing size: it alerts, then restores and persists 11. Callers get the
    // stored size plus one, so that default reads as 12.
    if (i_browser_font_sizeS == 0) {
        AssertAlert("i_browser_font_sizeS", __FILE__, __LINE__, true);
        i_browser_font_sizeS = 11;
        SetValue(kPref_BrowserFontSize, static_cast<short>(11));
    }
    return static_cast<SInt16>(i_browser_font_sizeS + 1);
}

SInt32 CPreferences::GetExportFPS() const {
    const SuperString rate = GetAs_String("QT Export Frame Rate");
    // strtol reads only the leading digits. "30 fps" gives 30, while empty or non-numeric text
    // gives 0 and so the default 15.
    const long fps = std::strtol(rate.utf8_cstr(), nullptr, 10);
    // A negative or overlong number is no rate either.
    return fps > 0 && fps <= INT32_MAX ? static_cast<SInt32>(fps) : 15;
}

SuperString CPreferences::GetExportTemplateStr(bool sample) const {
    SuperString name =
        GetAs_String(sample ? "QT Sample Export Name Template" : "QuickTime Export name template");
    // A blank template alerts the user and falls back to the name "S".
    if (!name.empty()) return name;
    PostAlert(SSLocalize("Your Video Export name template is blank, please fill it in in the preferences")
                  .utf8_cstr());
    return SuperString("S");
}

float CPreferences::GetPushDelay() const {
    const SInt32 seconds = GetAs_SInt32(kPref_PushMetaDelay);
    // Clamps to 1..20 seconds: 0 or less gives 1, and 35 gives 20.
    if (seconds <= 0) return 1.0f;
    return seconds > 20 ? 20.0f : static_cast<float>(seconds);
}

float CPreferences::GetVolumeChangeValue() {
    CPreferences* prefs = Get();
    if (!gApp || !prefs) return 0.05f;
    double percent = prefs->GetAs_Double("Volume Change Percent (1-20)");
    // The negated test also catches NaN. The clamped percent then becomes a fraction, so 7.5 gives
    // 0.075.
    if (!(percent >= 1.0)) percent = 1.0;
    if (percent > 20.0) percent = 20.0;
    return static_cast<float>(percent / 100.0);
}

void CPreferences::SwitchTimeDisplay() {
    // Cycles between 0 and 1; any value of 1 or more wraps to 0.
    i_timeDisplay = i_timeDisplay >= 1 ? 0 : i_timeDisplay + 1;
    SetDirty();
}

void CPreferences::SetSingersTwirled(bool twirled) {
    i_singersTwirledB = twirled;
    // Only true marks the store dirty; false is kept in the field but is saved only along with
    // some other change.
    if (twirled) SetDirty();
}

void CPreferences::Get_SVMF_Org(SP_IndexType* level1, SP_IndexType* level2) const {
    // Either pointer may be null. By album gives album then none; otherwise artist then album.
    const bool byAlbum = GetAs_Bool("organize SVMF by album");
    if (level1) *level1 = byAlbum ? kSP_Album : kSP_Artist;
    if (level2) *level2 = byAlbum ? kSP_None : kSP_Album;
}

bool CPreferences::ListSingersWithoutSong() const {
    return GetAs_Bool("Singer with no song still gets listed in Rotation");
}

bool CPreferences::ActingAsStoreSqlServer() {
    static std::mutex s_mutex;
    static bool s_known = false;
    static bool s_acting = false;
    std::lock_guard lock(s_mutex);
    // Answered once per process, under the mutex. A lookup error is thrown as an int before
    // s_known is set, so the next call looks again.
    if (!s_known) {
        CFileRef folder(kDefaultFile_FirstApp + 1, kFS_OnAppropriateDisk); // the library folder
        bool exists = false;
        if (int err = folder.GetChild("act_as_sql_server.txt", &exists)) throw err;
        s_acting = exists;
        s_known = true;
    }
    return s_acting;
}

bool CPreferences::SkipSilenceAtEnd() const {
    if (GetAs_Bool(kPref_SkipSilenceEnd, false)) return true;
    CLibraryLink* library = CLibraryLink::Get();
    return library && library->IsPlayingPreview();
}

void CPreferences::SetTriceraAvail(PrefTriceraType) {
    AssertAlert("0", __FILE__, __LINE__, true);
}
