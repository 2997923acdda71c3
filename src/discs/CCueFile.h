#pragma once
// CUE sheets and plain-text track lists: where each track of a BIN disc image
// starts, how long the disc is and which BIN files hold it; and the sheets
// the program writes for burning, ripping and exporting.
//
// A sheet comes from outside. A sheet that cannot describe a disc (a track
// without an index, starts out of order or past the disc, fewer files than
// a one-file-per-track sheet needs, a BIN that is no regular file) is refused
// as a whole by the reading constructor: nothing half-read is ever answered.

#include <cstdint>
#include <vector>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/CDHMSF.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CSpooler;

struct Cue_Index {
    int16_t number = 0;
    // Relative to the image, or to the track's own BIN file.
    CDHMSF position;
};

enum Create_BIN_Type : int {
    Create_BIN_BURN = 0,
    Create_BIN_EXPORT = 1, // one BIN file per track, named by the caller
    Create_BIN_RIP = 2,
};

// Status of a sheet refused for what it says.
constexpr int kCue_BadSheet = -50;

class CCueFile {
public:
    // Reads a ".cue" sheet or a ".txt" track list; the status of a failure
    // is thrown (-43 for a missing sheet or BIN file).
    explicit CCueFile(const FSRef& sheet);
    // Prepares a sheet for writing; binNames, when given, name one BIN file
    // per track in track order.
    explicit CCueFile(const SuperString& name, const std::vector<SuperString>& binNames = {});
    CCueFile(const CCueFile&) = delete;
    CCueFile& operator=(const CCueFile&) = delete;

    size_t size() const { return i_tracks.size(); }
    // The start of track i: its first index. Past the last track, the disc length.
    CDHMSF operator[](size_t i) const;
    CDHMSF GetIndDuration(size_t i) const;
    // Every track's start in frames.
    std::vector<int32_t> GetAs_DurationVec() const;
    const CDHMSF& GetDiscLength() const { return i_discLength; }
    const std::vector<Cue_Index>& GetIndexes(size_t track) const { return i_tracks.at(track); }
    bool IsAudioPlusCDG() const { return !i_trackSeenB || i_cdgB; }
    uint32_t GetBytesPerSector() const;

    // -1: the single BIN beside the sheet (same name, ".bin"); n >= 0: the BIN
    // of FILE line n, or the only one. -43 thrown when there is none.
    CFileRef BinFile(long n) const;

    void LogCueFile(bool toc) const;

    // Lines of the file, empty ones included; inexactly, a last line holding
    // neither "Song " nor a tab (a total line) is not counted. 0 for anything
    // but a readable regular file.
    static long test_cue_count_lines(const FSRef& file, bool exact);
    // "base Track n.bin".
    static SuperString CreateTrackFileNameString(const SuperString& base, long n);

    // Writes the sheet into folder from the tracks' positions; a status.
    int Create(const FSRef& folder, const std::vector<FDB_Toc>& toc, FSRef* outSheet, Create_BIN_Type type);
    // Measures each track's stream (a CAS_BIN_Muxer or a CAS_File, waiting
    // for its writers), writes the sheet, and leaves in tocOut the disc's
    // table of contents: every start and the lead-out, 2 seconds on.
    int Create(const FSRef& folder, const std::vector<CSpooler*>& spoolers, std::vector<FDB_Toc>& tocOut,
               FSRef* outSheet, Create_BIN_Type type);

private:
    enum LineKind : short {
        kLine_Other = 0,
        kLine_File = 1,
        kLine_Track = 2,
        kLine_Index = 3,
        kLine_End = 4
    };

    // Reads and handles the next line of the open sheet.
    LineKind GetCueIndex(Cue_Index* index);
    LineKind GetTrackListLine(const SuperString& line);
    void AddBinFile(const SuperString& quotedArgument);
    void CheckAndComputeStarts();
    int WriteSheet(const FSRef& folder, const std::vector<FDB_Toc>& toc, FSRef* outSheet,
                   Create_BIN_Type type);

    bool i_trackSeenB = false;
    bool i_cdgB = false;
    bool i_trackListB = false;
    uint64_t i_binSize = 0;
    std::vector<FSRef> i_binFiles;
    CFileRef i_file;
    CDHMSF i_discLength;
    std::vector<SuperString> i_binNames;
    std::vector<Cue_Index>* i_curIndexVecP = nullptr;
    SuperString i_name;
    std::vector<std::vector<Cue_Index>> i_tracks;

    // Track-list reading: the tracks the file's line count allows, the
    // duration lines read and their running total.
    size_t i_listSlots = 0;
    size_t i_listLines = 0;
    CDHMSF i_listTotal;
    bool i_listTotalSeenB = false;
};
