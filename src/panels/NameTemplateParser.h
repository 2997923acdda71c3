#pragma once
// The name-template parser runs a song-name template backwards over a file's
// name and the names of the two folders above it, to recover album, track,
// song, artist and rendition. It is literal and greedy from the left: an
// element ends where the text of the token after it first occurs, and a
// track number is the first run of digits that fits. Templates with "/"
// ("/R/S/L-T") describe folder levels, outermost first.
//
// Parses must not run on two threads at once, nor beside a reload of the
// template list: the em-dash switch and the list have no lock.

#include <string>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

struct FDB_Entry;

// The 16-bit template choice passed in and out of TemplateParse.
enum : UInt16 {
    kTemplateChoice_ItemMask = 0x07FF,      // 1-based template menu item; 0 asks the user
    kTemplateChoice_EmDash = 0x0800,        // look-alike dashes count as "-"
    kTemplateChoice_OfferSongName = 0x1000, // in: the caller has a song name to offer
    kTemplateChoice_Folders = 0x2000,       // out: the template has folder levels
    kTemplateChoice_UseSongName = 0x4000,   // parse the song name, not the file's name
    kTemplateChoice_Cancelled = 0x8000,     // out, alone: the user cancelled
};

// The parts found: album, track, song, artist, ignored part, rendition, by
// SP_IndexType 0 to 5. The parser only adds; its caller clears.
struct SP_NewStringRec {
    SInt16 header[2] = {0, -1};
    std::string fields[6];
    void Clear();
};

// The em-dash switch: while set, the file's name has its file-name-safe
// look-alike characters turned back before it is parsed.
bool SP_GetEmDashAsDash();
void SP_SetEmDashAsDash(bool on);

// Matches one level template (no "/") against one level's text, adding what
// it finds to the record; true when it fits. A template that is empty or
// holds an illegal character never fits.
bool ParseLevel(SP_NewStringRec* rec, const char* levelTemplate, const char* levelText);
// Level 1: the file's name without its extension, underscores as spaces;
// levels 2 and 3: the names of the folder holding it and of the one above.
// The first failing status, 0 on success.
int SP_GetLevelNames(const FSRef& file, SuperString* level1, SuperString* level2, SuperString* level3);
// Parses the file's names (a blank reference has empty ones) by the
// template; a song name that is given and not empty stands for level 1, its
// underscores turned into spaces in place.
bool SP_TemplateParse_LL(const FSRef& file, SuperString* songName, const char* nameTemplate,
                         SP_NewStringRec* rec);
// As SP_TemplateParse_LL; when "L-T-R-S" does not fit, the record is cleared
// and "L-T R-S" is tried.
bool SP_TemplateParse(const FSRef& file, SuperString* songName, const char* nameTemplate,
                      SP_NewStringRec* rec);
// Parses by the template of the choice's menu item into the entry, first
// asking the user when the choice holds none (or an item the list no longer
// has). The choice comes back as the item with the out bits; exactly
// kTemplateChoice_Cancelled when the user cancelled, and then the entry is
// untouched. Otherwise the entry's song, album, artist and rendition take
// what was found, also when empty or when the template did not fit. Main
// thread when it may ask.
void TemplateParse(const FSRef& file, UInt16& choice, FDB_Entry& entry);
