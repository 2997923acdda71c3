#pragma once
// Every online service is reached through one base URL; the environment
// variable SONVI_URL_<SERVICE> replaces it, so tests talk to local stand-ins.

#include "foundation/SuperString.h"

// Service keys.
inline constexpr const char* kService_PTS = "PTS";             // streaming store API
inline constexpr const char* kService_PTD = "PTD";             // Party Tyme Downloads site
inline constexpr const char* kService_KC = "KC";               // KaraokeCloud API
inline constexpr const char* kService_KCBanner = "KC_BANNER";  // KaraokeCloud banner pages
inline constexpr const char* kService_KCSongs = "KC_SONGS";    // KaraokeCloud song files
inline constexpr const char* kService_Locker = "LOCKER";       // Karaoke Locker
inline constexpr const char* kService_Web = "WEB";             // the product's own site
inline constexpr const char* kService_Analytics = "ANALYTICS"; // analytics collection
inline constexpr const char* kService_Update = "UPDATE";       // update files
inline constexpr const char* kService_CST = "CST";             // ChillSecTran store site

// The base URL of a service; empty for an unknown key.
SuperString GetServiceBaseURL(const char* service);
// The host of the base URL, with its port when it names one.
SuperString GetServiceHost(const char* service);
// The host of a URL text (with its port), empty when it has none.
SuperString GetURLHost(const SuperString& url);
