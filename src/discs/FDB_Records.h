#pragma once
// The names of a disc and its tracks as they travel through the program, a
// position on a CD, a CDDB server, and the two functions over lists of track
// positions (the CDDB disc ID and the table-of-contents log). Plain values;
// numbers are 0 while unknown, texts empty.

#include <cstdint>
#include <vector>

#include "foundation/CCFData.h"
#include "foundation/ScCFTypeRef.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"
#include "platform/files/FSRef.h"

// One track's metadata.
struct FDB_Entry {
    uint32_t year = 0;
    SuperString genre;
    // A CDDB answer appends the track's extended text here.
    SuperString comment;
    SuperString album;
    uint32_t trackNumber = 0; // from 1
    uint32_t duration = 0;    // CD sectors, 75 a second
    SuperString artist;
    SuperString title;
    SuperString composer;
    SuperString publisher; // "Manufacturer" to the user
    SuperString copyright;
    SuperString key;
    SuperString rendition;
    SuperString actualDuration; // the measured length as display text
    CCFData data;               // copies share the block
    bool backingVocals = false;

    FDB_Entry() { clear(false); }
    // Everything but the data block; the album only when asked.
    void clear(bool alsoAlbum);
};

// One disc's metadata.
struct FDB_Disc {
    uint32_t discID = 0;
    // For a MusicBrainz candidate: release id, "/", disc id.
    SuperString discID_mb;
    SuperString category;
    // Parsed from a CDDB answer, chosen from the local freedb files or
    // submitted: its non-empty category is then no longer the user's to change.
    bool fromDatabase = false;
    SuperString source; // the site's name
    // The xmcd revision; KayJayPro candidates keep their answer row here.
    uint32_t revision = 0;
    uint32_t year = 0;
    SuperString genre;
    SuperString extendedData;
    SuperString title;
    SuperString artist;

    void SetDiscID(unsigned int id) { discID = id; }
    void SetDiscID_mb(const SuperString& id) { discID_mb = id; }
    // "CD " and the CDDB ID in 8 lower-case hexadecimal digits: the name of
    // the disc's cached playlist.
    SuperString GetCDName() const;
    // "artist / title", then " (year)" and " (extended data)" when known.
    SuperString GetPickerStr() const;
};

// A disc lookup record.
struct FDB_DiscRec {
    FDB_Disc disc;
    std::vector<FDB_Entry> tracks;
    // One per track for discs whose tracks are files.
    std::vector<FSRef> files;
    // Moved out by the CD playlist that takes the record over.
    ScCFTypeRef<CFDictionaryRef> browserInfo;
};

// A position on a CD: an absolute disc address (the first track of a
// normally mastered disc is at 00:02:00). Minutes may pass 59.
struct FDB_Toc {
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    uint32_t frames = 0;
};

// Positions compared in frames, taking the low byte of each field.
bool operator<(const FDB_Toc& a, const FDB_Toc& b);
bool operator==(const FDB_Toc& a, const FDB_Toc& b);

// A CDDB-protocol server.
struct FDB_QuerySitesRec {
    SuperString host;
    int64_t port = 0;
    SuperString path; // of the CGI program, "/~cddb/cddb.cgi"
    // The server's own description from a server list.
    SuperString location;
};

// "host:port/path"; the short form leaves out port 80 and the usual paths.
SuperString FreeDB_RecordToStr(const FDB_QuerySitesRec& site, bool shortForm);
// Reads "host[:port][/path]". The last ":" of the whole text is the port's,
// even inside the path. Texts of more than 255 bytes are cut to 255 first.
void FreeDB_StrToRecord(const char* text, FDB_QuerySitesRec* site, bool forSubmit);

// The CDDB disc ID of the track starts followed by the lead-out. Pure.
unsigned int cddb_discid(const std::vector<FDB_Toc>& toc);
// Writes the list, the distances between its entries and its disc ID to
// the log, the lines kept together.
void LogToc(const std::vector<FDB_Toc>& toc, bool oldStyle);

// "mm:ss:ff" of a position in frames, minutes counted in full.
SuperString FramesToMSFText(uint64_t frames);
