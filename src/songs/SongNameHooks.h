#pragma once
// What a song asks of the song-name templates and their parser, which live
// with the dialogs above it. The application installs them at start-up;
// without them a template name is the plain name and a template parse finds
// nothing (the choice comes back as a cancel).

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

struct FDB_Entry;

struct CSongNameHooks {
    // The built-in "L-T-R-S (V)" (spaced "L-T - R - S (V)") itself: laid out
    // for an entry without rendition it gives the form without "(V)".
    const char* (*nameTemplateLTRSV)(bool spaced) = nullptr;
    // The entry laid out by the template; partMissing tells whether an
    // album, song or artist was empty and got its "Unknown ..." text.
    SuperString (*createNameFromTemplate)(const char* nameTemplate, const FDB_Entry* entry, bool* partMissing,
                                          bool plainMinus) = nullptr;
    // Parses the file's name (and folder names) by the template menu item in
    // the choice, asking the user when it holds none, into the entry; the
    // choice comes back rewritten, exactly 0x8000 for a cancel.
    void (*templateParse)(const FSRef& file, UInt16& choice, FDB_Entry& entry) = nullptr;
};

// Main thread, at start-up; read from any thread.
CSongNameHooks& SongNameHooks();
