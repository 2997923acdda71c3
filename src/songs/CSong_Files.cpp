// The song's file roles: setting and clearing them, where each file lies,
// and the reads that do not search for a lost file.

#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

namespace {

// Metadata keys: "Msng" holds the missing flag, and the format, bit-rate and copy-flag keys are
// cleared together whenever the file type must be found again.
const UInt32 kMissingKey = CharToOSType("Msng");
const UInt32 kFormatKey = CharToOSType("Frmt");
const UInt32 kBitRateKey = CharToOSType("bRat");
const UInt32 kCopyFlagsKey = CharToOSType("cMfl");
constexpr UInt32 kType_Bin = 0x2E62696E;    // '.bin'
constexpr UInt32 kType_RawBin = 0x7262696E; // 'rbin'
constexpr UInt32 kType_Mp3Plus = 0x6D70332B; // 'mp3+'
constexpr UInt32 kType_Mp4 = 0x6D703420;     // 'mp4 '
constexpr UInt32 kType_DotMp4 = 0x2E6D7034;  // '.mp4'
// Playlist source types whose stored formats GetFileType reports as ".mp4".
constexpr int kSource_DownloadStore = 29;
constexpr int kSource_StreamingStore = 31;

// A role's value, held for the scope: with the SQL song store it is a copy
// made from the song's row, which the holder releases.
class RoleValue {
public:
    RoleValue(CSongMeta* meta, SDB_SongFileType role) {
        // Roles outside the enum's range leave both pointers null, so the holder tests false. The
        // destructor releases the copy exactly once, which is why copying is deleted.
        if (role <= SDB_SongFile_NONE || role >= SDB_SongFile_numtypes) return;
        i_dataP = meta->CopyData(SongFileTypeToMeta(role), CMeta::kRead_Stored);
        // A value that is not a CData_SongFile is still released, but it reads as absent.
        i_fileP = dynamic_cast<CData_SongFile*>(i_dataP);
    }
    ~RoleValue() {
        if (i_dataP) i_dataP->Release();
    }
    RoleValue(const RoleValue&) = delete;
    RoleValue& operator=(const RoleValue&) = delete;
    CData_SongFile* operator->() const { return i_fileP; }
    explicit operator bool() const { return i_fileP != nullptr; }

private:
    CData* i_dataP = nullptr;
    CData_SongFile* i_fileP = nullptr;
};

// Where a role's file lies, by the first rule that holds.
SDB_SongFileStatusType StatusOfPath(const ustring& path) {
    // The first rule that holds wins: a path both relative and inside the temp folder counts as
    // MUSIC_FOLDER, and one inside both the temp and cache folders counts as TEMP.
    if (CSongDatabase::IsRelativePath(path) || CSongDatabase::IsInSearchPath(path))
        return SDB_SongFileStatus_MUSIC_FOLDER;
    if (CSongDatabase::FilePathIsIn_iTunesMusicFolder(path)) return SDB_SongFileStatus_ITUNES;
    if (CSongDatabase::FilePathIsIn_TempFolder(path)) return SDB_SongFileStatus_TEMP;
    if (CSongDatabase::FilePathIsIn_CacheFolder(path)) return SDB_SongFileStatus_CACHE;
    return SDB_SongFileStatus_ELSEWHERE;
}

// The name of a file the song has just found (and so verified) at its path.
SuperString NameOfFound(const FSRef& found) {
    const size_t slash = found.path.rfind('/');
    // No file-system call is made: "/a/b.mp3" gives "b.mp3", "/" stays "/", and a path without a
    // slash is returned whole.
    return FromUTF8(slash == std::string::npos || found.path == "/" ? found.path : found.path.substr(slash + 1));
}

bool SameFile(const CFileRef& a, const CFileRef& b) {
    try {
        // Two refs to missing files never match, so SetCFile always rewrites them.
        return a.Exists() && b.Exists() && *a.refP() == *b.refP();
    } catch (...) {
        return false;
    }
}

} // namespace

bool CSong::IsZipped() {
    return GetFileStatus(SDB_SongFile_ZIP) != SDB_SongFileStatus_NONE;
}

void CSong::SetCFile(SDB_SongFileType role, const CFileRef& ref, bool resetDerived, bool skipCompare) {
    // The metadata stays locked for the whole update, including the nested SetFileStatus.
    CMetaMapCritical critical(i_metaP);
    ustring path;
    // A path that throws while being read is treated as empty, so the role is cleared.
    try {
        if (!ref.IsEmpty()) path = ref.path().utf8();
    } catch (...) {
        path.clear();
    }
    SDB_SongFileStatusType status;
    if (path.empty()) {
        status = SDB_SongFileStatus_NONE;
        const UInt32 type = GetFileType(false);
        // Clearing a role that is on CD alerts unless the song is a ".bin" or "rbin" type, and it
        // is cleared anyway.
        if (GetFileStatus(role) == SDB_SongFileStatus_ON_CD && type != kType_Bin && type != kType_RawBin)
            MessageAlert(SSLocalize("CF_ASSERT Fail: Setting CD file status to empty!").c_str());
    } else if (role == SDB_SongFile_AUDIO_CD || role == SDB_SongFile_VIDEO_CD) {
        // Each CD role is stored under the role numbered by its offset from SDB_SongFile_AUDIO_CD,
        // with status ON_CD.
        role = SDB_SongFileType(role - SDB_SongFile_AUDIO_CD);
        status = SDB_SongFileStatus_ON_CD;
    } else {
        if (GetFileStatus(role) == SDB_SongFileStatus_ON_CD) {
            SuperString text = SSLocalize("CF_ASSERT Fail: Trying to tell a CD that it's not a CD");
            text.append_cstr(".  <<");
            text.append(FromUTF8(path));
            text.append_cstr(">>");
            MessageAlert(text.c_str());
        }
        status = StatusOfPath(path);
    }
    if (!skipCompare) {
        CFileRef stored;
        SDB_SongFileStatusType storedStatus = SDB_SongFileStatus_NONE;
        // An unchanged status for the same existing file returns early: the database is not marked
        // dirty and derived keys survive.
        if (GetFileRef_direct(role, &stored, &storedStatus) == 0 && status == storedStatus && SameFile(stored, ref))
            return;
    }
    // Kept by path: a role whose file moved away still names where it was,
    // which the search for it and the path rewriter start from.
    SetFileStatus(role, status, path.empty() ? ref : CFileRef(FromUTF8(path)));
    if (!resetDerived) return;
    // The missing flag is dropped when the zip role changes, or when the audio or video role of an
    // unzipped song changes. Format keys are dropped only for songs without an owning playlist.
    if (role == SDB_SongFile_ZIP || ((role == SDB_SongFile_AUDIO || role == SDB_SongFile_VIDEO) && !IsZipped())) {
        i_metaP->DeleteData(kMissingKey, false);
        if (GetOwnerPlayListID() == 0) {
            i_metaP->DeleteData(kBitRateKey, false);
            i_metaP->DeleteData(kFormatKey, false);
            i_metaP->DeleteData(kCopyFlagsKey, false);
            i_isVideoKnownB = false;
        }
    }
}

int CSong::SetFileRef(SDB_SongFileType role, const FSRef* file, bool resetDerived) {
    try {
        CFileRef ref;
        // A null file leaves the ref empty, which clears the role.
        if (file) ref.SetRef(*file);
        SetCFile(role, ref, resetDerived, false);
        return 0;
    } catch (...) {
        // An exception becomes an error code instead of escaping.
        return MapCurrentException();
    }
}

void CSong::SetFilePath(SDB_SongFileType role, const ustring* path) {
    CMetaMapCritical critical(i_metaP);
    try {
        CFileRef ref;
        // A null path clears the role; any exception is swallowed, so callers see no failure.
        if (path) ref.SetPath(FromUTF8(*path));
        SetCFile(role, ref, true, false);
    } catch (...) {
    }
}

void CSong::SetFileStatus(SDB_SongFileType role, SDB_SongFileStatusType status, const CFileRef& ref) {
    {
        CMetaMapCritical critical(i_metaP);
        const UInt32 key = SongFileTypeToMeta(role);
        if (status == SDB_SongFileStatus_NONE) {
            i_metaP->DeleteData(key, false);
        } else if (RoleValue value(i_metaP, role); value && value->Get()) {
            value->Get()->Set(status, ref);
            value->ClearCachedStr();
            // A copy from the song's row: the row takes the change.
            if (value->IsEphemeral()) i_metaP->ValueWasSet(key, value.operator->(), true);
        } else {
            // Each new object's own reference is released once it has been handed over, leaving
            // the metadata map as the holder.
            auto* file = new CMetaSongFile(status, ref);
            auto* made = new CData_SongFile(key, file);
            file->Release();
            i_metaP->SetData(key, made, true);
            made->Release();
        }
    }
    // Only the audio, video and zip roles mark the database dirty, and not while the song is being
    // added, not for the audio or video role of a zipped song, and not without a database.
    if (role != SDB_SongFile_AUDIO && role != SDB_SongFile_VIDEO && role != SDB_SongFile_ZIP) return;
    if (IsAddingToLibrary() || (role != SDB_SongFile_ZIP && IsZipped()) || !i_dbP) return;
    // The songs of a karaoke disc format (VCD, NEO+G, SuperCD+G) are no
    // library records.
    if (const unsigned long owner = GetOwnerPlayListID(); owner != 0)
        if (CPlayList* list = i_dbP->GetPlayList(owner); list && list->Is_CD_PlayList() && list->GetDiscFormat()) return;
    SuperString reason;
    reason.ssprintf("file status changed on <<%s>>", GetName(kCS_Name_Plain).utf8_cstr());
    i_dbP->SetDirty(true, reason.utf8_cstr());
}

SDB_SongFileStatusType CSong::GetFileStatus(SDB_SongFileType role) {
    CMetaMapCritical critical(i_metaP);
    RoleValue value(i_metaP, role);
    if (!value) return SDB_SongFileStatus_NONE;
    CMetaSongFile* file = value->Get();
    if (!file) {
        // A role value without a file object is unexpected; it alerts and reads as NONE.
        AssertAlert("metaSongFileP", __FILE__, __LINE__);
        return SDB_SongFileStatus_NONE;
    }
    return file->GetStatus();
}

// Reads the stored ref without resolving or searching for the file; a NONE status reads as not
// found.
int CSong::GetFileRef_direct(SDB_SongFileType role, CFileRef* out, SDB_SongFileStatusType* status) {
    if (status) *status = SDB_SongFileStatus_NONE;
    CMetaMapCritical critical(i_metaP);
    RoleValue value(i_metaP, role);
    CMetaSongFile* file = value ? value->Get() : nullptr;
    if (!file || file->GetStatus() == SDB_SongFileStatus_NONE) return kFS_FileNotFound;
    if (status) *status = file->GetStatus();
    if (out) file->Get(out);
    return 0;
}

// Name and parent are each optional; any failure or exception gives false.
bool GetSongFileNameAndParent(CSong* song, SDB_SongFileType role, SuperString* name, FSRef* parent) {
    try {
        CFileRef ref;
        if (!song || song->GetFileRef_direct(role, &ref) != 0) return false;
        const FSRef* file = ref.refP();
        if (name && FSrGetName(*file, name) != 0) return false;
        if (parent && ref.GetParent(parent) != 0) return false;
        return true;
    } catch (...) {
        return false;
    }
}

// The search-path prefix is stripped. The result is empty on any failure, and the same pointer is
// returned for chaining.
ustring* CSong::GetFilePath_Relative(SDB_SongFileType role, ustring* out) {
    if (!out) return out;
    out->clear();
    try {
        CFileRef ref;
        if (GetFileRef_direct(role, &ref) != 0) return out;
        *out = ref.path().utf8();
        CSongDatabase::StripSearchPath(out);
    } catch (...) {
        out->clear();
    }
    return out;
}

// The stored path gets its search path added back; the return is whether any path resulted.
bool CSong::GetFilePath_Full(SDB_SongFileType role, ustring* out) {
    if (!out) return false;
    out->clear();
    try {
        CFileRef ref;
        if (GetFileRef_direct(role, &ref) != 0) return false;
        *out = ref.path().utf8();
        CSongDatabase::AddSearchPath(out);
    } catch (...) {
        out->clear();
    }
    return !out->empty();
}

// The extension comes from the relative path; false means the role has no path, and ext is then
// untouched.
bool CSong::If_GetFileExt_Relative(SDB_SongFileType role, UInt32* ext) {
    ustring path;
    GetFilePath_Relative(role, &path);
    if (path.empty()) return false;
    if (ext) *ext = GetExtension(reinterpret_cast<const char*>(path.c_str()));
    return true;
}

int CSong::GetFile(FSRef* out, SuperString* name, SDB_SongFileType* role) {
    // The zip is tried before the video and audio roles; the first role that resolves is the
    // answer.
    for (SDB_SongFileType each : {SDB_SongFile_ZIP, SDB_SongFile_VIDEO, SDB_SongFile_AUDIO}) {
        FSRef found;
        if (GetFileRef(each, &found, false, true) != 0) continue;
        if (out) *out = found;
        if (role) *role = each;
        // Found a moment ago: the name is its path's last.
        if (name) *name = NameOfFound(found);
        return 0;
    }
    return kFS_FileNotFound;
}

CFileRef CSong::GetFile(bool cache) {
    FSRef found;
    if (cache) {
        // The audio cache is tried first, then the video cache; failure throws the int error code.
        if (GetFileRef(SDB_SongFile_AUDIO_CACHE, &found, false, true) != 0 &&
            GetFileRef(SDB_SongFile_VIDEO_CACHE, &found, false, true) != 0)
            throw int(kFS_FileNotFound);
    } else if (GetFile(&found) != 0) {
        throw int(kFS_FileNotFound);
    }
    return CFileRef(found);
}

int CSong::GetFileName(SDB_SongFileType role, SuperString* name, FSRef* out) {
    FSRef found;
    if (int err = GetFileRef(role, &found, false, false)) return err;
    if (out) *out = found;
    return name ? FSrGetName(found, name) : 0;
}

bool CSong::SetRelative(long long searchPathID) {
    try {
        FSRef found;
        SDB_SongFileType role = SDB_SongFile_NONE;
        if (GetFile(&found, nullptr, &role) != 0) return false;
        CFileRef ref(found);
        // Only the low 16 bits of the ID are kept. The compare is skipped, so the role is always
        // rewritten, but derived keys are not reset.
        ref.SetRelative(short(searchPathID & 0xFFFF));
        SetCFile(role, ref, false, true);
        return true;
    } catch (...) {
        return false;
    }
}

bool CSong::IsBinCueFile() {
    const UInt32 type = GetFileType(false);
    // Only ".bin" and "rbin" types qualify, and only when the video file resolves and a ".cue"
    // file sits beside it.
    if (type != kType_Bin && type != kType_RawBin) return false;
    FSRef video;
    if (GetFileRef(SDB_SongFile_VIDEO, &video, false, true) != 0) return false;
    CFileRef cue(video);
    return cue.GetNeighborFile(SuperString(".cue"), false);
}

UInt32 CSong::GetFileType(bool raw) {
    SuperString text = i_metaP->GetAsString(kFormatKey);
    // The format text "-" maps to 0xFFFFFFFF.
    if (text == SuperString("-")) return 0xFFFFFFFFu;
    UInt32 type = 0;
    const ustring& bytes = text.utf8();
    // The first four bytes of the format text are packed high byte first; shorter text is padded
    // with zero bytes, then the result is lowercased.
    for (size_t i = 0; i < 4; ++i) type = (type << 8) | (i < bytes.size() ? bytes[i] : 0);
    OSType_ToLower(&type);
    if (raw) return type;
    const unsigned long owner = GetOwnerPlayListID();
    CPlayList* list = owner && i_dbP ? i_dbP->GetPlayList(owner) : nullptr;
    const int source = list ? list->GetSourceType() : 0;
    // Unless raw is asked for, the two store sources' formats are reported as ".mp4".
    if ((source == kSource_DownloadStore && type == kType_Mp3Plus) ||
        (source == kSource_StreamingStore && type == kType_Mp4))
        return kType_DotMp4;
    return type;
}

void CSong::ResetFileType() {
    // Songs owned by a playlist keep their format keys.
    if (GetOwnerPlayListID() != 0) return;
    i_metaP->DeleteData(kBitRateKey, false);
    i_metaP->DeleteData(kFormatKey, false);
    i_metaP->DeleteData(kCopyFlagsKey, false);
    i_isVideoKnownB = false;
}

bool CSong::IsMissing() {
    return i_metaP->GetAsBool(kMissingKey) == kBoolValue_True;
}

void CSong::SetMissing(bool missing) {
    // Not missing is stored as the key's absence, not as false.
    if (missing)
        i_metaP->SetValue(kMissingKey, true);
    else
        i_metaP->DeleteData(kMissingKey, false);
}

CMediaStream* CSong::If_GetMediaStreamProject(bool) {
    // A seam: no lyric project (".fly", ".kbp", ".kdn", ".ktp", ".lrc",
    // ".txt") is read yet, so the answer is null and a playing song gets no
    // lyrics layer. Finished by "The lyrics layer over a playing song, and
    // the .fly and .kdn lyric projects".
    return i_mediaStreamP;
}
