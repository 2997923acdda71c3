// Three small services of the preference store: the one-time warnings and
// their reset, the logging switches, and the dates that say when to look
// for updates.

#include <atomic>
#include <tuple>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/cf/CFDate.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefHooks.h"
#include "threads/Alerts.h"

// Mirrors the networking log switch; UpdateLogging sets it alongside i_loggingA.
std::atomic<bool> s_logServerB{false};

namespace {

// A one-time warning's key, and the value it gets when first added or reset.
struct WarningRec {
    bool i_default;
    const char* i_key;
};

// The flags behind the check boxes that keep a warning from coming back.
const WarningRec kWarnings[] = {
    {false, "Don't warn about target mode"},
    {false, "Dont warn that add to library does not copy"},
    {false, "already asked to replace key shortcuts file 1"},
    {false, "Dont warn: if auto update fails, do a manual download"},
    {false, "Dont warn: how to install update"},
    {false, "Dont warn: how to install 64bit update"},
    {false, "warned lame encoder missing"},
    {true, "warn about deleting last song"},
    {false, "VevodevOvud don't warn streaming expires soon"},
    {false, "Warned about Karoake Locker"},
    {false, "Do not warn about Karaoke Version sample songs"},
    {false, "KJ Pro do not warn if no account"},
    {false, "KaraokeCloud no warning about include audio only"},
    {true, "Warn about playing HD video"},
    {false, "Do not warn about VevodevOvud sample songs"},
    {true, "KaraokeCloud show banner ad"},
    {false, "PartyTymePro no warning about very large tether database"},
    {false, "Warned about converting to subscription"},
    {true, "Warn about full disk access"},
};

// Indexed by LogType, so the order must follow that enum.
const char* const kLogKeys[kLogType_NUM] = {kPref_EnableLogging, kPref_LogThreads, kPref_LogNetworking,
                                            kPref_LogMemory};

const char kUpdateFrequencyKey[] = "Update Frequency";
// Indexed by UpdateCheckType, so the order must follow that enum: app, stores, running.
const char* const kLastCheckKeys[3] = {"date of last check: app", "date of last check: stores",
                                       "date of last check: running"};

// The check intervals of the frequencies 2 to 5 (the stored value plus 1).
double CheckInterval(short frequency) {
    // In seconds: a minute, a day, a week, and about a month (30.4 days) for 5 or any other value.
    switch (frequency) {
    case 2:
        return 60;
    case 3:
        return 86400;
    case 4:
        return 604800;
    default:
        return 2628000;
    }
}

// The time source of IsTimeToCheckForUpdate. SetClock swaps it, and null restores the system
// clock.
std::atomic<CPreferences::Clock> s_clock{&CFAbsoluteTimeGetCurrent};

// "Log Strings", read once until forgotten.
std::atomic<bool> s_logStringsKnownB{false};
std::atomic<bool> s_logStringsB{false};

} // namespace

// ---- Warnings

void CPreferences::InitWarnings() {
    // Adds only missing keys, so a box the user already ticked keeps its value.
    for (const WarningRec& warning : kWarnings)
        if (!ContainsKey(warning.i_key)) SetValue(warning.i_key, warning.i_default);
}

void CPreferences::ResetWarnings() {
    for (const WarningRec& warning : kWarnings) SetValue(warning.i_key, warning.i_default);
    // Besides resetting the flags, zeroes every field of the last RAM warning date.
    SetValue("Date of last RAM warning", CFGregorianDate{0, 0, 0, 0, 0, 0});
    MessageAlert(SSLocalize("All warnings have been reset to their default values.").c_str());
}

// ---- Logging switches

int CPreferences::SetLogging(LogType type, bool on) {
    // A bad type asserts but still answers 0, like success.
    if (type < 0 || type >= kLogType_NUM) {
        SS_ASSERT(0);
        return 0;
    }
    SetValue(kLogKeys[type], on);
    // Rebuilds the cached switches so Logging sees the change at once.
    UpdateLogging();
    return 0;
}

bool CPreferences::Logging(LogType type) {
    if (type < 0 || type >= kLogType_NUM) return false;
    ScMutex lock(&i_loggingMutex);
    return i_loggingA[type];
}

void CPreferences::UpdateLogging() {
    // The store is read before i_loggingMutex is taken, and only the copy is made under it. Each
    // type is on only when the master switch is also on; index 0 is the master switch itself.
    const bool enabled = GetAs_Bool(kPref_EnableLogging);
    bool values[kLogType_NUM];
    for (int i = 0; i < kLogType_NUM; ++i) values[i] = enabled && GetAs_Bool(kLogKeys[i]);
    ScMutex lock(&i_loggingMutex);
    for (int i = 0; i < kLogType_NUM; ++i) i_loggingA[i] = values[i];
    s_logServerB.store(i_loggingA[kLogType_Networking]);
}

void CPreferences::LogTextDrawing(const char* label, CFStringRef text) {
    // Reads "Log Strings" on the first call only, and later changes are ignored until
    // ResetLogTextDrawing. Without a store it counts as off.
    if (!s_logStringsKnownB.load()) {
        CPreferences* prefs = Get();
        s_logStringsB.store(prefs && prefs->GetAs_Bool("Log Strings"));
        s_logStringsKnownB.store(true);
    }
    if (!s_logStringsB.load()) return;
    const SuperString shown(text);
    Logf("*** %s: <%s>\n", label ? label : "", shown.utf8_cstr());
}

void CPreferences::ResetLogTextDrawing() {
    s_logStringsKnownB.store(false);
}

// ---- Update checks

void CPreferences::SetClock(Clock clock) {
    s_clock.store(clock ? clock : &CFAbsoluteTimeGetCurrent);
}

bool CPreferences::IsTimeToCheckForUpdate(UpdateCheckType type, short frequency, const char* key) {
    // Zero means use the stored frequency, which is kept one lower: a stored 2 becomes 3, a daily
    // check.
    if (frequency == 0) frequency = static_cast<short>(GetAs_SInt16(kUpdateFrequencyKey) + 1);
    if (type == kUpdateCheck_Running) {
        // Running checks use their own date and never run more than daily, so every-minute (2)
        // becomes daily (3).
        key = kLastCheckKeys[kUpdateCheck_Running];
        if (frequency == 2) frequency = 3;
    } else if (type == kUpdateCheck_Stores) {
        // Store checks turn 1, which otherwise means no check, into monthly (5). They run every
        // minute while the store is switched on but missing.
        if (frequency == 1) frequency = 5;
        key = kLastCheckKeys[kUpdateCheck_Stores];
        const auto storeMissing = PrefHooks().storeIsOnButDoesntExist;
        if (storeMissing && storeMissing()) frequency = 2;
    }
    // Anything outside 2..5 means no check, so a stored 0 (frequency 1) turns the app check off.
    if (frequency < 2 || frequency > 5) return false;
    if (!key) key = kLastCheckKeys[kUpdateCheck_App];
    CFDateRef last = GetAs_Date(key);
    // No stored date counts as time 0, so the first check is due at once.
    const double lastTime = last ? CFDateGetAbsoluteTime(last) : 0;
    const double now = s_clock.load()();
    // Example: daily, with the last check 90000 s ago; 90000 > 86400, so the current time is
    // stored and true is returned. The negated test answers false on NaN.
    if (!(now > lastTime + CheckInterval(frequency))) return false;
    CFDateRef stamp = CFDateCreate(now);
    SetValue(key, static_cast<CFTypeRef>(stamp));
    CFRelease(stamp);
    return true;
}

bool CPreferences::DateExpired(const char* key, bool store, short month, short day, short year) {
    const CFGregorianDate last = GetAs_GregDate(key);
    // Compares the given day at midnight with the stored date and time, field by field from the
    // year down. Only a strictly later moment expires, so the same day with a stored time of
    // 00:00:00 does not.
    const auto given = std::make_tuple(SInt32(year), int(month), int(day), 0, 0, 0.0);
    const auto stored = std::make_tuple(last.year, int(last.month), int(last.day), int(last.hour),
                                        int(last.minute), last.second);
    if (!(given > stored)) return false;
    if (store)
        SetValue(key, CFGregorianDate{year, static_cast<SInt8>(month), static_cast<SInt8>(day), 0, 0, 0});
    return true;
}

// ---- The last crash report

SuperString CPreferences::GetReportedCrashDate() const {
    return i_crashReportDate;
}

void CPreferences::SetReportedCrashDate(const SuperString& text) {
    // The check skips assigning the string to itself; the store is marked dirty either way.
    if (&text != &i_crashReportDate) i_crashReportDate = text;
    SetDirty();
}
