/*
 * Keeps the application's preferences in one dictionary, guarded by a mutex and published through
 * an atomic pointer as the current store. Writes made through the wrapper's SetRealValue clamp
 * three numeric keys, store the value under the owner's mutex, then let the owner react in
 * AfterSet and mark itself dirty. The constructor installs the store as current, hooks the logging
 * and diacritic switches into it, loads the file, sets the default folders and defaults, and fills
 * the cached flags. The destructor saves unless loading failed, then uninstalls the store. Each
 * getter holds the mutex for its own read only.
 */
#include "prefs/CPreferences.h"

#include <cmath>
#include <new>
#include <strings.h>
#include <system_error>

#include "files/CLibraryLink.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFNumber.h"
#include "prefs/LibraryFolders.h"
#include "prefs/PrefHooks.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// The current store: set early in the constructor and cleared by the destructor only while it
// still points at that store.
std::atomic<CPreferences*> s_prefsP{nullptr};

// The application's logging switches are the store's while one exists.
bool GetLogSwitch(LogType type, bool* on) {
    // False when no store exists, and *on is then left untouched.
    CPreferences* prefs = CPreferences::Get();
    if (!prefs) return false;
    *on = prefs->Logging(type);
    return true;
}

// Through the store while one exists, as CFSetDiacriticInsensitive asks.
void SetDiacriticThroughStore(bool on) {
    // Going through SetValue runs AfterSet, which updates the cached flag and hands the value on
    // only while this is the current store.
    if (CPreferences* prefs = CPreferences::Get())
        prefs->SetValue(kPref_DiacriticInsensitive, on);
    else
        CFStoreDiacriticInsensitive(on);
}

bool SetLogSwitch(LogType type, bool on) {
    CPreferences* prefs = CPreferences::Get();
    if (!prefs) return false;
    prefs->SetLogging(type, on);
    return true;
}

// Key phrases are ASCII; the store matches them ignoring case.
bool KeyIs(CFStringRef key, const char* phrase) {
    // A null key never matches; the key is compared as UTF-8, so phrase must be plain ASCII for
    // strcasecmp to ignore case.
    if (!key) return false;
    SuperString k(key);
    return strcasecmp(k.utf8_cstr(), phrase) == 0;
}

// The number's value as a 64-bit integer, or as a double.
SInt64 NumberAsInt(CFNumberRef n) {
    // The success result of CFNumberGetValue is ignored: a lossy conversion still yields its
    // converted value, and v starts at 0 for the rest.
    SInt64 v = 0;
    CFNumberGetValue(n, kCFNumberSInt64Type, &v);
    return v;
}

double NumberAsDouble(CFNumberRef n) {
    double v = 0;
    CFNumberGetValue(n, kCFNumberFloat64Type, &v);
    return v;
}

// A string entry of a nested dictionary of the store, or empty.
SuperString NestedString(const CCFDictionary& dict, const char* outer, const char* inner) {
    // A missing outer dictionary, a missing entry or a non-string entry each give an empty string.
    CFDictionaryRef nested = dict.GetAs_Dict(FromUTF8(outer).ref());
    if (!nested) return SuperString();
    CFTypeRef value = CFDictionaryGetValue(nested, FromUTF8(inner).ref());
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return SuperString();
    return SuperString(static_cast<CFStringRef>(value));
}

void RemoveNested(CCFDictionary& dict, const char* outer, const char* inner) {
    // Does nothing when the outer dictionary is absent.
    CFDictionaryRef nested = dict.GetAs_Dict(FromUTF8(outer).ref());
    if (nested) CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(nested), FromUTF8(inner).ref());
}

// Carries one %s for the localized preference label, filled in by replacement; it is the fallback
// text of the localized lookup in InitializeComplete.
const char* const kWarnSkipSilence =
    "You had recently turned off the preference \u201c%s\u201d.  This feature has been improved to avoid "
    "the problem it recently had, which was cutting off the end of a song. If you turn it back on, and "
    "continue to experience problems with it, please email me immediately, sending the song in question, "
    "so I can fix it! Would you like to turn it back on?";

// Posted by SetDirty from a preemptive thread; it reads the current store again when it runs, so a
// store gone by then is passed by.
class MT_PrefSetDirty : public CMainThreadProc {
public:
    MT_PrefSetDirty() : CMainThreadProc("pref set dirty") {}
    void operator()() override {
        if (CPreferences* prefs = CPreferences::Get()) prefs->SetDirty();
    }
};

// Failures while loading become status codes; a thread that could not be
// made is a thread error too.
int ExceptionToErr() {
    // Must run inside a catch block, since it rethrows the exception in flight; std::system_error,
    // which std::thread throws when it cannot start, becomes kExc_Thread.
    try {
        throw;
    } catch (const std::system_error&) {
        return kExc_Thread;
    } catch (...) {
        return MapCurrentException();
    }
}

} // namespace

float ClampHalfRingMegs(float megabytes) {
    if (std::isnan(megabytes) || megabytes < 1.0f) return 1.0f;
    if (megabytes > 10.0f) return 10.0f;
    return megabytes;
}

// ---- The settings dictionary

CCFPrefDictionary::CCFPrefDictionary(CPreferences* owner) : CCFDictionary(), i_ownerP(owner) {}

// Wraps dict, or else the owner's dictionary, or else nothing.
CCFPrefDictionary::CCFPrefDictionary(CPreferences* owner, CFMutableDictionaryRef dict)
    : CCFDictionary(dict ? dict : (owner ? owner->Dict().Get() : nullptr), true), i_ownerP(owner) {}

CCFPrefDictionary::~CCFPrefDictionary() = default;

void CCFPrefDictionary::Adopt(CFMutableDictionaryRef dict) {
    // A null dict leaves the wrapper empty; the assignment goes through the base part, so i_ownerP
    // is kept.
    CCFDictionary fresh(dict, dict != nullptr);
    static_cast<CCFDictionary&>(*this) = fresh;
}

CFTypeRef CCFPrefDictionary::GetValue(CFStringRef key) const {
    return CCFDictionary::GetValue(key);
}

CFStringRef CCFPrefDictionary::GetAs_String(CFStringRef key) const {
    CFStringRef stored = CCFDictionary::GetAs_String(key);
    // Only the email key gets the fallback; a stored non-empty address is returned as it is.
    if (!KeyIs(key, kPref_UserEmail) || (stored && CFStringGetLength(stored) > 0)) return stored;
    // The address may still sit in one of the older credential records.
    SuperString found = NestedString(*this, kPref_OneClickCreds, "cEml");
    if (found.empty()) found = NestedString(*this, kPref_GiftPackCreds, "email");
    // With an owner, SetRealValue's AfterSet then removes both nested copies, so the fallback is
    // needed only once.
    if (!found.empty()) const_cast<CCFPrefDictionary*>(this)->SetRealValue(key, found.ref());
    // Read again because SetRealValue may have replaced the entry; when nothing was found, this
    // gives the earlier result.
    return CCFDictionary::GetAs_String(key);
}

void CCFPrefDictionary::SetRealValue(CFTypeRef keyRef, CFTypeRef value) {
    // A key that is not a string is still stored and marked dirty, but it skips the clamping and
    // AfterSet's reactions.
    CFStringRef key =
        keyRef && CFGetTypeID(keyRef) == CFStringGetTypeID() ? static_cast<CFStringRef>(keyRef) : nullptr;
    ScCFReleaser<CFTypeRef> replacement;
    if (key && value) {
        // A value that is not a number reads as 0, so these keys always hold
        // a number in range.
        CFNumberRef n = CFGetTypeID(value) == CFNumberGetTypeID() ? static_cast<CFNumberRef>(value) : nullptr;
        const SInt64 asInt = n ? NumberAsInt(n) : 0;
        // Cached songs stay within 5 to 100: 3 stores 5, and -1 wraps to 4294967295, which stores
        // 100. 2^32 + 10 truncates to 10; because asInt differs from that, 10 is stored as a new
        // number.
        if (KeyIs(key, kPref_NumCachedSongs)) {
            const uint32_t given = static_cast<uint32_t>(asInt);
            const uint32_t clamped = given < 5 ? 5 : given > 100 ? 100 : given;
            if (!n || clamped != given || asInt != static_cast<SInt64>(given)) {
                long stored = clamped;
                replacement = ScCFReleaser<CFTypeRef>(CFNumberCreate(kCFNumberLongType, &stored));
            }
        } else if (KeyIs(key, kPref_HalfRingMegs)) {
            // A value that is not a number reads as 0 and stores 1.
            const float given = n ? static_cast<float>(NumberAsDouble(n)) : 0.0f;
            const float clamped = ClampHalfRingMegs(given);
            if (!n || clamped != given)
                replacement = ScCFReleaser<CFTypeRef>(CFNumberCreate(kCFNumberFloat32Type, &clamped));
        } else if (KeyIs(key, kPref_PushMetaDelay)) {
            // The push delay stays within 1 to 20: 0 or any negative gives 1, and 25 gives 20.
            const SInt32 clamped = asInt <= 0 ? 1 : asInt > 20 ? 20 : static_cast<SInt32>(asInt);
            if (!n || clamped != asInt)
                replacement = ScCFReleaser<CFTypeRef>(CFNumberCreate(kCFNumberSInt32Type, &clamped));
        }
    }
    // Only a clamped replacement takes the place of value; the releaser drops its own reference
    // when this call ends.
    if (replacement.Get()) value = replacement.Get();
    {
        // The lock covers only the store itself. AfterSet and SetDirty run after it is released,
        // and AfterSet takes the same mutex again for the email key.
        ScMutex lock(i_ownerP ? &i_ownerP->i_dictMutex : nullptr);
        CCFDictionary::SetRealValue(keyRef, value);
    }
    // A wrapper without an owner stores silently, with no reactions and no dirty mark.
    if (!i_ownerP) return;
    i_ownerP->AfterSet(key, value);
    i_ownerP->SetDirty();
}

void CPreferences::AfterSet(CFStringRef key, CFTypeRef value) {
    if (!key) return;
    // Only the kCFBooleanTrue object counts as on, so a stored number 1 reads as off here.
    const bool on = value == kCFBooleanTrue;
    if (KeyIs(key, kPref_DiacriticInsensitive)) {
        i_diacriticB.store(on);
        if (s_prefsP.load() == this) CFStoreDiacriticInsensitive(on);
    } else if (KeyIs(key, kPref_UserEmail)) {
        // Setting an address drops the copies in the older credential records, so GetAs_String no
        // longer falls back to them.
        ScMutex lock(&i_dictMutex);
        RemoveNested(i_dict, kPref_GiftPackCreds, "email");
        RemoveNested(i_dict, kPref_OneClickCreds, "cEml");
    } else if (KeyIs(key, kPref_HQ4X) || KeyIs(key, kPref_FuzzyBlit)) {
        // Drawing follows only once the whole program is up; a playing CD+G
        // picture picks the new value up at its next redraw.
        if (gApp && s_prefsP.load() == this && CLibraryLink::Get()) {
            if (KeyIs(key, kPref_HQ4X))
                i_hq4xB.store(on);
            else
                i_fuzzyBlitB.store(on);
        }
    }
}

// ---- The store

CPreferences::CPreferences() : i_dict(this) {
    // Logging stays off while the file loads. Each switch change is followed by UpdateLogging to
    // apply it.
    SetValue(kPref_EnableLogging, false);
    UpdateLogging();
    // Published before the hooks are installed and before loading, so GetLogSwitch and the
    // diacritic setter already find this store.
    s_prefsP.store(this);
    CAppState::SetLogSwitches({&GetLogSwitch, &SetLogSwitch});
    CFSetDiacriticSetter(&SetDiacriticThroughStore);

    Log("initting prefs");
    i_cdpediaAlbum = "CustomOne";
    i_cdpediaTrack = "CustomTwo";
    i_fileVersion = 0;

    Log("clearing window rects");
    // Each window starts hidden with an empty rect; only the graphics, browser and task windows
    // start visible before the file loads.
    for (auto& window : i_windows) window = WindowRec{false, Rect{0, 0, 0, 0}};
    i_windows[kPrefWind_Graphics].i_visibleB = true;
    i_windows[kPrefWind_Browser].i_visibleB = true;
    i_windows[kPrefWind_Task].i_visibleB = true;

    Log("loading prefs file");
    int loadErr = 0;
    // A load failure is kept as a status rather than thrown, so the store is still made.
    try {
        LoadPrefs();
    } catch (...) {
        loadErr = ExceptionToErr();
    }

    SetValue(kPref_EnableLogging, true);
    UpdateLogging();
    // Thread logging ends off, whatever the file held.
    SetValue(kPref_LogThreads, false);
    UpdateLogging();

    // An error while loading leaves the folders to the next start.
    loadErr = CLibraryFolders(this).SetDefaultFolders(loadErr);

    SetDefaults();
    FillCaches();
    UpdateLogging();
    // A non-zero status stops the destructor from saving, so a failed load never writes the
    // defaults over the file.
    i_loadErr = loadErr;
}

CPreferences::~CPreferences() {
    if (!i_loadErr) {
        try {
            // Save errors are swallowed so that the destructor never throws.
            SavePrefs();
        } catch (...) {
        }
    }
    CPreferences* self = this;
    // Only the store still installed clears the pointer and turns diacritic-insensitive
    // comparisons back on. A store destroyed after a newer one was installed leaves the newer one
    // in place.
    if (s_prefsP.compare_exchange_strong(self, nullptr)) CFStoreDiacriticInsensitive(true);
}

// Null before the first store is made and after it is destroyed; the read is atomic, so any thread
// may call it.
CPreferences* CPreferences::Get() {
    return s_prefsP.load();
}

void CPreferences::FillCaches() {
    // The flags go into atomics so they can be read without the dictionary mutex.
    i_hq4xB.store(GetAs_Bool(kPref_HQ4X));
    i_fuzzyBlitB.store(GetAs_Bool(kPref_FuzzyBlit));
    i_browser_font_sizeS = GetAs_SInt16(kPref_BrowserFontSize);
    // A file read into the dictionary directly bypasses SetRealValue.
    i_diacriticB.store(GetAs_Bool(kPref_DiacriticInsensitive, true));
    if (s_prefsP.load() == this) CFStoreDiacriticInsensitive(i_diacriticB.load());
}

void CPreferences::SetDirty() {
    // From a preemptive thread, the mark is posted asynchronously to the main thread and this call
    // returns at once.
    if (IsPreemptiveThread()) {
        (new MT_PrefSetDirty())->call(kCMT_Async);
        return;
    }
    // Nothing is marked while there is no application or while it refuses marks.
    if (!gApp || !gApp->CanSetDirty()) return;
    i_dirtyB.store(true);
    // A dirty store also marks the linked library dirty, when one exists.
    if (CLibraryLink* library = CLibraryLink::Get()) library->SetDirty(true, nullptr);
}

void CPreferences::InitializeComplete() {
    const CPrefHooks& hooks = PrefHooks();
    // A stored ring size is clamped in place, so stored 0.5 becomes 1. Without one, the hook's
    // size is clamped and stored. With neither, nothing is written.
    const bool hadRing = ContainsKey(kPref_HalfRingMegs);
    if (hadRing || hooks.ringHalfSizeMegs) {
        const float ring = hadRing ? GetAs_Float(kPref_HalfRingMegs) : hooks.ringHalfSizeMegs();
        const float clamped = ClampHalfRingMegs(ring);
        if (!hadRing || clamped != ring) SetValue(kPref_HalfRingMegs, clamped);
    }

    // The warning shows only when skip-silence is off and no warning was recorded; having it on
    // counts as having been warned.
    if (GetAs_Bool(kPref_SkipSilenceEnd)) {
        SetValue(kPref_WarnedSkipSilenceEnd, true);
    } else if (!GetAs_Bool(kPref_WarnedSkipSilenceEnd)) {
        SuperString title = SSLocalize("Note");
        title.append_cstr(":");
        // The label goes in by replacement: a translated text is no format.
        SuperString message(
            CFStrLocalize(kLocalized_Strings, CFSTR("warn_skip_silence"), FromUTF8(kWarnSkipSilence).ref()),
            false);
        message.Replace(SuperString("%s"), SSLocalize("dlg/300/Skip Silence at end of song"), false);
        const std::vector<Quick3ButtonRec> buttons = {{SSLocalize("No"), 'N', 0},
                                                      {SSLocalize("Yes"), 'Y', 0}};
        const SuperString check = SSLocalize("Do not warn me again");
        bool checked = false;
        // An answer of 1 turns skip-silence back on. The check box records the warning whichever
        // button was pressed.
        if (Quick3Button(title, message, buttons, &check, &checked) == 1)
            SetValue(kPref_SkipSilenceEnd, true);
        if (checked) SetValue(kPref_WarnedSkipSilenceEnd, true);
    }
}

// Goes through SetValue so that AfterSet updates the cached flag once the program is up.
void CPreferences::SetFuzzyBlit(bool on) {
    SetValue(kPref_FuzzyBlit, on);
}

void CPreferences::SetHighQualUpscale(bool on) {
    SetValue(kPref_HQ4X, on);
}

// ---- Typed access

bool CPreferences::ContainsKey(const char* key) const {
    // Each getter holds the mutex for its own read only, so two reads in a row are not atomic
    // together.
    ScMutex lock(&i_dictMutex);
    return i_dict.ContainsKey(key);
}

bool CPreferences::GetAs_Bool(const char* key, bool defaultValue) const {
    ScMutex lock(&i_dictMutex);
    CFTypeRef value = i_dict.GetValue(key);
    if (!value) return defaultValue;
    // Booleans compare against kCFBooleanTrue. A number reads as true when it is non-zero, so 2 is
    // true; any other type, or no value, gives defaultValue.
    if (CFGetTypeID(value) == CFBooleanGetTypeID()) return value == kCFBooleanTrue;
    // Older files kept some switches as numbers.
    if (CFGetTypeID(value) == CFNumberGetTypeID()) return NumberAsInt(static_cast<CFNumberRef>(value)) != 0;
    return defaultValue;
}

SInt16 CPreferences::GetAs_SInt16(const char* key, short defaultValue) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_SInt16(key, defaultValue);
}

SInt32 CPreferences::GetAs_SInt32(const char* key) const {
    ScMutex lock(&i_dictMutex);
    CFTypeRef value = i_dict.GetValue(key);
    // Floating values are read by truncation, as the number conversion does.
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
    SInt32 result = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result);
    return result;
}

float CPreferences::GetAs_Float(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_Float(key);
}

double CPreferences::GetAs_Double(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_Double(key);
}

SuperString CPreferences::GetAs_String(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_SString(key);
}

OSType CPreferences::GetAs_OSType(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_OSType(key);
}

CFGregorianDate CPreferences::GetAs_GregDate(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_GregDate(key);
}

CFDictionaryRef CPreferences::GetAs_Dict(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_Dict(FromUTF8(key).ref());
}

CFMutableDictionaryRef CPreferences::CopyAs_Dict(const char* key) const {
    ScMutex lock(&i_dictMutex);
    CFDictionaryRef dict = i_dict.GetAs_Dict(FromUTF8(key).ref());
    // A mutable copy the caller owns; null when the key holds no dictionary.
    return dict ? CFDictionaryCreateMutableCopy(0, dict) : nullptr;
}

CFArrayRef CPreferences::GetAs_Array(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_Array(FromUTF8(key).ref());
}

CFDateRef CPreferences::GetAs_Date(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetAs_Date(key);
}

CFTypeRef CPreferences::GetValue(const char* key) const {
    ScMutex lock(&i_dictMutex);
    return i_dict.GetValue(key);
}

void CPreferences::RemoveValue(const char* key) {
    ScMutex lock(&i_dictMutex);
    i_dict.RemoveValue(key);
}

void CPreferences::SetValue(const char* key, bool value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, short value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, int value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, unsigned int value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, long value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, float value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, double value) {
    i_dict.SetValue(key, value);
}
void CPreferences::SetValue(const char* key, const char* text) {
    i_dict.SetValue(key, text);
}
void CPreferences::SetValue(const char* key, const SuperString& text) {
    i_dict.SetValue(key, text);
}
void CPreferences::SetValue(const char* key, const CFGregorianDate& date) {
    i_dict.SetValue(key, date);
}
void CPreferences::SetValue_OSType(const char* key, OSType code) {
    i_dict.SetValue_OSType(key, code);
}

void CPreferences::SetValue(const char* key, CFTypeRef value) {
    // A null value stores nothing but still counts as a write.
    if (!value) {
        // Routed straight to SetRealValue, so AfterSet and SetDirty still run for the key.
        SetRealValue(FromUTF8(key).ref(), nullptr);
        return;
    }
    i_dict.SetValue(key, value);
}

void CPreferences::SetRealValue(CFStringRef key, CFTypeRef value) {
    i_dict.SetRealValue(key, value);
}

// ---- Windows

void CPreferences::SetShowing(PREF_WindType window, bool visible) {
    // A window outside the table is ignored; a valid change marks the store dirty.
    if (window < 0 || window >= kPrefWind_NUM) return;
    i_windows[window].i_visibleB = visible;
    SetDirty();
}

CPreferences::WindowRec CPreferences::GetWindowRec(PREF_WindType window) const {
    // A window outside the table reads as hidden with an empty rect.
    if (window < 0 || window >= kPrefWind_NUM) return WindowRec{false, Rect{0, 0, 0, 0}};
    return i_windows[window];
}

// ---- Scope guards

namespace {

// Writes with ScSetDirtyOK holding false and returns the value held before (false when absent).
// With no store or an empty key, nothing is written and false comes back.
bool SetWithoutDirty(const SuperString& key, bool value) {
    CPreferences* prefs = CPreferences::Get();
    if (!prefs || key.empty()) return false;
    const bool saved = prefs->GetAs_Bool(key.utf8_cstr(), false);
    ScSetDirtyOK off(false);
    prefs->SetValue(key.utf8_cstr(), value);
    return saved;
}

} // namespace

ScSetReset_Pref_Bool::ScSetReset_Pref_Bool(const char* key, bool value)
    : i_savedB(false), i_key(FromUTF8(key)) {
    AssertMainThread_PleaseCrash();
    // Main thread only; the value before is kept so that the destructor can put it back through
    // the same path.
    i_savedB = SetWithoutDirty(i_key, value);
}

ScSetReset_Pref_Bool::~ScSetReset_Pref_Bool() {
    // A switch that was absent before comes back as an explicit false rather than being removed.
    SetWithoutDirty(i_key, i_savedB);
}

// ---- Diacritics for the text comparisons

CPrefHooks& PrefHooks() {
    // One hook table for the process, made on first use; InitializeComplete reads its ring size
    // hook when no size is stored.
    static CPrefHooks s_hooks;
    return s_hooks;
}
