#pragma once
// What a song's metadata asks of the application and of the file formats,
// which live above or beside the songs: the application installs them at
// start-up. Unset, the graphics are not re-synced and no zip can be looked
// into (a zipped song then has no format of its own).

#include "foundation/SuperString.h"

class CSong;

struct CSongMetaHooks {
    // The application's re-sync of the graphics: kind 1 re-seeks them to the
    // audio; kind 3 makes seconds the playing song's slip first. Main thread.
    void (*reSync)(short kind, float seconds) = nullptr;
    // Opens the song's zip through the application's zipper and gives the
    // names of its audio and video members (empty when it has none); false
    // when the zip cannot be opened.
    bool (*zipMemberNames)(CSong* song, SuperString* audio, SuperString* video) = nullptr;
};

// Installed on the main thread at start-up; read from any thread.
CSongMetaHooks& SongMetaHooks();
