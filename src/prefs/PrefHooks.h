#pragma once
// What the preference store asks of the subsystems above it: their value
// rules and defaults. The application installs them at start-up, before the
// store loads; a missing hook leaves its preference alone (no rule, no
// default) and counts the MP3 encoder as present.

#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"

struct CPrefHooks {
    // The half size in megabytes the audio ring has now.
    float (*ringHalfSizeMegs)() = nullptr;
    // Whether the MP3 encoder can be used.
    bool (*mp3EncoderAvailable)() = nullptr;
    // +1. The default look settings of timed lyrics.
    CFMutableDictionaryRef (*copyLookDefaults)() = nullptr;
    // Whether the KaraokeCloud store is part of this release.
    bool (*karaokeCloudInRelease)() = nullptr;

    // The application's volume of a device (0 the output, 1 the first
    // microphone), 0 to 1; false without an application. Setting one applies
    // it.
    bool (*appVolume)(int device, float* volume) = nullptr;
    void (*setAppVolume)(int device, float volume) = nullptr;
    // The application's window of a remembered type: its bounds on screen
    // and, for a video window, its full-screen key and state (bounds are
    // then the ones it returns to). False when there is no such window.
    bool (*windowRecord)(short window, Rect* bounds, SuperString* zoomKey, bool* zoomed) = nullptr;
    // The music-store manager's answers; unset while there is no manager.
    short (*storeIncludeLibEnum)() = nullptr;
    bool (*storeIsOnButDoesntExist)() = nullptr;
    // Adds the media importer and exporter maps to the copy of the settings
    // about to be written.
    void (*addCodecMaps)(CFMutableDictionaryRef settings) = nullptr;
    // +1. The full one-click purchase settings of a stored record; null when
    // the user cancelled.
    CFMutableDictionaryRef (*copyOneClickCreds)(CFDictionaryRef stored) = nullptr;
};

// Main thread, at start-up; the store reads them from any thread.
CPrefHooks& PrefHooks();
