#include "prefs/CPreferences.h"

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"

namespace {

std::atomic<CPreferences*> s_prefsP{nullptr};

// What the text comparisons read. The live store keeps it equal to its
// cache; with no store it is on, unless a caller without a store (a test)
// has set it.
std::atomic<bool> s_diacriticB{true};

const char* const kLogKeys[kLogType_NUM] = {kPref_EnableLogging, kPref_LogThreads, kPref_LogNetworking,
                                            kPref_LogMemory};

bool KeyIs(CFStringRef key, const char* phrase) {
    return CFStringEqual(key, SuperString(phrase).ref(), false);
}

} // namespace

CPreferences::CPreferences() : i_dict(CFDictionaryCreateMutable(0)) {
    SetValue(kPref_EnableLogging, false);
    UpdateLogging();
    s_prefsP.store(this);

    Log("initting prefs");
    // Loading the preferences file comes here.

    SetValue(kPref_EnableLogging, true);
    UpdateLogging();
    SetValue(kPref_LogThreads, false);
    UpdateLogging();

    SetDefault(kPref_DiacriticInsensitive, true);
    SetDefault(kPref_LogNetworking, false);
    SetDefault(kPref_LogMemory, false);
    UpdateLogging();

    // A file read into the dictionary directly bypasses SetRealValue.
    i_diacriticB.store(GetAs_Bool(kPref_DiacriticInsensitive, true));
    s_diacriticB.store(i_diacriticB.load());
}

CPreferences::~CPreferences() {
    CPreferences* self = this;
    if (s_prefsP.compare_exchange_strong(self, nullptr)) s_diacriticB.store(true);
    CFRelease(i_dict);
}

CPreferences* CPreferences::Get() {
    return s_prefsP.load();
}

bool CPreferences::GetAs_Bool(const char* key, bool defaultValue) const {
    SuperString k(key);
    ScMutex lock(&i_dictMutex);
    CFTypeRef value = CFDictionaryGetValue(i_dict, k.ref());
    if (!value) return defaultValue;
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    if (CFGetTypeID(value) == CFNumberGetTypeID()) {
        SInt64 n = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
        return n != 0;
    }
    return defaultValue;
}

bool CPreferences::ContainsKey(const char* key) const {
    SuperString k(key);
    ScMutex lock(&i_dictMutex);
    return CFDictionaryContainsKey(i_dict, k.ref());
}

void CPreferences::SetValue(const char* key, bool value) {
    SetRealValue(SuperString(key).ref(), value ? kCFBooleanTrue : kCFBooleanFalse);
}

void CPreferences::SetDefault(const char* key, bool value) {
    if (!ContainsKey(key)) SetValue(key, value);
}

void CPreferences::SetRealValue(CFStringRef key, CFTypeRef value) {
    if (key && value) {
        ScMutex lock(&i_dictMutex);
        CFDictionarySetValue(i_dict, key, value);
    }
    if (key && KeyIs(key, kPref_DiacriticInsensitive)) {
        const bool on = value == kCFBooleanTrue;
        i_diacriticB.store(on);
        if (s_prefsP.load() == this) s_diacriticB.store(on);
    }
    SetDirty();
}

int CPreferences::SetLogging(LogType type, bool on) {
    if (type < 0 || type >= kLogType_NUM) {
        SS_ASSERT(0);
        return 0;
    }
    SetValue(kLogKeys[type], on);
    UpdateLogging();
    return 0;
}

bool CPreferences::Logging(LogType type) {
    if (type < 0 || type >= kLogType_NUM) return false;
    ScMutex lock(&i_loggingMutex);
    return i_loggingA[type];
}

void CPreferences::UpdateLogging() {
    const bool enabled = GetAs_Bool(kPref_EnableLogging);
    bool values[kLogType_NUM];
    for (int i = 0; i < kLogType_NUM; ++i) values[i] = enabled && GetAs_Bool(kLogKeys[i]);
    ScMutex lock(&i_loggingMutex);
    for (int i = 0; i < kLogType_NUM; ++i) i_loggingA[i] = values[i];
}

bool CFGetDiacriticInsensitive() {
    return s_diacriticB.load(std::memory_order_relaxed);
}

void CFSetDiacriticInsensitive(bool on) {
    if (CPreferences* prefs = CPreferences::Get())
        prefs->SetValue(kPref_DiacriticInsensitive, on);
    else
        s_diacriticB.store(on, std::memory_order_relaxed);
}
