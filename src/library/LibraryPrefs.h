#pragma once
// The library's reads of the preferences: the fallback stands in while
// there is no preference store (or, for numbers, no such key).

#include "prefs/CPreferences.h"

inline bool PrefBool(const char* key, bool fallback) {
    CPreferences* prefs = CPreferences::Get();
    return prefs ? prefs->GetAs_Bool(key, fallback) : fallback;
}

inline float PrefFloat(const char* key, float fallback) {
    CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->ContainsKey(key) ? prefs->GetAs_Float(key) : fallback;
}

inline long PrefLong(const char* key, long fallback) {
    CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->ContainsKey(key) ? prefs->GetAs_SInt32(key) : fallback;
}
