#pragma once
// The pitch and tempo a song may carry, and the parameters of the time
// stretcher, kept in the preference "sound touch prefs" (a dictionary of four
// integers; missing or empty, the defaults stand).

#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"

namespace soundtouch {
class SoundTouch;
}

constexpr const char* kPref_SoundTouch = "sound touch prefs";

// The stretcher's setting numbers.
enum : int {
    kST_UseAAFilter = 0,
    kST_AAFilterLength = 1,
    kST_UseQuickSeek = 2,
    kST_SequenceMs = 3,
    kST_SeekWindowMs = 4,
    kST_OverlapMs = 5,
};

// 0 stands for no tempo set (1.0); otherwise clamped to 0.5..1.5.
float ValidateTempo(float tempo);
// Clamped to -6..6 semitones.
short ValidatePitch(short pitch);
// The preference key of setting 1, 3, 4 or 5; any other reports the failed
// check "0" and answers an empty key.
SuperString ST_SettingToKey(int setting);
// +1. The stored dictionary when it has an entry, else the four defaults
// (nothing is stored). Logs what it answers. Any thread.
CFMutableDictionaryRef CopyCurSoundTouchPrefs();
// Quick seek off, the anti-alias filter on, then settings 1, 3, 4 and 5 from
// the preference (a key missing from a stored dictionary gives 0).
void ConfigureSoundTouch(soundtouch::SoundTouch& processor);
// +1. The description of the parameters dialog.
CFMutableDictionaryRef CopySoundTouchDialogDict();
// Runs the parameters dialog; a confirmation stores its values as the
// preference. Main thread.
void SoundTouch_EditPrefs();
