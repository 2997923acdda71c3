#pragma once
// What the audio engine asks of the subsystems above it. The application
// installs the hooks at start-up; tests install doubles. A missing hook
// leaves its feature out: no current song, no progress display, no dialog.

#include <vector>

#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"

class CAudioPlayerSong;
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

    // ---- What the audio player asks of the song library. Main thread.
    // Whether the song is the library's current song; *noneCurrent tells
    // whether the library has none.
    bool (*isCurrentSong)(CAudioPlayerSong* song, bool* noneCurrent) = nullptr;
    // The show screen goes away.
    void (*hideTemplate)() = nullptr;
    // Opens the song's launch file.
    void (*doLaunchFile)(CAudioPlayerSong* song) = nullptr;
    void (*removeSongFromQue)(CAudioPlayerSong* song, bool validate) = nullptr;
    // The library's scrubbing scope: begun (answering the scope) and ended.
    void* (*beginScrubbing)() = nullptr;
    void (*endScrubbing)(void* scope) = nullptr;

    // ---- The menus by ID that the device menus live in. Main thread.
    // Empties the menu (made when missing) and appends one item per text;
    // "(-" makes a separator.
    void (*fillMenu)(short menuID, const std::vector<SuperString>& texts) = nullptr;
    // The 1-based position of the first item whose text equals the text,
    // case ignored; 0 for none or an empty text.
    short (*menuItemIndex)(short menuID, const SuperString& text) = nullptr;
    // The text of the item at the position ("(-" for a separator); empty
    // when there is none.
    SuperString (*menuItemText)(short menuID, short position) = nullptr;
};

// Main thread, at start-up; read from any thread.
CAudioHooks& AudioHooks();
