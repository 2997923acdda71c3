// Discs coming and going: the disc event queue, mounting a disc or disc
// image as a CD list with one song per track, ejecting it, and the CD
// lists' rips at shutdown.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "discs/CCueFile.h"
#include "discs/CDVD.h"
#include "discs/CDiscInfo.h"
#include "discs/CDiscReader.h"
#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "files/Volumes.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "songs/SongNameParts.h"
#include "threads/CAppState.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

// CB_DiscEvent treats every other kind as a removal.
constexpr int kDiscEvent_Mounted = 1;
// Thrown when the reader's track count and the track names disagree by more than one extra name.
constexpr int kTrackCountMismatch = -2009;
constexpr UInt32 kKey_Track = 0x7472616B; // 'trak'

// Disc images and track lists have volume numbers of their own, at or below
// this one; real volumes lie above.
bool IsVRefNum_FileBased(short volume) {
    return volume <= -32767;
}

// With no gApp, this does not count as quitting.
bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// The "Disc Event Que": one worker hands each event to the main thread and
// waits for it, so events are handled one at a time, in order.
class CMutex_ThreadQue_DiscEvent : public CMutex_ThreadQue {
public:
    CMutex_ThreadQue_DiscEvent() : CMutex_ThreadQue("Disc Event Que", true, false) {}
    // The worker is stopped before the queue's storage goes.
    ~CMutex_ThreadQue_DiscEvent() override { StopWorker(); }

    void RunQue() override { CB_ActualRunQue(); }

    // Kind goes above bit 16 and the volume's 16 bits below. Example: kind 1, volume -32767 gives
    // low bits 0x8001 and data 0x18001. ElementProc reads back kind 1, and 0x8001 as a short is
    // -32767.
    void Post(int kind, short volume) {
        CT_QueElement element;
        element.i_queP = this;
        element.i_proc = &CMutex_ThreadQue::CB_S_Operator;
        element.i_completion = &CMutex_ThreadQue::CB_S_ThreadQCompletion;
        element.i_data2 = (int64_t(kind) << 16) | uint16_t(volume);
        push_back(element);
    }

    // A failed status passes through unhandled. Event errors are logged but reported as 0, so the
    // queue keeps going.
    int ElementProc(int status, CT_QueElement* element) override {
        if (status != 0) return status;
        const int kind = int(element->i_data2 >> 16);
        const short volume = short(uint16_t(element->i_data2 & 0xFFFF));
        CSongDatabase* db = CSongDatabase::Get();
        if (!db) return 0;
        const int err = CallMapped([&] {
            db->CB_DiscEvent(kind, volume);
            return 0;
        });
        if (err) LogErr("--> exception DiscEvent", err);
        return 0;
    }
    int ElementCompletion(int status, CT_QueElement*) override { return status; }
};

// Guards creating the queue and taking it out.
std::mutex s_discQueMutex;
CMutex_ThreadQue_DiscEvent* s_discQueP = nullptr;

// The mount's track songs, one for each track file.
struct SDB_AddToVecAndDB {
    // The constructor opens the reader and checks the names against its tracks before any song
    // exists; the call operator makes one song per call.
    struct Data {
        Data(CSongDatabase* db, CPlayList* list, std::vector<FDB_Entry>* entries, const FSRef* image);
        unsigned long operator()(const FSRef& trackFile);

        CSongDatabase* i_dbP;
        CPlayList* i_listP;
        std::vector<FDB_Entry>* i_entriesP;
        long i_trackL = 0;
        CDiscReader i_reader;
    };
};

SDB_AddToVecAndDB::Data::Data(CSongDatabase* db, CPlayList* list, std::vector<FDB_Entry>* entries,
                              const FSRef* image)
    : i_dbP(db), i_listP(list), i_entriesP(entries) {
    const short volume = list->GetVRefNum(true);
    int err = 0;
    if (image) {
        // AssertAlert only alerts; the open still goes ahead.
        if (!IsVRefNum_FileBased(volume)) AssertAlert("IsVRefNum_FileBased(vRefNum)", __FILE__, __LINE__);
        list->SetXmlFile(*image);
        err = i_reader.Open(*image);
    } else {
        if (volume == 0) AssertAlert("vRefNum != kFSVolumeRefNum_Invalid", __FILE__, __LINE__);
        err = i_reader.Open(volume, SuperString(), false);
    }
    // Open errors are thrown as int, which MountDisc catches as an error code.
    if (err) throw err;
    const size_t tracks = i_reader.size();
    // Example: the reader finds 12 tracks. 13 names drop the last one, and 11 names throw.
    if (entries->size() == tracks + 1) {
        // The names of a disc sometimes list one track too many.
        entries->pop_back();
    } else if (entries->size() != tracks) {
        throw int(kTrackCountMismatch);
    }
}

unsigned long SDB_AddToVecAndDB::Data::operator()(const FSRef& trackFile) {
    // Counts calls from 1. The count indexes the names, so calls must come in track order.
    ++i_trackL;
    const bool image = IsVRefNum_FileBased(i_listP->GetVRefNum(true));
    CSong* song = nullptr;
    {
        // The adding flag is held only while the song is built.
        CSongDatabase::ScMutexFlag adding(&i_dbP->i_addingToLibB, true);
        song = new CSong(i_dbP, image ? SDB_SongFile_VIDEO_CD : SDB_SongFile_AUDIO_CD, trackFile, false);
    }
    song->SetTempSong(i_listP);
    const FDB_Entry& entry = (*i_entriesP)[size_t(i_trackL - 1)];
    song->SetInfo(&entry, false, false);
    // The name's own track number wins. Otherwise the call count is used: the third call with
    // trackNumber 0 reads track 3.
    const unsigned long track = entry.trackNumber ? entry.trackNumber : static_cast<unsigned long>(i_trackL);
    unsigned start = 0, length = 0;
    if (int err = i_reader.GetTrackStartAndLength(track, &start, &length)) {
        // The failed song is not yet in the database, so it is disposed here; MountDisc removes
        // the ones made before it.
        song->Dispose();
        throw err;
    }
    song->SetStart(start);
    song->SetDuration(length);
    // The new song ID goes back to MountDisc, which collects it for the list.
    const unsigned long id = i_dbP->AddSong(song, static_cast<unsigned long>(-1));
    Logf("## Song %.2d: %.2d %s %s\n", int(i_trackL), int(track), FramesToMSFText(length).utf8_cstr(),
         song->GetName(kCS_Name_Plain).utf8_cstr());
    return id;
}

} // namespace

// ---------------------------------------------------------------------------
// Events

void CSongDatabase::S_DiscEvent(unsigned kind, short volume) {
    // Events arriving with no database are dropped.
    if (CSongDatabase* db = Get()) db->DiscEvent(int(kind), volume);
}

// The queue is made on the first event, under the mutex, and events during shutdown are dropped.
void CSongDatabase::DiscEvent(int kind, short volume) {
    if (Quitting()) return;
    std::lock_guard lock(s_discQueMutex);
    if (!s_discQueP) {
        s_discQueP = new CMutex_ThreadQue_DiscEvent;
        s_discQueP->StartQue();
    }
    s_discQueP->Post(kind, volume);
}

// Takes the queue out under the lock and deletes it outside. A DiscEvent after the swap builds a
// fresh queue.
void CSongDatabase::DiscEvent_PostDispose() {
    CMutex_ThreadQue_DiscEvent* que = nullptr;
    {
        std::lock_guard lock(s_discQueMutex);
        que = std::exchange(s_discQueP, nullptr);
    }
    delete que;
}

bool CSongDatabase::IsIgnoredVolume(const std::string& mountPoint, const std::string& fsType) {
    static const std::set<std::string> kPaths = {"/", "/home", "/boot", "/net"};
    // Memory, kernel and network file systems never hold a disc.
    static const std::set<std::string> kTypes = {
        "proc",      "sysfs",     "devtmpfs",  "devpts",  "tmpfs",      "ramfs",   "cgroup",    "cgroup2",
        "securityfs", "debugfs",  "tracefs",   "configfs", "fusectl",   "mqueue",  "hugetlbfs", "pstore",
        "bpf",       "autofs",    "binfmt_misc", "efivarfs", "nsfs",    "rpc_pipefs", "selinuxfs", "overlay",
        "nfs",       "nfs4",      "cifs",      "smb3",    "smbfs",      "9p",      "afs",       "ceph",
        "glusterfs", "davfs",     "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse", "fuse.portal"};
    // Paths match exactly: "/home/x" is not ignored by path, only by its file system type.
    return kPaths.count(mountPoint) != 0 || kTypes.count(fsType) != 0;
}

// Runs from the queue. A removal ejects a known list. A mount of a volume that already has a list
// only passes the event on. Any other mount goes through the checks below before a CD list is
// made.
void CSongDatabase::CB_DiscEvent(int kind, short volume) {
    if (Quitting()) return;
    CPlayList* source = GetSourceByVolRefNum(volume);
    if (kind != kDiscEvent_Mounted) {
        if (!source) return;
        EjectDisc(source);
        PostBurnDiscEvent(kind, volume);
        return;
    }
    if (source) {
        PostBurnDiscEvent(kind, volume);
        return;
    }
    SuperString path;
    try {
        CFileRef root;
        root.SetDefault(kDefaultFile_VolumeRoot, volume);
        path = root.path(nullptr, true);
    } catch (...) {
        return;
    }
    if (path.empty()) return;
    std::string source_, fsType;
    FSGetVolumeDevice(volume, &source_, &fsType);
    if (IsIgnoredVolume(path.std_str(), fsType)) return;

    // The first special mount that accepts the volume ends the event.
    if (CSuperCDG::Mount(volume) || CNeoG::Mount(volume) || CVCD::Mount(volume)) return;

    SuperString device;
    bool audioCD = false;
    // A failed lookup or a non-audio disc is ignored.
    if (FSVolRefNumToBSD(volume, &device, &audioCD, true) != 0 || !audioCD) return;
    if (IsRemountingFromRawRead(device, volume)) return;

    FDB_DiscRec record;
    CDiscInfo info;
    info.Init(&record, nullptr, volume, nullptr);
    if (MountDisc(info)) {
        if (!GetSourceByVolRefNum(volume)) AssertAlert("cd_sourceP", __FILE__, __LINE__);
        PostBurnDiscEvent(kind, volume);
    }
}

void CSongDatabase::PostBurnDiscEvent(int, short) {}

bool CSongDatabase::IsRemountingFromRawRead(const SuperString& device, short volume) {
    // A list whose drive was taken for raw reading keeps its disc when the
    // disc comes back: the drive's device node names it.
    CPlayList* list = nullptr;
    // The last matching list wins. It gets the new volume number and gives up its device path, so
    // no second list is made.
    for (CPlayList* candidate : GetCDLists())
        if (candidate->IsUnmounting() && !candidate->GetDevicePath().empty() &&
            CFStringEqual(candidate->GetDevicePath().ref(), device.ref(), false))
            list = candidate;
    if (!list) return false;
    list->SetUnmounting(false);
    list->SetVRefNum(volume);
    list->SetDevicePath(SuperString());
    return true;
}

// ---------------------------------------------------------------------------
// Mounting and ejecting

int CSongDatabase::GetDiscInfo(CDiscInfo& info, bool* found) {
    *found = false;
    Log("Loading CD info");
    std::vector<FSRef>& files = info.i_rec.files;
    files.clear();
    const short volume = info.i_volRefNum;
    size_t tracks = 0;
    FSRef trackFile;
    // At exactly this volume number the track count is the cue file's line count, and a count of
    // zero or less gives no tracks.
    if (volume == -32767) {
        trackFile = info.i_image;
        const long lines = CCueFile::test_cue_count_lines(info.i_image, false);
        tracks = lines > 0 ? size_t(lines) : 0;
    } else {
        CDiscReader reader;
        int err = 0;
        if (IsVRefNum_FileBased(volume)) {
            trackFile = info.i_image;
            err = reader.Open(info.i_image);
        } else {
            err = FSrGetVolume(volume, &trackFile, nullptr, nullptr);
            if (!err) err = reader.Open(volume, SuperString(), false);
        }
        // Errors return with files empty.
        if (err) return err;
        tracks = reader.size();
    }
    // Every track lives in the one image, or on the one drive.
    files.assign(tracks, trackFile);
    // No disc database is asked yet: the disc is named as the desktop names
    // a disc it knows nothing of.
    FDB_Disc& disc = info.i_rec.disc;
    disc.title = SSLocalize("Audio CD");
    disc.artist = SuperString();
    SP_VerifyStringExists(kSP_Artist, &disc.artist);
    std::vector<FDB_Entry>& entries = info.i_rec.tracks;
    entries.assign(tracks, FDB_Entry());
    for (size_t n = 1; n <= tracks; ++n) {
        FDB_Entry& entry = entries[n - 1];
        entry.album = disc.title;
        entry.artist = disc.artist;
        entry.year = 0;
        entry.trackNumber = uint32_t(n);
        if (IsVRefNum_FileBased(volume)) {
            SuperString title;
            // Example: track 3 gets "03 " before the localized track title.
            title.ssprintf("%.2ld ", long(n));
            entry.title = title + SSLocalize("Audio Track");
        }
    }
    return 0;
}

CPlayList* CSongDatabase::MountDisc(CDiscInfo& info) {
    AssertMainThread_PleaseCrash();
    // Marks stay off while the mount runs.
    ScSetDirtyOK noDirt(false);
    FDB_DiscRec& record = info.i_rec;
    const short volume = info.i_volRefNum;
    bool found = false;
    int err = CallMapped([&] { return GetDiscInfo(info, &found); });
    // err then holds the resize result. After an early error in GetDiscInfo, files is empty, so no
    // songs are made and the list is deleted below.
    if (err) {
        LogErr("### Error Getting Disc Info", err);
        Logf("resizing disc to %d\n", int(record.files.size()));
        err = CallMapped([&] {
            record.tracks.resize(record.files.size());
            return 0;
        });
    }
    if (record.files.size() != record.tracks.size())
        Logf("## There's your problem: refVec size: %d, entryVec size: %d!\n", int(record.files.size()),
             int(record.tracks.size()));
    // Sorted only when the info loaded; the stable sort keeps equal track numbers in their order.
    if (!err)
        std::stable_sort(record.tracks.begin(), record.tracks.end(),
                         [](const FDB_Entry& a, const FDB_Entry& b) { return a.trackNumber < b.trackNumber; });
    Log("resized and sorted");
    Logf("## allocating disc: %s\n", record.disc.title.utf8_cstr());
    CPlayList* list = new_CPlayLstP(this, kSourceDB_CD, record.disc.title.utf8_cstr(), static_cast<unsigned long>(-1));
    Log("setting disc info");
    list->SetCD_Info(volume, &record);

    std::vector<unsigned long> songIDs;
    if (!err) {
        try {
            SDB_AddToVecAndDB::Data add(this, list, &record.tracks,
                                         IsVRefNum_FileBased(volume) ? &info.i_image : nullptr);
            Logf("resizing itemVec to %d\n", int(record.tracks.size()));
            // Files are cut to the name count, which the constructor may have just shortened by
            // one, so each name gets one song.
            record.files.resize(record.tracks.size());
            songIDs.reserve(record.files.size());
            for (const FSRef& file : record.files) songIDs.push_back(add(file));
        } catch (int thrown) {
            err = thrown;
        } catch (...) {
            // Any other exception becomes a fixed error code.
            err = -5361;
        }
    }
    Log("transformed to EntryVec");
    // On an error or no songs, every song made so far is removed and disposed with the list, and
    // null is returned.
    if (err || songIDs.empty()) {
        if (err) LogErr("mounting a disc", err);
        // The songs made so far are the list's own: they go with it.
        for (unsigned long id : songIDs)
            if (CSong* song = GetSong_NoIdle(id)) {
                RemoveSong(id);
                song->Dispose();
            }
        delete_CPlayLstP(list);
        return nullptr;
    }
    Logf("## there are %d items in the CD\n", int(songIDs.size()));
    list->AddItemVec(songIDs);
    list->UpdateSummary();
    AddPlayList(list, false);
    if (found) {
        ScSetDirtyOK dirtyOK(true);
        list->SetDirty(true);
    }
    return list;
}

void CSongDatabase::EjectDisc(CPlayList* list) {
    // A null list or one already unmounting is left alone. Any rip is stopped before the save.
    if (!list || list->IsUnmounting()) return;
    list->AbortRip();
    // Saved whether changed or not: the saved list names the disc when it
    // comes back.
    if (int err = Back_Thread_SavePlayList(nullptr, list, nullptr, nullptr, true, CM_Key_NONE, SuperString()))
        LogErr("saving a disc's list", err);
    AssertMainThread_PleaseCrash();
    // Idle graphics are off while items are removed, then restored to their earlier value.
    const bool idle = gApp ? std::exchange(gApp->i_idleGraphicsB, false) : false;
    list->RemoveAll();
    delete_CPlayLstP(list);
    if (gApp) gApp->i_idleGraphicsB = idle;
}

std::vector<CPlayList*> CSongDatabase::GetCDLists() {
    std::vector<CPlayList*> lists;
    if (!i_sourcesPlP) return lists;
    // A copy: ejecting a list changes the sources.
    std::vector<CPlayListItem*> slots;
    // A failed slot read gives no lists.
    if (i_sourcesPlP->GetItemSlots(slots) != 0) return lists;
    for (CPlayListItem* item : slots) {
        if (!item || item->GetPLIType() != SDB_kPLItem_PLAYLIST) continue;
        if (CPlayList* list = item->GetPlayList(); list && list->Is_CD_PlayList()) lists.push_back(list);
    }
    return lists;
}

// Signals every rip first, then aborts tasks, and only then waits on each list. No wait can hold
// up another list's abort. A throw ends only the pass it happens in.
void CSongDatabase::AbortRips() {
    if (!i_sourcesPlP) {
        AssertAlert("sourcesP", __FILE__, __LINE__);
        return;
    }
    Log("Initiating rip abort");
    try {
        for (CPlayList* list : GetCDLists()) {
            list->AbortRip();
            IdleGraphics_IfMain("AbortRips");
        }
    } catch (...) {
    }
    if (CTaskMgr* tasks = CTaskMgr::Get()) {
        Log("Aborting tasks");
        tasks->AbortAll();
    }
    Log("Finalizing rip abort");
    try {
        for (CPlayList* list : GetCDLists()) {
            list->WaitForRipQueComplete();
            IdleGraphics_IfMain("AbortRips");
        }
    } catch (...) {
    }
}

void CSongDatabase::LogCDCapabilities() {
    try {
        // The first throw skips the remaining lists.
        for (CPlayList* list : GetCDLists()) list->LogCapabilities();
    } catch (...) {
    }
}
