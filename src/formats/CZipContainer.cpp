/*
 * Reads a zipped song through minizip by walking its directory with visitor objects: ForEach opens
 * the zip, reads each member's entry, adds its declared size to a running total, skips filtered
 * names, gives the rest a role by extension and calls the visitor. Validation runs
 * CCreateExtIndMap to fill the role map, the length and the largest graphics size, then refuses a
 * zip whose sizes are implausible or whose roles make no song. ExtractFiles creates a temporary
 * folder, checks the declared sizes, runs CExtractFiles and, when the built-in reader fails, hands
 * the zip to outside tools and rescans the folder. Cleanup removes only a folder this container
 * created and clears the song's roles.
 */
#include "formats/CZipContainer.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "audio/CAS_Units.h"
#include "files/FileOperations.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FolderListing.h"
#include "files/PathResolution.h"
#include "files/ZipArchive.h"
#include "formats/CZipper.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CPW_ProgData.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

// The first character goes into the top byte and the fourth into the bottom; the UInt8 casts stop
// a character with its high bit set from sign-extending over the other bytes.
constexpr OSType Code(const char (&s)[5]) {
    return OSType(UInt8(s[0])) << 24 | OSType(UInt8(s[1])) << 16 | OSType(UInt8(s[2])) << 8 |
           OSType(UInt8(s[3]));
}

// Four 24-byte CD+G packets make one CD sector.
constexpr unsigned long long kCDG_BytesPerSector = 96;
// What the zip directory gives of a member's name.
constexpr uLong kWalkNameMax = 2048;
// GetMemberPath cuts a longer name to this many bytes; its buffer holds one byte more.
constexpr uLong kMemberNameMax = 1024;
// ExtractFiles' answer for a damaged member: it is not worth another tool.
constexpr short kExtract_Damaged = 2304;
// The meta key under which SetSongDuration stores the length in sectors.
const UInt32 kDurationKey = Code("drtn");

// Used both for a zip member's role and by the folder scan after the outside tools.
bool IsGraphicsExt(OSType ext) {
    for (OSType code : {Code(".cdg"), Code(".mcg"), Code(".ncg"), Code(".kma")})
        if (Is_OSType(ext, code)) return true;
    return false;
}

// Dot files, names beginning with an underscore in either of their first two
// places (resource-fork folders) and folder entries are no members of the
// song; "_." names are.
bool PassesFilter(const std::string& name) {
    // Worked cases: "._a" fails on its dot; "_.a" passes as dotted; "a_b" fails because its second
    // place is '_'; "dir/" fails as a folder entry.
    if (name.empty() || name[0] == '.' || name.back() == '/') return false;
    const bool dotted = name.size() > 1 && name[0] == '_' && name[1] == '.';
    const bool underscored = name[0] == '_' || (name.size() > 1 && name[1] == '_');
    return dotted || !underscored;
}

// 0 for an empty path or a failed stat, so an unreadable zip counts as 0 bytes.
unsigned long long FileBytes(const SuperString& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.utf8_cstr(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

// The duration until the song record has its own duration calls.
void SetSongDuration(CSong* song, unsigned long sectors) {
    // Nothing is stored without a song or without its meta record.
    if (song && song->GetMeta()) song->GetMeta()->SetValue(kDurationKey, static_cast<long>(sectors));
}

// The last update of ExtractFiles' task row, on every path out.
class ScExtractTask {
public:
    // Without a song or an app no task row exists, and the destructor does nothing.
    explicit ScExtractTask(CSong* song) {
        if (!song || !gApp) return;
        const SuperString title = SSLocalize("Unzipping song:");
        const SuperString name = song->GetName(kCS_Name_Plain);
        i_taskP = gApp->NewTask(title.ref(), name.ref());
    }
    // Runs on each return from ExtractFiles, early refusals included, so the row always gets its
    // final update before it is deleted.
    ~ScExtractTask() {
        if (!i_taskP) return;
        i_taskP->MT_UpdateData(&i_progress, true);
        i_taskP->Delete();
    }
    ScExtractTask(const ScExtractTask&) = delete;
    ScExtractTask& operator=(const ScExtractTask&) = delete;

private:
    CPW_TaskRec* i_taskP = nullptr;
    CPW_ProgData i_progress;
};

} // namespace

// ---- The visitors

CZipContainer::CZipForEach::CZipForEach(CZipContainer* container)
    : i_containerP(container), i_songP(container->i_songP) {}

// Validation: every member with a role goes into the map; a later member of
// a role replaces an earlier one.
class CZipContainer::CCreateExtIndMap : public CZipForEach {
public:
    using CZipForEach::CZipForEach;
    // SetDuration_CDG acts only on ".cdg" names, so the length follows the last ".cdg" member met,
    // while the largest size is kept apart: members of 9600 and then 4800 bytes give 50 sectors
    // and a largest of 9600.
    void operator()() override {
        if (i_role == SDB_SongFile_NONE) return;
        i_containerP->i_memberMap[i_role] = {SInt32(i_index), i_ext};
        i_containerP->SetDuration_CDG(i_name, i_info.uncompressed_size);
        if (Is_OSType(i_ext, Code(".cdg")) && i_info.uncompressed_size > i_containerP->i_largestGraphics)
            i_containerP->i_largestGraphics = i_info.uncompressed_size;
    }
};

// Extraction: every member that passes the filter is written, also one
// without a role; with a song flat, into the destination folder.
class CZipContainer::CExtractFiles : public CZipForEach {
public:
    using CZipForEach::CZipForEach;
    void operator()() override {
        if (i_status != 0) return;
        FSRef file;
        // The last argument is true only with a song, and file receives the written member.
        i_status = ZipExtractHere(i_zip, i_containerP->i_destFolder, &file, i_songP != nullptr);
        if (i_status == 0 && i_role != SDB_SongFile_NONE) {
            unsigned long long size = 0;
            FSrGetEOF(file, &size);
            // An empty member with a role is a damaged song.
            if (size == 0) i_status = kUnz_CRCError;
        }
        // The song's roles change only inside the meta-loading scope, which ends with this block.
        if (i_status == 0 && i_songP && i_role != SDB_SongFile_NONE) {
            CSong::ScSetReset_MetaLoading loading(i_songP->GetMeta(), true);
            i_songP->SetFileRef(i_role, &file, true);
        }
    }
};

// ---- The container

CZipContainer::CZipContainer(CZipper* zipper, CSong* song, const FSRef* zipFile, const SuperString* name) {
    // Init clears the song, so the song and the file are assigned after it; Validate runs last, so
    // IsValid is settled once construction ends.
    Init(zipper);
    i_songP = song;
    if (zipFile) i_zipFile = *zipFile;
    if (name) i_name = *name;
    Validate();
}

CZipContainer::~CZipContainer() {
    // Removes the folder only if this container created it, and clears only roles whose files are
    // temporary; without a song nothing is touched.
    Cleanup(false);
}

void CZipContainer::Init(CZipper* zipper) {
    i_zipperP = zipper;
    i_songP = nullptr;
    i_validB = false;
    i_zipFile.clear();
    i_duration = 0;
}

// Checked before the audio test, so ".mp4" and ".m4v" are always unpack members even if the audio
// test also accepts them.
SDB_SongFileType CZipContainer::ExtToFileType(OSType ext) {
    if (Is_OSType(ext, Code(".mp4")) || Is_OSType(ext, Code(".m4v"))) return SDB_SongFile_UNPACK;
    if (Is_AUDIO_Ext(ext)) return SDB_SongFile_AUDIO;
    if (IsGraphicsExt(ext)) return SDB_SongFile_VIDEO;
    if (Is_OSType(ext, Code(".xml"))) return SDB_SongFile_META;
    for (OSType code : {Code(".kdn"), Code(".ktp"), Code(".lrc"), Code(".txt"), Code(".kbp"), Code(".fly")})
        if (Is_OSType(ext, code)) return SDB_SongFile_PROJECT;
    return SDB_SongFile_NONE;
}

// Integer division drops a partial sector: 288000 bytes give 3000 sectors (40 s at 75 a second),
// 100 bytes give 1. A name that is not ".cdg" leaves the length as it was.
void CZipContainer::SetDuration_CDG(const SuperString& name, unsigned long long size) {
    if (Is_OSType(GetExtension(name.utf8_cstr()), Code(".cdg")))
        i_duration = static_cast<unsigned long>(size / kCDG_BytesPerSector);
}

void CZipContainer::Validate() {
    if (i_name.empty()) {
        int err = kFS_FileNotFound;
        FSRef file = i_zipFile;
        // Without an explicit zip file the name comes from the song's Zip role.
        if (file.IsNull() && i_songP) err = i_songP->GetFileRef(SDB_SongFile_ZIP, &file, false, true);
        if (!file.IsNull()) err = FSrGetName(file, &i_name);
        // A lookup that succeeded but gave an empty name is logged as file-not-found.
        if (err || i_name.empty()) {
            Logf("error getting zip file name: %d\n", err ? err : kFS_FileNotFound);
            i_validB = false;
            return;
        }
    }
    i_validB = Is_OSType(GetExtension(i_name.utf8_cstr()), Code(".zip"));
    if (!i_validB) {
        Logf("sez this is not a zip file??: \u201c%s\u201d\n", i_name.utf8_cstr());
        return;
    }
    // Drops the ".zip" checked above: "Song.zip" becomes "Song".
    i_name.pop_back(4);
    // A bare zip is not walked: its member map stays empty and its validity rests on the extension
    // alone.
    if (!i_songP) return;
    unsigned long long declared = 0;
    // ForEach throws its failing status, so an unreadable directory marks the zip invalid without
    // marking it too large.
    try {
        CCreateExtIndMap visitor(this);
        ForEach(visitor);
        declared = visitor.i_declaredTotal;
    } catch (...) {
        i_validB = false;
        return;
    }
    // Sizes a song's zip cannot honestly have: it would unpack far beyond its
    // own size, or its graphics run longer than any song. Such a zip is no
    // song, and its length is not taken.
    SuperString path;
    GetZipPath(&path);
    // A path that cannot be found leaves it empty, and FileBytes then gives 0.
    const unsigned long long zipBytes = FileBytes(path);
    const bool tooLong = i_largestGraphics / kCDG_BytesPerSector > kMostSongSectors;
    // The declared total counts filtered members too, so a hidden oversized entry still refuses
    // the zip.
    if (tooLong || declared > ZipUnpackAllowance(zipBytes)) {
        i_validB = false;
        i_tooLargeB = true;
        // Without a length, and with i_tooLargeB set, ExtractSongDuration stores nothing for this
        // zip.
        i_duration = 0;
        if (tooLong) {
            Logf("The zipped song %s holds graphics longer than any song\n", path.utf8_cstr());
            PostAlert(SSLocalizeFilled("The zipped song \u201c%s\u201d holds graphics longer than any song: it is not "
                                       "used.",
                                       {i_name})
                          .utf8_cstr());
        } else {
            ReportUnpackRefusal(path, kFS_TooLarge, ZipUnpackAllowance(zipBytes));
        }
        return;
    }

    const auto has = [this](SDB_SongFileType role) { return i_memberMap.count(role) != 0; };
    // Audio with graphics, meta or a project makes a song; audio alone does not, and an unpack
    // member alone does.
    const bool audioPlus = has(SDB_SongFile_AUDIO) &&
                           (has(SDB_SongFile_VIDEO) || has(SDB_SongFile_META) || has(SDB_SongFile_PROJECT));
    // A KMA container carries audio and graphics itself.
    const bool kma = has(SDB_SongFile_VIDEO) && Is_OSType(i_memberMap[SDB_SongFile_VIDEO].ext, Code(".kma"));
    // This leaves the zip invalid but not too large, so ExtractFiles still passes it to the
    // outside tools.
    if (!audioPlus && !has(SDB_SongFile_UNPACK) && !kma) {
        i_validB = false;
        PostAlert(SSLocalize("Could not locate both song components within the zip file (audio and video)")
                      .c_str());
    }
}

// The explicit zip file wins over the song's Zip role; with neither the answer is file-not-found.
int CZipContainer::GetZipPath(SuperString* path) {
    FSRef file = i_zipFile;
    if (file.IsNull()) {
        if (!i_songP) return kFS_FileNotFound;
        if (int err = i_songP->GetFileRef(SDB_SongFile_ZIP, &file, false, true)) return err;
    }
    return FSrGetPath(file, path);
}

// minizip opens positioned at the first member, so index steps reach the member at that directory
// place; each call reopens the zip, and the cost grows with the index.
unzFile CZipContainer::unzOpenIndItem(long index) {
    SuperString path;
    if (GetZipPath(&path) != 0) return nullptr;
    unzFile zip = unzOpen64(path.utf8_cstr());
    if (!zip) {
        Logf("bad path or corrupted indexed zip: (%ld): %s\n", index, path.utf8_cstr());
        return nullptr;
    }
    for (long i = 0; i < index; ++i) {
        if (unzGoToNextFile(zip) != UNZ_OK) {
            unzClose(zip);
            return nullptr;
        }
    }
    return zip;
}

// The count needs its own open because ForEach reads it before opening the zip for the walk.
SInt64 CZipContainer::unzCountItems() {
    unzFile zip = unzOpenIndItem(0);
    if (!zip) {
        Logf("error opening ind item zero for count: %d\n", 1);
        return 0;
    }
    unz_global_info64 global{};
    const int err = unzGetGlobalInfo64(zip, &global);
    unzClose(zip);
    if (err != UNZ_OK) {
        Logf("error getting global info for count: %d\n", err);
        return 0;
    }
    return SInt64(global.number_entry);
}

// A zip that cannot be opened returns without throwing and leaves the visitor's status as it was.
void CZipContainer::ForEach(CZipForEach& visitor) {
    visitor.i_count = unzCountItems();
    visitor.i_zip = unzOpenIndItem(0);
    if (!visitor.i_zip) return;
    int status = 0;
    // One byte more than minizip is allowed to fill, for its terminator.
    std::vector<char> nameBuf(kWalkNameMax + 1);
    for (SInt64 i = 0; status == 0 && i < visitor.i_count; ++i) {
        visitor.i_index = UInt32(i);
        status = unzGetCurrentFileInfo64(visitor.i_zip, &visitor.i_info, nameBuf.data(), kWalkNameMax,
                                         nullptr, 0, nullptr, 0);
        if (status == 0) {
            // Saturating: absurd sizes must not wrap to a small sum.
            const unsigned long long left = ~0ull - visitor.i_declaredTotal;
            visitor.i_declaredTotal += std::min<unsigned long long>(visitor.i_info.uncompressed_size, left);
            // The length comes from size_filename, cut to the buffer, so a name too long for the
            // buffer is truncated.
            const std::string raw(nameBuf.data(),
                                  std::min<uLong>(visitor.i_info.size_filename, kWalkNameMax));
            // A filtered member still counts toward the total and toward the index, so i_index
            // stays the member's directory place.
            if (PassesFilter(raw)) {
                visitor.i_ext = GetExtension(raw.c_str());
                visitor.i_name = FromUTF8(raw);
                visitor.i_role = ExtToFileType(visitor.i_ext);
                try {
                    visitor();
                    status = visitor.i_status;
                } catch (...) {
                    // A thrown exception becomes the status and ends the walk like a non-zero
                    // status.
                    status = MapCurrentException();
                }
            }
        }
        // Stepping only while members remain keeps the end-of-list answer after the last member
        // from counting as a failure.
        if (status == 0 && i + 1 < visitor.i_count) status = unzGoToNextFile(visitor.i_zip);
    }
    unzClose(visitor.i_zip);
    visitor.i_zip = nullptr;
    visitor.i_status = status;
    // The status is stored on the visitor before the throw, so a caller can read it either way.
    if (status != 0) throw status;
}

// Reopens the zip at the member's stored index and reads the name from its entry.
SuperString CZipContainer::GetMemberPath(SInt32 role) {
    const auto found = i_memberMap.find(role);
    if (found == i_memberMap.end()) return SuperString();
    unzFile zip = unzOpenIndItem(found->second.index);
    if (!zip) return SuperString();
    unz_file_info64 info{};
    std::vector<char> name(kMemberNameMax + 1);
    SuperString path;
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), kMemberNameMax, nullptr, 0, nullptr, 0) == UNZ_OK)
        path = FromUTF8(std::string(name.data(), std::min<uLong>(info.size_filename, kMemberNameMax)));
    unzClose(zip);
    return path;
}

SuperString CZipContainer::GetFileName_Audio() {
    return GetMemberPath(SDB_SongFile_AUDIO);
}

SuperString CZipContainer::GetFileName_Video() {
    return GetMemberPath(SDB_SongFile_VIDEO);
}

// A ".mcg" or ".kma" graphics member gives no length, because SetDuration_CDG reads only ".cdg"
// names; then nothing is stored.
void CZipContainer::ExtractSongDuration() {
    if (i_tooLargeB) return;
    if (i_duration == 0) {
        const auto graphics = i_memberMap.find(SDB_SongFile_VIDEO);
        if (graphics == i_memberMap.end()) return;
        unzFile zip = unzOpenIndItem(graphics->second.index);
        if (!zip) return;
        unz_file_info64 info{};
        const int err = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        unzClose(zip);
        if (err != UNZ_OK) return;
        SetDuration_CDG(GetFileName_Video(), info.uncompressed_size);
        if (i_duration == 0) return;
    }
    SetSongDuration(i_songP, i_duration);
}

short CZipContainer::ExtractFiles() {
    // Declared first so it is destroyed last, after any Cleanup on the way out.
    ScExtractTask task(i_songP);
    int folderErr = 0;
    if (i_songP) {
        // Without a song the folder comes from SetTempFolder, as UnzipFile sets it.
        folderErr = FSrCreateTemp(FSCreateTemp_NONE, &i_tempFolder, SuperString(), kFS_OnAppropriateDisk);
        // Only a folder that was made may be deleted later: a failed attempt
        // can leave the program's whole temporary folder in the reference.
        if (folderErr) i_tempFolder.clear();
        i_folderMadeB = folderErr == 0;
    }
    i_destFolder = i_tempFolder;

    short result = 0;
    if (i_tooLargeB) {
        // Refused for its sizes: no tool may try it either.
        if (i_songP) Cleanup(true);
        return short(kFS_TooLarge);
    }
    // What the zip may unpack is settled before anything is written: its
    // declared sizes against its own size and the free space.
    SuperString zipPath;
    SuperString destinationPath;
    unsigned long long declared = 0;
    unsigned long long zipBytes = 0;
    // The size check runs only when every path lookup and the declared-size read succeed; if any
    // fails it is skipped.
    if (i_validB && !folderErr && GetZipPath(&zipPath) == 0 && FSrGetPath(i_destFolder, &destinationPath) == 0 &&
        DeclaredZipSize(zipPath, &declared) == 0) {
        zipBytes = FileBytes(zipPath);
        if (const int refused = CheckUnpackSize(zipPath, zipBytes, declared, destinationPath)) {
            // Only kFS_TooLarge marks the zip too large; another refusal, such as too little free
            // space, does not.
            i_tooLargeB = refused == kFS_TooLarge;
            if (i_songP) Cleanup(true);
            return short(refused);
        }
    }
    if (!i_validB) {
        result = kUnz_UnsupportedCompression;
    } else if (folderErr) {
        i_validB = false;
        // A CRC failure becomes the damaged answer, which the tools do not retry.
        result = folderErr == kUnz_CRCError ? kExtract_Damaged : short(kUnz_BadZipFile);
    } else {
        try {
            CExtractFiles visitor(this);
            ForEach(visitor);
        } catch (int err) {
            i_validB = false;
            result = err == kUnz_CRCError ? kExtract_Damaged
                     : err == kFS_TooLarge ? short(kFS_TooLarge)
                                           : short(kUnz_BadZipFile);
        } catch (...) {
            i_validB = false;
            result = kUnz_BadZipFile;
        }
        // A failed walk leaves nothing behind: the folder is emptied and the
        // roles it set for the audio, the graphics and the movie are cleared.
        if (result != 0 && i_songP) Cleanup(true);
    }
    // A bare zip gets no fallback to the tools and no song roles.
    if (!i_songP) return result;
    // Without a folder of its own there is nowhere for the tools to unpack;
    // a member beyond its declared size is not the tools' to write either.
    if (folderErr == 0 && (result == kUnz_BadZipFile || result == kUnz_UnsupportedCompression))
        result = ExtractWithTools();
    return result;
}

// Unpacks the whole zip into the temporary folder and finds the song's files by scanning it, not
// from the member map.
short CZipContainer::ExtractWithTools() {
    FSRef zip;
    SuperString zipPath;
    SuperString folderPath;
    int status = i_songP->GetFileRef(SDB_SongFile_ZIP, &zip, false, true);
    if (status == 0) status = FSrGetPath(zip, &zipPath);
    if (status != 0) {
        if (CSongDatabase* db = CSongDatabase::Get())
            db->LCD_Message(SSLocalize("Could not find zipped song file."));
        return short(kFS_FileNotFound);
    }
    status = FSrGetPath(i_tempFolder, &folderPath);
    if (status == 0) status = UnzipFile(zipPath, folderPath, true);
    if (status == 0) {
        FSRef audio;
        FSRef graphics;
        // The found references are not used here: ScanFolderForSongFiles sets the song's roles
        // itself.
        status = ScanFolderForSongFiles(i_tempFolder, &audio, &graphics);
    }
    if (status == 0) {
        i_destFolder = i_tempFolder;
        // Cleanup cleared this flag, and it is set again so the folder is removed when the
        // container goes.
        i_folderMadeB = true;
    }
    return short(status);
}

namespace {

// Depth first, each folder in listing order; after a file that completes
// the pair the rest of its folder is passed over, the enclosing folders go
// on. Links are never followed.
void ScanForSongFiles(const FSRef& folder, FSRef* audio, FSRef* graphics) {
    // A later file of a kind replaces an earlier one, and a break leaves only the current folder:
    // if sub/ holds a.mp3 and b.cdg, a c.mp3 later in the top folder still replaces the audio.
    std::vector<FSRef> items;
    std::vector<SuperString> names;
    if (int err = FSrGetCatInfoBulk(folder, items, &names)) throw err;
    for (size_t i = 0; i < items.size(); ++i) {
        FSCatalogInfo info;
        if (int err = FSGetCatalogInfo(items[i], kFSCatInfoNodeFlags, &info, nullptr, nullptr)) throw err;
        if (info.nodeFlags & kFSNodeIsSymlinkMask) continue;
        if (info.nodeFlags & kFSNodeIsDirectoryMask) {
            ScanForSongFiles(items[i], audio, graphics);
            continue;
        }
        // Folders are entered before this test, so a folder whose name starts with a dot is still
        // scanned.
        if (names[i].GetIndChar(0) == '.') continue;
        const OSType ext = GetExtension(names[i].utf8_cstr());
        if (Is_AUDIO_Ext(ext))
            *audio = items[i];
        else if (IsGraphicsExt(ext))
            *graphics = items[i];
        if (!audio->IsNull() && !graphics->IsNull()) break;
    }
}

} // namespace

int CZipContainer::ScanFolderForSongFiles(const FSRef& folder, FSRef* audio, FSRef* graphics) {
    FSRef foundAudio;
    FSRef foundGraphics;
    int status = 0;
    try {
        ScanForSongFiles(folder, &foundAudio, &foundGraphics);
    } catch (...) {
        status = MapCurrentException();
    }
    // A status of -1 counts as success, so the files found before it are still used.
    if (status != 0 && status != -1) return status;
    // Only found files are set; a kind the scan did not find keeps the song's existing role.
    if (i_songP) {
        CSong::ScSetReset_MetaLoading loading(i_songP->GetMeta(), true);
        if (!foundAudio.IsNull()) i_songP->SetFileRef(SDB_SongFile_AUDIO, &foundAudio, true);
        if (!foundGraphics.IsNull()) i_songP->SetFileRef(SDB_SongFile_VIDEO, &foundGraphics, true);
    }
    if (audio && !foundAudio.IsNull()) *audio = foundAudio;
    if (graphics && !foundGraphics.IsNull()) *graphics = foundGraphics;
    return 0;
}

void CZipContainer::Cleanup(bool all) {
    if (!i_songP) return;
    // Clearing the flag stops a second call from deleting the folder again.
    if (i_folderMadeB) {
        if (!i_destFolder.IsNull()) FSrDeleteFolder(i_destFolder, all, true);
        i_folderMadeB = false;
    }
    CSong::ScSetReset_MetaLoading loading(i_songP->GetMeta(), true);
    for (SDB_SongFileType role : {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_UNPACK})
        if (all || i_songP->GetFileStatus(role) == SDB_SongFileStatus_TEMP)
            i_songP->SetFileRef(role, nullptr, true);
}
