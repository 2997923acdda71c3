#pragma once
// What the audio engine asks of the subsystems above it. The application
// installs the hooks at start-up; tests install doubles. A missing hook
// leaves its feature out: no current song, no progress display, no dialog.

#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"

class CSong;

struct CAudioHooks {
    // The song the library plays now, or null. Any thread.
    CSong* (*currentSong)() = nullptr;
    // The browser window's LCD: its message and its bar (-1 hides the bar),
    // then a redraw. Main thread.
    void (*setLCD)(const SuperString& message, float progress) = nullptr;
    // The application's progress bar. Main thread.
    void (*setAppProgress)(float fraction) = nullptr;
    // Runs the data-driven dialog that a description dictionary sets out
    // (its "value dict" holds the values); true when the user confirmed, and
    // the description's "value dict" then holds what was entered. Main thread.
    bool (*runValuesDialog)(CFMutableDictionaryRef description) = nullptr;
};

// Main thread, at start-up; read from any thread.
CAudioHooks& AudioHooks();
