// Metadata pushes: a change of a song's metadata reaches its files (the
// sidecar, the media's tags, the file names and, for a zipped song, the zip)
// through counted pushes. The count and the kind recorded live in the
// metadata ('mPsh', 'mPip'), so a push that could not reach its files is
// saved with the library and tried again after the next load, and a pull
// meanwhile does not overwrite what is still on its way out.

#include <optional>
#include <string>

#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CMutex_ThreadQue_PushMeta.h"
#include "library/CSongDatabase.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "songs/CMeta.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSong_ZipCompletion.h"
#include "discs/FDB_Records.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

const UInt32 kPushCountKey = CharToOSType("mPsh");
const UInt32 kPipeTypeKey = CharToOSType("mPip");
const UInt32 kStreamableKey = CharToOSType("strm");

constexpr int kFilesOffline = -2063;
constexpr int kZipNotAZip = 2304;

bool Quitting() {
    return gApp && gApp->IsShutdown();
}

CSongDatabase* LibraryOf(CSong* song) {
    return song->GetDB() ? song->GetDB() : CSongDatabase::Get();
}

// The push that ran as a "Push Meta Que" element is over.
void ReportElementDone(CSong* song) {
    CSongDatabase* db = LibraryOf(song);
    if (db && db->i_pushMetaQueP) db->i_pushMetaQueP->proc_done(true);
}

// Every path of one push ends the count the push began.
class ScEndPush {
public:
    ScEndPush(CSong* song, const char* key) : i_songP(song), i_key(key) {}
    ~ScEndPush() { i_songP->SetPushing(kMetaPipe_NONE, i_key); }
    ScEndPush(const ScEndPush&) = delete;
    ScEndPush& operator=(const ScEndPush&) = delete;

private:
    CSong* i_songP;
    const char* i_key;
};

} // namespace

// ---- Counting

MetaPipeType CSong::SetPushing(MetaPipeType type, const char* pushKey) {
    CMetaMapCritical critical(i_metaP);
    if (type == kMetaPipe_FORCE_DELETE) {
        if (!pushKey || std::string(pushKey) != kPushKey_force_delete)
            AssertAlert("std::string(keyZ) == kPushKey_force_delete", __FILE__, __LINE__);
        // Storing the default deletes a key.
        i_metaP->SetValue(kPipeTypeKey, 0L);
        i_metaP->SetValue(kPushCountKey, 0L);
        return kMetaPipe_NONE;
    }
    if (type == kMetaPipe_PULL || type < kMetaPipe_FORCE_DELETE) {
        AssertAlert("0", __FILE__, __LINE__);
        return MetaPipeType(i_metaP->GetAsInteger(kPipeTypeKey));
    }
    const long count = i_metaP->GetAsInteger(kPushCountKey);
    const long recorded = i_metaP->GetAsInteger(kPipeTypeKey);
    // Sidecar-only pushes come and go often (the show-screen flag): they do
    // not mark the library dirty.
    std::optional<ScMetaFlag> quiet;
    if ((type == kMetaPipe_NONE && recorded == kMetaPipe_META_FILE) ||
        (type == kMetaPipe_META_FILE && recorded == kMetaPipe_NONE))
        quiet.emplace(i_metaP->i_suppressCBB, true);
    // Readers check IsPushing and then read the kind without the lock: the
    // kind is written before the count, so a count seen above 0 has its kind
    // and a count seen at 0 has none left (a kind read after the push ended
    // was still the push's now and then).
    if (type >= kMetaPipe_PUSH) {
        if (recorded != kMetaPipe_PUSH) i_metaP->SetValue(kPipeTypeKey, long(type));
        i_metaP->SetValue(kPushCountKey, count + 1);
        return recorded == kMetaPipe_PUSH ? kMetaPipe_PUSH : type;
    }
    if (count == 1) {
        i_metaP->SetValue(kPipeTypeKey, 0L);
        i_metaP->SetValue(kPushCountKey, 0L);
    } else if (count >= 2) {
        i_metaP->SetValue(kPushCountKey, count - 1);
    }
    return MetaPipeType(recorded);
}

long CSong::GetPushingCount() {
    return i_metaP->GetAsInteger(kPushCountKey);
}

MetaPipeType CSong::GetPipeType() {
    return MetaPipeType(i_metaP->GetAsInteger(kPipeTypeKey));
}

void CSong::ClearPipeType() {
    CMetaMapCritical critical(i_metaP);
    i_metaP->SetValue(kPipeTypeKey, 0L);
    i_metaP->SetValue(kPushCountKey, 0L);
}

bool CSong::IsPushing() {
    long count = GetPushingCount();
    if (count == 0) {
        CSongDatabase* db = LibraryOf(this);
        if (db && db->SongInPushMap(GetSongID())) return true;
        count = GetPushingCount();
    }
    return count > 0;
}

void CSong::PushStragglerIfNeeded(MetaPipeType kind) {
    if (kind == kMetaPipe_NONE) return;
    if (CSongDatabase* db = LibraryOf(this)) db->RecordStraggler(GetSongID(), kind);
}

// ---- Scheduling

int CSong::PushMetaData(MetaPipeType type, bool queue, bool utf8zip) {
    if (type <= kMetaPipe_PULL) {
        AssertAlert("pushType > kMetaPipe_PULL", __FILE__, __LINE__);
        return 0;
    }
    if (Quitting()) return 0;
    if (utf8zip) i_songDict.SetValue("zip encoding utf8", kCFBooleanTrue);
    CSongDatabase* db = LibraryOf(this);
    if (!db) return 0;
    if (queue)
        db->QueuePush(this, type);
    else
        db->PushMeta(this, type);
    return 0;
}

int CSong::PushMetaDataNow(MetaPipeType type) {
    if (Quitting()) return 0;
    if (CSongDatabase* db = LibraryOf(this)) db->QueuePush(this, type);
    return 0;
}

// ---- One push

int CSong::PushMetaDataNow_low_level(MetaPipeType type) {
    SetPushing(type, "PushMetaDataNow_low_level");
    ScEndPush end(this, "PushMetaDataNow_low_level");
    {
        ScMutex zipping(&i_zipCompletion);
        if (CMainThreadProc* pending = i_zipCompletion.Get()) {
            auto* zip = dynamic_cast<CSong_ZipCompletion*>(pending);
            if (!zip) {
                AssertAlert("0", __FILE__, __LINE__);
            } else {
                if (type <= kMetaPipe_NONE) AssertAlert("pipeType > 0", __FILE__, __LINE__);
                // The running zip carries this push: its completion ends the
                // count, and the element is done now, since the zip reports
                // only the element that started it.
                SetPushing(type, "ZipCompletion");
                ++zip->i_rePushCount;
                ReportElementDone(this);
                return 0;
            }
        }
    }
    WaitForZipClosed();
    if (type == kMetaPipe_PUSH) {
        const int err = UnzipSong();
        if (err == kZipNotAZip) {
            SetPushing(kMetaPipe_FORCE_DELETE, kPushKey_force_delete);
        } else if (err != 0 && err != kFS_FileNotFound) {
            // Pending until a later run can unpack it.
            SetPushing(kMetaPipe_PUSH, "SaveToDisk");
            DeleteZipFile();
            return err;
        }
    }
    if (const int err = PushMetaDataNow_i_mean_right_now_no_zip(type)) {
        DeleteZipFile();
        return err;
    }
    FSRef zip;
    if (GetFileRef(SDB_SongFile_ZIP, &zip, false, true) != 0) {
        ReportElementDone(this);
        return 0;
    }
    FSRef folder;
    if (const int err = FSrGetParentFolder(zip, &folder)) {
        DeleteZipFile();
        return err;
    }
    if (type != kMetaPipe_PUSH) {
        ReportElementDone(this);
        return 0;
    }
    // A stored unpacked file that cannot be read fails the push before the
    // song's zip is made again.
    CFileRef unpacked;
    const int read = GetFileRef_direct(SDB_SongFile_UNPACK, &unpacked);
    if (read != 0 && read != kFS_FileNotFound) {
        DeleteZipFile();
        return read;
    }
    // Counted before the zip starts: its completion may run before MT_Zip
    // returns, and it ends this count.
    SetPushing(kMetaPipe_PUSH, "ZipCompletion");
    auto* completion = new CSong_ZipCompletion(this, folder, true);
    if (const int err = MT_Zip(completion)) {
        DeleteZipFile();
        return err;
    }
    return 0;
}

void CSong::WaitForZipClosed() {
    while (i_zipContainer.Get()) IdleDuration(0.25f, kWait_HandleEvents);
}

bool CSong::ReadingFiles() {
    return GetLoadState() == 2 || i_cachingB.Get();
}

// ---- The direct push

int CSong::PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType type) {
    // A load finds the song's files by their paths and its readers open the
    // caches after it: new names or tags given meanwhile lost it its files
    // ("File or folder not found"). The push waits until the load has read
    // them; a load that starts while the push runs waits for the lock. A
    // push made within the load, which holds the lock already, goes on.
    ScMutex pushing(&i_pushMutex);
    while (i_pushMutex.GetCount() == 1 && ReadingFiles()) {
        i_pushMutex.exit();
        IdleDuration(0.25f, kWait_HandleEvents);
        i_pushMutex.enter();
    }
    Logf("$$ pushing %s\n", GetLogStr().utf8_cstr());
    if (IsBinCueFile()) return 0;

    int status = 0;
    bool forceDirty = false;
    enum { kTags, kRename, kSidecar } from = kTags;
    FSRef file;
    SDB_SongFileType role = SDB_SongFile_NONE;
    for (SDB_SongFileType candidate : {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP})
        if (GetFileRef(candidate, &file, false, true) == 0) {
            role = candidate;
            break;
        }
    if (role == SDB_SongFile_NONE) {
        // Recorded but not found: a volume offline or a folder moved away.
        if (GetFileStatus(SDB_SongFile_AUDIO) != SDB_SongFileStatus_NONE ||
            GetFileStatus(SDB_SongFile_VIDEO) != SDB_SongFileStatus_NONE ||
            GetFileStatus(SDB_SongFile_ZIP) != SDB_SongFileStatus_NONE) {
            SetPushing(type, "SaveToDisk");
            status = kFilesOffline;
        }
        Log("$$ no file type.  volume offline?  file missing?\n");
        forceDirty = true;
        from = kSidecar;
    } else if (role == SDB_SongFile_ZIP) {
        // A zipped song of a whole push is tagged and renamed once unzipped.
        from = type == kMetaPipe_PUSH ? kSidecar : kRename;
    }

    if (from == kTags && type == kMetaPipe_PUSH && PrefBool("update media meta tags", true) &&
        GetOwnerPlayListID() == 0 && CMeta::IsSupportedFile(file, false)) {
        FDB_Entry entry;
        GetInfo(&entry);
        const int err = CMeta::SetMetaData(this, &file, entry);
        if (err == 0) SetFileRef(role, &file, true);
        LogErr("$$ pushing tags into file", err);
        if (err != 0) {
            UpdateRenamed(false, kBadSong_NotRenamed);
            from = kSidecar;
        }
    }

    if (from != kSidecar) {
        bool renamed = true;
        if ((type == kMetaPipe_PUSH || type == kMetaPipe_RENAME) && PrefBool("Conform Song Names", true)) {
            bool unknown = false;
            const SuperString name = GetName(kCS_Name_Conform | kCS_Name_FileSafe, &unknown);
            if (unknown || name.empty()) {
                Log("$$ contains unknowns\n");
                renamed = false;
            } else {
                GetFileRef(SDB_SongFile_META, nullptr, false, true);
                if (const int err = ReplicateNameRef(name)) {
                    LogErr("### Error replcate name ref", err);
                    Logf("could not rename song: %s\n", GetLogStr().utf8_cstr());
                    renamed = false;
                }
            }
        }
        UpdateRenamed(renamed, kBadSong_NotRenamed);
        if (renamed) UpdateRenamed(true, kBadSong_CorruptedID3);
    }

    // The sidecar: a producer project in it is read first, so that writing
    // keeps it.
    FSRef sidecar;
    if (GetMetaFile(&sidecar, false)) i_metaP->SetFromDict(sidecar, true, false);
    bool hadData = false;
    const int written = WriteMetaToFile(nullptr, kBoolValue_Mixed, false, &hadData);
    if (status == 0) status = written;
    if ((written != 0 && hadData) || forceDirty) {
        // The library keeps what the song's own files could not.
        i_pushedB = true;
        SetMetaLocal(true);
        CSongDatabase::MT_ForceDirty("pushing but could not write meta", nullptr);
    }
    return status;
}

// ---- Log text

SuperString CSong::GetLogStr() {
    std::string text = std::string("\u201C") + GetName(kCS_Name_Plain).utf8_cstr() + "\u201D";
    if (CPlayList* store = Get_MusicStore_Playlist(true)) {
        if (i_metaP->GetAsInteger(kStreamableKey) == 1) text += " (streamable)";
        text += ", music store: ";
        text += store->GetLogStr().utf8_cstr();
    }
    return FromUTF8(text);
}
