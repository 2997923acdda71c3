#pragma once
// One zipped song: a zip holding the song's audio and its graphics (or a
// movie, or a timed-lyrics project). The container decides from the zip's
// directory alone whether the zip makes a song, which member plays which
// role and how long the song is; it extracts the members into a temporary
// folder of their own, points the song's file roles at them, and removes
// them again when it goes. Made by CZipper::OpenZip and by UnzipFile.
//
// Not locked: the song guards its pointer to its container, and the song's
// roles change only inside its meta-loading scope.

#include <minizip/unzip.h>

#include <map>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "songs/SongFileTypes.h"

class CSong;
class CZipper;

class CZipContainer {
public:
    // A member with a role: its place in the zip's directory (from 0) and
    // its extension code.
    struct MemberRec {
        SInt32 index = 0;
        OSType ext = 0;
    };
    using MemberMap = std::map<SInt32, MemberRec>;

    // The visitor of the member walk, called once for each member that
    // passes the filter, with the member's facts filled in. A visitor stops
    // the walk with a non-zero status or by throwing.
    class CZipForEach {
    public:
        explicit CZipForEach(CZipContainer* container);
        virtual ~CZipForEach() = default;
        CZipForEach(const CZipForEach&) = delete;
        CZipForEach& operator=(const CZipForEach&) = delete;
        virtual void operator()() = 0;

        CZipContainer* i_containerP;
        int i_status = 0;
        CSong* i_songP;
        UInt32 i_index = 0;
        SInt64 i_count = 0;
        unzFile i_zip = nullptr;
        unz_file_info64 i_info{};
        SuperString i_name;
        OSType i_ext = 0;
        SDB_SongFileType i_role = SDB_SongFile_NONE;
        // The sizes all members read so far declare, filtered or not.
        unsigned long long i_declaredTotal = 0;
    };

    // For the song's zip (zipFile null: the song's Zip role) or for a bare
    // zip file (song null). A null name is taken from the file. Validates.
    CZipContainer(CZipper* zipper, CSong* song, const FSRef* zipFile, const SuperString* name);
    // Cleanup(false).
    virtual ~CZipContainer();
    CZipContainer(const CZipContainer&) = delete;
    CZipContainer& operator=(const CZipContainer&) = delete;

    // Clears everything but the member map.
    void Init(CZipper* zipper);
    void Validate();
    // The members' paths in the zip; empty when the role is missing.
    SuperString GetFileName_Audio();
    SuperString GetFileName_Video();
    // Gives the song its length from the graphics member's directory entry.
    void ExtractSongDuration();
    // Extracts the members and, with a song, points its roles at them; 0 on
    // success. 2304 for a damaged member or an empty one with a role, -2230
    // for a zip that would unpack far beyond its size, -34 for one beyond the
    // free space (no fall-back to the tools for any of them); otherwise a zip
    // the built-in reader refuses goes to the outside tools. A failed
    // extraction leaves none of its files behind.
    short ExtractFiles();
    // Finds an audio and a graphics file in a folder tree and makes them the
    // song's roles 0 and 1. Answers a status.
    int ScanFolderForSongFiles(const FSRef& folder, FSRef* audio, FSRef* graphics);
    // Deletes the temporary folder (emptied and kept with all) and clears
    // the song's audio, graphics and unpack roles: all of them with all,
    // else those whose files lay in the temporary folder. Nothing without a
    // song.
    void Cleanup(bool all);
    // The zip open at a member; null when it cannot be opened or has no
    // such member. The caller closes it.
    unzFile unzOpenIndItem(long index);
    // The number of members; 0 when the zip cannot be read.
    SInt64 unzCountItems();
    // A ".cdg" member's length: four 24-byte packets a CD sector.
    void SetDuration_CDG(const SuperString& name, unsigned long long size);
    // The role of a member by its extension; -1 for none.
    static SDB_SongFileType ExtToFileType(OSType ext);

    bool IsValid() const { return i_validB; }
    // Refused for its sizes: it would unpack far beyond its own size, or its
    // graphics are longer than any song. Never extracted, by no tool.
    bool IsTooLarge() const { return i_tooLargeB; }
    // In CD sectors; 0 while unknown.
    unsigned long GetDuration() const { return i_duration; }
    const SuperString& GetName() const { return i_name; }
    const MemberMap& GetMemberMap() const { return i_memberMap; }
    CSong* GetSong() const { return i_songP; }
    // A null song keeps the extracted files when the container goes.
    void SetSong(CSong* song) { i_songP = song; }
    // The folder the members go to; UnzipFile sets its destination here.
    void SetTempFolder(const FSRef& folder) { i_tempFolder = folder; }
    const FSRef& GetTempFolder() const { return i_tempFolder; }

private:
    class CCreateExtIndMap;
    class CExtractFiles;

    // Walks the members with the visitor; a non-zero status is thrown.
    void ForEach(CZipForEach& visitor);
    int GetZipPath(SuperString* path);
    SuperString GetMemberPath(SInt32 role);
    // ExtractFiles' fall-back to the outside tools.
    short ExtractWithTools();

    CZipper* i_zipperP = nullptr;
    CSong* i_songP = nullptr;
    bool i_validB = false;
    SuperString i_name;
    unsigned long i_duration = 0;
    // Null: the song's Zip role.
    FSRef i_zipFile;
    FSRef i_tempFolder;
    MemberMap i_memberMap;
    bool i_folderMadeB = false;
    FSRef i_destFolder;
    bool i_tooLargeB = false;
    // Of the graphics members (".cdg") the validation walk met, the largest.
    unsigned long long i_largestGraphics = 0;
};
