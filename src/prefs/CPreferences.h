#pragma once
// The preference store: every setting in one dictionary keyed by English
// phrases, with cached copies of the few values read very often. Only the
// settings the lower layers need exist so far.

#include <atomic>

#include "platform/cf/CoreFoundation.h"
#include "prefs/LogType.h"
#include "threads/CMutex.h"

// Key phrases.
#define kPref_DiacriticInsensitive "Diacritic Insensitive Searching"
#define kPref_EnableLogging "Enable Logging"
#define kPref_LogThreads "Log Threads"
#define kPref_LogNetworking "Log Networking"
#define kPref_LogMemory "Log Memory"

class CPreferences {
public:
    CPreferences();
    virtual ~CPreferences();
    CPreferences(const CPreferences&) = delete;
    CPreferences& operator=(const CPreferences&) = delete;

    // The one live store, or null before it is built and after it is gone.
    static CPreferences* Get();

    // Typed access; a missing key gives the default.
    bool GetAs_Bool(const char* key, bool defaultValue = false) const;
    bool ContainsKey(const char* key) const;
    void SetValue(const char* key, bool value);
    // Every write ends here: stores the pair (a null value stores nothing),
    // keeps the caches of the key current and marks the store dirty.
    void SetRealValue(CFStringRef key, CFTypeRef value);

    void SetDirty() { i_dirtyB.store(true); }
    bool IsDirty() const { return i_dirtyB.load(); }

    bool GetDiacriticInsensitive() const { return i_diacriticB.load(std::memory_order_relaxed); }

    // The logging switches; answers 0.
    int SetLogging(LogType type, bool on);
    bool Logging(LogType type);
    void UpdateLogging();

private:
    void SetDefault(const char* key, bool value);

    std::atomic<bool> i_dirtyB{false};
    std::atomic<bool> i_diacriticB{true};
    CMutex i_loggingMutex;
    bool i_loggingA[kLogType_NUM] = {};
    mutable CMutex i_dictMutex;
    CFMutableDictionaryRef i_dict;
};
