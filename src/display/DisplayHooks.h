#pragma once
// What the display code asks of the song record, the application and the
// layers built above or beside it: the application (or a test) installs the
// answers at start-up. An unset hook gives the answer of a song without
// metadata that does not play (channels 0 and 1, no video file, an empty
// title), of an application without video windows or About display, and of
// a song without lyrics layer.

#include <cstdint>

#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "prefs/CPreferences.h"

class CG_Overlay;
class CGraphicsPort;
class CQtVideoFile;
class CSong;

struct CDisplayHooks {
    // The song's 'gChn': bit n set shows CD+G channel n. The song may be null.
    uint16_t (*graphicChannels)(CSong* songP) = nullptr;
    // The song's video file, or null.
    CQtVideoFile* (*videoFile)(CSong* songP) = nullptr;
    // The song's title.
    SuperString (*songTitle)(CSong* songP) = nullptr;
    // Whether the song plays now.
    bool (*songIsPlaying)(CSong* songP) = nullptr;
    // The song's file type code, lower case ('.mid', '.kar', ...).
    OSType (*songFileType)(CSong* songP) = nullptr;
    // The song's lyrics layer, or null; and that layer presenting itself at
    // an opacity.
    CG_Overlay* (*lyricsLayer)(CSong* songP) = nullptr;
    void (*presentLyrics)(CG_Overlay* layerP, float opacity) = nullptr;
    // Makes the application's first video window visible.
    void (*showFirstVideoWindow)() = nullptr;
    // The port of the application's window of that type, or null.
    CGraphicsPort* (*videoPort)(PREF_WindType type) = nullptr;
    // While the About display shows: true, and its picture's frame.
    bool (*aboutFrame)(Rect* frameP) = nullptr;
    // The playing song's tempo factor.
    float (*currentTempo)() = nullptr;
};

// Installed on the main thread at start-up; read there.
CDisplayHooks& DisplayHooks();

// The answers, with the defaults of unset hooks.
uint16_t Display_GraphicChannels(CSong* songP);
CQtVideoFile* Display_VideoFile(CSong* songP);
SuperString Display_SongTitle(CSong* songP);
bool Display_SongIsPlaying(CSong* songP);
OSType Display_SongFileType(CSong* songP);
CG_Overlay* Display_LyricsLayer(CSong* songP);
CGraphicsPort* Display_VideoPort(PREF_WindType type);
bool Display_AboutFrame(Rect* frameP);
// 1.0 without a playing song.
float Display_CurrentTempo();
