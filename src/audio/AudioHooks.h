#pragma once
// What the audio engine asks of the subsystems above it. The application
// installs the hooks at start-up; tests install doubles. A missing hook
// leaves its feature out: no current song, no progress display, no dialog.

#include <cstdint>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"
#include "platform/files/FSRef.h"

class CAudioPlayerSong;
class CLame;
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

    // ---- What the streams ask of a song and of the formats and discs
    // beside them. Any thread; a song handed to them is never null.
    // The song's name ('name').
    SuperString (*songName)(CSong* song) = nullptr;
    // Gives the song's metadata to the encoder as its tags (CLame::SetTags);
    // the status.
    int (*songMP3Tags)(CSong* song, CLame* lame) = nullptr;
    // Its key adjust in semitones ('PICH').
    short (*songPitch)(CSong* song) = nullptr;
    // The four-character code of its audio file's type (".mp3").
    uint32_t (*songFileType)(CSong* song) = nullptr;
    // Whether a store preview is silent at that position: the song has no
    // store, or the position lies outside its store's preview window.
    bool (*previewOutOfRange)(CSong* song, double seconds) = nullptr;
    // The URL's content in a new temporary file of its own, named "temp"
    // followed by the type text; a status. The song may be null.
    int (*urlFile)(CSong* song, const SuperString& url, bool escape, const SuperString& typeText,
                   FSRef* out) = nullptr;
    // The source's audio in a new temporary WAV file of 44,100 Hz stereo
    // 16-bit PCM; a status.
    int (*mpegDemux)(const FSRef& source, FSRef* wavOut) = nullptr;
    // Graphics of a type (".cdg", ".mcg", ".ncg", ".raw") as CD+G packets;
    // any other type converts to nothing.
    void (*cavsConvert)(uint32_t type, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) = nullptr;
};

// Main thread, at start-up; read from any thread.
CAudioHooks& AudioHooks();
