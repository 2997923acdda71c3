#pragma once
// What a playing song asks of the application: its video windows, which the
// song zooms, shows and hides on play and pause, and the output's mute and
// logarithmic volume. The application installs the answers at start-up; an
// unset hook gives an application without video windows, not muted, at full
// volume.

#include "prefs/CPreferences.h"

struct CSongPlayHooks {
    // The video window of the kind (kPrefWind_Graphics, kPrefWind_Graphics2):
    // false when there is none, else whether it shows and is full screen.
    bool (*videoWindowState)(PREF_WindType kind, bool* showingP, bool* fullP) = nullptr;
    // Toggles the window between full screen and its own bounds.
    void (*zoomVideoWindow)(PREF_WindType kind) = nullptr;
    // Shows and selects the window, or hides it.
    void (*showVideoWindow)(PREF_WindType kind, bool show) = nullptr;
    void (*setVideoWindowOnTop)(PREF_WindType kind, bool onTop) = nullptr;
    bool (*outputMuted)() = nullptr;
    float (*outputLogVolume)() = nullptr;
};

// Installed on the main thread at start-up.
CSongPlayHooks& SongPlayHooks();
