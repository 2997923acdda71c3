#pragma once
// What a song's metadata asks of the application and of the file formats,
// which live above or beside the songs: the application installs them at
// start-up. Unset, the graphics are not re-synced and no zip can be looked
// into (a zipped song then has no format of its own).

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CG_Overlay;
class CSong;

struct CSongMetaHooks {
    // The application's re-sync of the graphics: kind 1 re-seeks them to the
    // audio; kind 3 makes seconds the playing song's slip first. Main thread.
    void (*reSync)(short kind, float seconds) = nullptr;
    // Opens the song's zip through the application's zipper and gives the
    // names of its audio and video members (empty when it has none); false
    // when the zip cannot be opened.
    bool (*zipMemberNames)(CSong* song, SuperString* audio, SuperString* video) = nullptr;

    // What loading a song asks of the file formats (InstallSongFormatHooks).
    // Opens the song's zip, extracts its members and points the song's roles
    // at them; the song keeps the open container. A status.
    int (*unzipSong)(CSong* song) = nullptr;
    // The folder the song's open, valid zip was extracted into; false when
    // there is none.
    bool (*zipFolder)(CSong* song, FSRef* folder) = nullptr;
    // Disposes of the song's open zip container (its extracted files go).
    void (*deleteZip)(CSong* song) = nullptr;
    // Splits a KMA container into a temporary audio file and graphics file.
    int (*kmaConvert)(const FSRef& file, FSRef* audio, FSRef* graphics) = nullptr;
    // The duration in CD sectors written in a KMA container's header; 0
    // when none can be read.
    long (*kmaSectors)(const FSRef& file) = nullptr;
    // Opens the song's zip and stores the duration of its graphics member;
    // false when the zip cannot be opened.
    bool (*zipDuration)(CSong* song) = nullptr;
    // Logs a KFN container's header and directory (KFN songs are not read).
    void (*kfnLog)(const FSRef& file) = nullptr;
    // The graphics file is a CAVS container (MCG, NCG) rather than raw CD+G.
    bool (*cavsIsCDG)(const FSRef& file) = nullptr;
    // The music-store manager's finish of a purchased song after its pull
    // (CMusicStoreMgr::CompletePurchase): 1 when it finished the song, 0
    // when it did not, -1 when there is no manager.
    int (*completePurchase)(CSong* song) = nullptr;
    // A layer that shows the song's timed lyrics; null when none can be made.
    CG_Overlay* (*newLyricsOverlay)(CSong* song, bool eraseBeforeSweep) = nullptr;
};

// Installed on the main thread at start-up; read from any thread.
CSongMetaHooks& SongMetaHooks();
