#pragma once
// What the display code asks of the song record and the video windows, which
// are built above or beside it: the application (or a test) installs the
// answers at start-up. An unset hook gives the answer of a song without
// metadata: channels 0 and 1, no video file, an empty title.

#include <cstdint>

#include "foundation/SuperString.h"

class CQtVideoFile;
class CSong;

struct CDisplayHooks {
    // The song's 'gChn': bit n set shows CD+G channel n. The song may be null.
    uint16_t (*graphicChannels)(CSong* songP) = nullptr;
    // The song's video file, or null.
    CQtVideoFile* (*videoFile)(CSong* songP) = nullptr;
    // The song's title.
    SuperString (*songTitle)(CSong* songP) = nullptr;
    // Makes the application's first video window visible.
    void (*showFirstVideoWindow)() = nullptr;
};

// Installed on the main thread at start-up; read there.
CDisplayHooks& DisplayHooks();

// The answers, with the defaults of unset hooks.
uint16_t Display_GraphicChannels(CSong* songP);
CQtVideoFile* Display_VideoFile(CSong* songP);
SuperString Display_SongTitle(CSong* songP);
