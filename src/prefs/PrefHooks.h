#pragma once
// What the preference store asks of the subsystems above it: their value
// rules and defaults. The application installs them at start-up, before the
// store loads; a missing hook leaves its preference alone (no rule, no
// default) and counts the MP3 encoder as present.

#include "platform/cf/CFDictionary.h"

struct CPrefHooks {
    // The audio ring: a half size in megabytes clamped to its range, and the
    // half size the ring has now.
    float (*ringSizeClampedMegs)(float megabytes) = nullptr;
    float (*ringHalfSizeMegs)() = nullptr;
    // Whether the MP3 encoder can be used.
    bool (*mp3EncoderAvailable)() = nullptr;
    // +1. The default look settings of timed lyrics.
    CFMutableDictionaryRef (*copyLookDefaults)() = nullptr;
    // Whether the KaraokeCloud store is part of this release.
    bool (*karaokeCloudInRelease)() = nullptr;
    // The standard song-name template ("L-T-R-S"; spaced "L-T - R - S").
    const char* (*standardNameTemplate)(bool spaced) = nullptr;
};

// Main thread, at start-up; the store reads them from any thread.
CPrefHooks& PrefHooks();
