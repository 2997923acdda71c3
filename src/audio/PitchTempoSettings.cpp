/*
 * One table, kSettings, drives every part of the stretcher's settings. The same rows give the keys
 * for lookup, the defaults when nothing is stored, the values handed to a processor, and the rows
 * of the parameters dialog. The current values are always taken from CopyCurSoundTouchPrefs. Both
 * ConfigureSoundTouch and the dialog description read from it. SoundTouch_EditPrefs runs that
 * description through the installed values-dialog hook and stores the edited value dictionary back
 * as the preference. The tempo and pitch clamps stand apart from the rest.
 */
#include "audio/PitchTempoSettings.h"

#include <SoundTouch.h>

#include "audio/AudioHooks.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"
#include "platform/cf/CFArray.h"
#include "prefs/CPreferences.h"

namespace {

// One tunable setting: its stretcher number, its preference key (also used as the dialog label)
// and the value used when no dictionary is stored.
struct SettingRow {
    int setting;
    const char* key;
    int defaultValue;
};

// In the order every pass over them takes.
constexpr SettingRow kSettings[] = {
    {kST_AAFilterLength, "Filter length (taps)", 64},
    {kST_SequenceMs, "Sequence duration (ms)", 0},
    {kST_SeekWindowMs, "Seek window duration (ms)", 50},
    {kST_OverlapMs, "Overlap duration (ms)", 8},
};

} // namespace

// Zero is tested first, so it becomes 1.0 rather than being clamped to 0.5. For example, 2.0 gives
// 1.5, 0.3 gives 0.5, and 1.2 stays as it is.
float ValidateTempo(float tempo) {
    if (tempo == 0.0f) return 1.0f;
    if (tempo > 1.5f) return 1.5f;
    if (tempo < 0.5f) return 0.5f;
    return tempo;
}

// For example, -9 gives -6, 7 gives 6, and 3 stays.
short ValidatePitch(short pitch) {
    if (pitch < -6) return -6;
    if (pitch > 6) return 6;
    return pitch;
}

// A linear search of the table. Setting 0 or 2, the two flags ConfigureSoundTouch sets directly,
// has no row and falls through to the failed check.
SuperString ST_SettingToKey(int setting) {
    for (const SettingRow& row : kSettings)
        if (row.setting == setting) return SuperString(row.key);
    AssertAlert("0", __FILE__, __LINE__);
    return SuperString();
}

CFMutableDictionaryRef CopyCurSoundTouchPrefs() {
    CFMutableDictionaryRef stored = nullptr;
    // Null when no preferences exist or nothing is stored under the key; either way the defaults
    // below are built instead.
    if (const CPreferences* prefs = CPreferences::Get()) stored = prefs->CopyAs_Dict(kPref_SoundTouch);
    if (stored && CFDictionaryGetCount(stored) > 0) {
        CCFLog()(stored);
        return stored;
    }
    // An empty stored dictionary counts as none: it is released here, and the caller gets a fresh
    // defaults dictionary in its place.
    if (stored) CFRelease(stored);
    CCFDictionary defaults;
    // Built anew on each call and detached to the caller, so the caller owns the answer in both
    // branches.
    for (const SettingRow& row : kSettings) defaults.SetValue(row.key, row.defaultValue);
    CCFLog()(defaults.Get());
    return defaults.Detach();
}

void ConfigureSoundTouch(soundtouch::SoundTouch& processor) {
    // The two on/off flags are fixed here, not read from the preference.
    processor.setSetting(kST_UseQuickSeek, 0);
    processor.setSetting(kST_UseAAFilter, 1);
    CCFDictionary prefs(CopyCurSoundTouchPrefs());
    for (const SettingRow& row : kSettings) processor.setSetting(row.setting, prefs.GetAs_SInt32(row.key));
}

// Each row becomes a trait whose label and value key are the same preference key, so the dialog
// edits the entries of "value dict" by those keys.
CFMutableDictionaryRef CopySoundTouchDialogDict() {
    CCFDictionary dict;
    dict.SetValue("title", SSLocalize("SoundTouch Parameters"));
    dict.SetValue("show extra edit", true);
    dict.SetValue("security button name", GetLocalizedHelp());
    // The help button's URL is the web service's base URL with "help/soundtouch" appended.
    SuperString help = GetServiceBaseURL(kService_Web);
    help.append_cstr("help/soundtouch");
    dict.SetValue("security button url", help);
    ScCFReleaser<CFMutableArrayRef> traits(CFArrayCreateMutable(0));
    for (const SettingRow& row : kSettings) {
        CCFDictionary trait;
        trait.SetValue("static text", row.key);
        trait.SetValue("value key", row.key);
        CFArrayAppendValue(traits.Get(), trait.Get());
    }
    dict.SetValue("value traits array", traits.Get());
    // The current values, stored or default, seed the dialog; the releaser drops this function's
    // reference on return.
    ScCFReleaser<CFMutableDictionaryRef> values(CopyCurSoundTouchPrefs());
    dict.SetValue("value dict", values.Get());
    return dict.Detach();
}

void SoundTouch_EditPrefs() {
    // Does nothing when no dialog hook is installed or no preferences exist.
    const auto run = AudioHooks().runValuesDialog;
    CPreferences* prefs = CPreferences::Get();
    if (!run || !prefs) return;
    CCFDictionary description(CopySoundTouchDialogDict());
    // A false answer from the hook leaves the preference unchanged. Otherwise the edited "value
    // dict" is read back from the description and stored whole.
    if (!run(description.Get())) return;
    if (CFDictionaryRef values = description.GetAs_Dict(CFSTR("value dict")))
        prefs->SetValue(kPref_SoundTouch, static_cast<CFTypeRef>(values));
}
