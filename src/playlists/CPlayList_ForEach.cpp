// The per-item operations of a list: the visitor and its actions, the walk
// each action takes, adding many items in one batch, and the searches and
// clean-ups built on the visitor.

#include <memory>
#include <optional>

#include "audio/CAS_BIN_Muxer.h"
#include "discs/FDB_Records.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "playlists/SDB_ForEachPLI.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CPW_ProgData.h"
#include "threads/CTaskMgr.h"

namespace {

// Packs four characters big-endian into one code: "abcd" gives 0x61626364. Used here for meta keys
// and the venue sort key.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// All bits set; passed to AddItem1 as the song argument when no singer-and-song pair supplies one.
constexpr unsigned long kNone = static_cast<unsigned long>(-1);
// Returned by the main-thread walk when the list's ID no longer finds a list.
constexpr int kErr_ListGone = -1730;
// Half a second of 1/60 s ticks between two progress reports.
constexpr SInt64 kProgressTicks = 30;

// Runs AddItemVec on the main thread for a worker, without singer songs. It holds only a reference
// to the ID vector, so the vector must outlive the call; AddItemVec uses kCMT_Sync, which keeps it
// alive.
class CMainThread_AddItemVec : public CMainThreadProc {
public:
    CMainThread_AddItemVec(CPlayList* list, std::vector<unsigned long>& ids)
        : CMainThreadProc("plP->AddItemVec", true), i_listP(list), i_ids(ids) {}
    void operator()() override { i_result = i_listP->AddItemVec(i_ids, nullptr); }
    int i_result = 0;

private:
    CPlayList* i_listP;
    std::vector<unsigned long>& i_ids;
};

} // namespace

// ---------------------------------------------------------------------------
// The visitor

SDB_ForEachPLI::Data::Data(CPlayList* list, SDB_ForEachType action, void* data)
    : i_plP(list), i_action(action), i_count(UInt32(list->GetItemVec().size())), i_dataP(data) {}

// The count goes up after Act, so inside Act i_curL is the zero-based index of the item being
// visited; the disc-info actions use it to pair item i with entry i.
bool SDB_ForEachPLI::Data::operator()(CPlayListItem* item) {
    const bool found = Act(item);
    ++i_curL;
    return found;
}

// Returns true only from FIND on a match, which ends the walk; every other action returns false so
// each item is visited.
bool SDB_ForEachPLI::Data::Act(CPlayListItem* item) {
    CSongDatabase* db = i_plP->GetDB();
    switch (int(i_action)) {
    case SDB_ForEachType_SAVE:
    case SDB_ForEachType_SAVE_EXPORT:
    case SDB_ForEachType_SAVE_WEB:
    case SDB_ForEachType_SAVE_WEB_ROTATION:
    case SDB_ForEachType_SAVE_WEB_JSON: {
        auto* rec = static_cast<SDB_SaveRec*>(i_dataP);
        if (db) db->SavePlayListItem(item, rec->i_arrayP, int(i_action));
        // Progress is counted only when both a task and its progress data are supplied, one item
        // at a time.
        if (rec->i_taskP && rec->i_progP) {
            rec->i_progP->inc_written(1);
            rec->i_taskP->MT_UpdateData(rec->i_progP, false);
        }
        break;
    }
    case SDB_ForEachType_COUNT_COPY:
        if (item->GetSong(false)) ++static_cast<SDB_CopyListRec*>(i_dataP)->i_songCount;
        break;
    case SDB_ForEachType_COPY:
        // A song that fails reports it itself; the others are copied.
        if (CSong* song = item->GetSong(false))
            CallMapped([&] { return song->CopyTo(static_cast<SDB_CopyListRec*>(i_dataP)); });
        break;
    case SDB_ForEachType_REMOVE_FROM_LIBRARY: {
        // The song is looked up by the item's ID in the database; with no database, or no such
        // song, the item alerts and is left alone.
        CSong* song = db ? db->GetSong_NoIdle(item->GetItemID()) : nullptr;
        if (!song)
            AssertAlert("songP", __FILE__, __LINE__);
        else
            db->RemoveSong(song);
        break;
    }
    case SDB_ForEachType_REMOVE_MISSING: {
        const SDB_SourceType type = i_plP->GetSourceType();
        // Only KJ and manual rotations may drop items here; any other list alerts and keeps the
        // item.
        if (type != kSourceDB_KJ_ROTATION && type != kSourceDB_MANUAL_ROTATION) {
            AssertAlert("thiz->i_sourceType == kSourceDB_KJ_ROTATION || thiz->i_sourceType == "
                        "kSourceDB_MANUAL_ROTATION",
                        __FILE__, __LINE__);
            break;
        }
        CSinger* singer = item->GetSinger();
        // An item is kept only if it has a singer who is present; one with no singer or an absent
        // singer is deleted, the caller's flag set and the summary rebuilt after each deletion.
        // The walk for this action runs backwards.
        if (singer && singer->GetPresent()) break;
        i_plP->DeleteItem_AndRemove(item->GetPLI_ID(), SDB_kUninitializedID);
        *static_cast<bool*>(i_dataP) = true;
        i_plP->UpdateSummary();
        break;
    }
    case SDB_ForEachType_RESTORE_CUR:
        item->Summary_Add();
        break;
    case SDB_ForEachType_FIND:
        return Find(item);
    case SDB_ForEachType_DISPOSE: {
        // Out of its slot first: nothing may reach the item once it is gone.
        CPlayListItem* doomed = item;
        i_plP->GetItemVec().erase1(long(item->GetPLI_ID()));
        DeletePliP(doomed);
        break;
    }
    case SDB_ForEachType_FETCH_AUDIO:
    case SDB_ForEachType_SLURP_AUDIO:
    case SDB_ForEachType_UPDATE_SIZE:
        if (CSong* song = item->GetSong(false)) {
            // UPDATE_SIZE only recomputes the size; the other two fetch, and SLURP also slurps,
            // but only when the fetch returned true. Progress is reported for every item, songless
            // ones too.
            if (i_action == SDB_ForEachType_UPDATE_SIZE)
                song->GetSize(true);
            else if (song->Fetch_From_iTunes() && i_action == SDB_ForEachType_SLURP_AUDIO)
                song->Slurp_From_iTunes();
        }
        Progress();
        break;
    case SDB_ForEachType_VERIFY:
        if (db)
            db->Verify_CB(static_cast<SDB_VerifyRec*>(i_dataP), SDB_VerifyRec::kItem, item->GetPLI_ID(),
                          i_plP);
        break;
    case SDB_ForEachType_NEW_PLI_ID: {
        // A PLI ID is the slot the vector deals: the item is slotted anew,
        // keeping its place in the manual order.
        CMutex_PLIVec& vec = i_plP->GetItemVec();
        // The sorted position and the current item are read before the erase, since the item loses
        // its slot there. Either vector error is thrown and ends the walk.
        const long position = item->GetIndex_Sort1();
        CPlayListItem* current = i_plP->GetCurPliP();
        if (int err = vec.erase1(long(item->GetPLI_ID()))) throw err;
        item->SetPLI_ID(SDB_kUninitializedID);
        if (int err = vec.insert1(item, position)) throw err;
        // If the item was the current one, it is set as current again under its new slot.
        if (current == item) i_plP->SetCurPliP(item);
        break;
    }
    case SDB_ForEachType_SET_DISC_INFO_ALL:
    case SDB_ForEachType_SET_DISC_INFO_SELECTED:
        WriteDiscInfo(item, static_cast<const FDB_Entry*>(i_dataP));
        break;
    case SDB_ForEachType_SET_DISC_INFO_VEC:
    case SDB_ForEachType_SET_DISC_INFO_CD: {
        auto* entries = static_cast<std::vector<FDB_Entry>*>(i_dataP);
        // More items than entries: the extra items alert and are skipped rather than read past the
        // vector.
        if (i_curL >= entries->size()) {
            AssertAlert("i_curL < entryVec.size()", __FILE__, __LINE__);
            break;
        }
        // The third item visited (i_curL 2) takes entries[2].
        WriteDiscInfo(item, &(*entries)[i_curL]);
        break;
    }
    case SDB_ForEachType_GET_DISC_INFO_SELECTED:
    case SDB_ForEachType_GET_DISC_INFO_VEC: {
        auto* entries = static_cast<std::vector<FDB_Entry>*>(i_dataP);
        if (i_curL >= entries->size()) {
            AssertAlert("i_curL < entryVec.size()", __FILE__, __LINE__);
            break;
        }
        // Reads the song's info out into the matching entry; the direction is the reverse of the
        // SET cases.
        CSong* song = item->GetSong(false);
        if (!song)
            AssertAlert("songP", __FILE__, __LINE__);
        else
            song->GetInfo(&(*entries)[i_curL]);
        break;
    }
    case SDB_ForEachType_BIN_EXPORT_PREP:
    case SDB_ForEachType_BURN_PREP:
    case SDB_ForEachType_BURN_CHECK:
        PrepareBurn(item);
        break;
    case SDB_ForEachType_DUPLICATE:
        DuplicateSong(item);
        break;
    case SDB_ForEachType_COLLECT_IDS:
        if (item->GetSong(false))
            static_cast<std::vector<unsigned long>*>(i_dataP)->push_back(item->GetSongID());
        break;
    default:
        break;
    }
    return false;
}

// Songless items never match. NameAlbum, FileName and Equivalent stop at the first match, filling
// the record; NameArtist and SongID collect every matching PLI ID and return false so the walk
// goes on.
bool SDB_ForEachPLI::Data::Find(CPlayListItem* item) {
    auto* rec = static_cast<SDB_FindRec*>(i_dataP);
    CSong* song = item->GetSong(false);
    if (!song) return false;
    auto found = [&] {
        rec->i_foundItemP = item;
        rec->i_foundSongP = song;
        return true;
    };
    switch (rec->i_kind) {
    case kSDB_FindBy_NameAlbum:
        // A track of -1 matches any track; otherwise the song's track is compared as SInt16.
        if (rec->i_track != -1 && rec->i_track != SInt16(song->GetTrack())) return false;
        // Name and album are compared as plain std::string here, the name in its file-safe form.
        if (song->GetName(kCS_Name_FileSafe).std_str() != rec->i_name) return false;
        if (song->GetAlbum().std_str() != rec->i_album) return false;
        return found();
    case kSDB_FindBy_NameArtist: {
        SuperString name = song->GetMeta()->GetAsString(Key("name"));
        SuperString artist = song->GetMeta()->GetAsString(Key("arts"));
        // The song's name and artist are uppercased before the comparison.
        name.ToUpper();
        artist.ToUpper();
        if (CFStringEqual(name.ref(), rec->i_text.ref(), false) &&
            CFStringEqual(artist.ref(), rec->i_artist.ref(), false) && rec->i_idsP)
            rec->i_idsP->push_back(item->GetPLI_ID());
        return false;
    }
    case kSDB_FindBy_FileName:
        return song->FileNameEqual(rec->i_text) ? found() : false;
    case kSDB_FindBy_Equivalent:
        // The item named by i_id is skipped, so the reference song's own item never counts;
        // without a reference song nothing matches.
        if (item->GetPLI_ID() == rec->i_id || !rec->i_songP) return false;
        if (!CFStringEqual(song->GetName(kCS_Name_FileSafe).ref(),
                           rec->i_songP->GetName(kCS_Name_FileSafe).ref(), false) ||
            !CFStringEqual(song->GetAlbum().ref(), rec->i_songP->GetAlbum().ref(), false))
            return false;
        return found();
    case kSDB_FindBy_SongID:
        if (item->GetSongID() == rec->i_id && rec->i_idsP) rec->i_idsP->push_back(item->GetPLI_ID());
        return false;
    }
    return false;
}

void SDB_ForEachPLI::Data::WriteDiscInfo(CPlayListItem* item, const FDB_Entry* entry) {
    if (!entry) {
        AssertAlert("entryP", __FILE__, __LINE__);
        return;
    }
    CSong* song = item->GetSong(false);
    if (!song) {
        AssertAlert("songP", __FILE__, __LINE__);
        return;
    }
    // On a CD list the entry is copied with its track number replaced by the song's own, and the
    // database's i_addingToLibB is held at false by a ScMutexFlag for the SetInfo call. Other
    // lists pass the entry unchanged with true.
    const bool cd = i_plP->Is_CD_PlayList();
    if (cd) {
        // A disc entry never renumbers a track of the disc.
        CSongDatabase* db = i_plP->GetDB();
        std::optional<CSongDatabase::ScMutexFlag> notAdding;
        if (db) notAdding.emplace(&db->i_addingToLibB, false);
        FDB_Entry own = *entry;
        own.trackNumber = song->GetTrack();
        song->SetInfo(&own, false, false);
    } else {
        song->SetInfo(entry, true, false);
    }
    // Only CD lists are marked dirty here, and not for SET_DISC_INFO_VEC, whose caller SetCD_Info
    // marks the list dirty once after the walk.
    if (cd && i_action != SDB_ForEachType_SET_DISC_INFO_VEC) i_plP->SetDirty(true);
}

// Checks run in order: store song, then missing song or file, then not Audio+G; the first that
// fails posts an alert and throws -1, ending the walk. BURN_CHECK stops after the checks; the prep
// actions go on to spool and mux.
void SDB_ForEachPLI::Data::PrepareBurn(CPlayListItem* item) {
    CSong* song = item->GetSong(false);
    SuperString message;
    // With no song the item is named by its sorted index, as in "index 4".
    auto songName = [&] {
        if (!song) {
            SuperString index;
            index.ssprintf("index %ld", item->GetIndex_Sort1());
            return index;
        }
        SuperString name = song->GetName(kCS_Name_Plain);
        return name.Recover();
    };
    if (song && song->Is_In_MusicStore()) {
        message = SSLocalizeFilled(
            "The song \u201c%s\u201d is from a music store, and must be purchased first.", {songName()});
    } else if (!song || CSong_GetEmFilzes(song, nullptr, nullptr) == kFS_FileNotFound) {
        message = SSLocalizeFilled("The song \u201c%s\u201d is missing.", {songName()});
    } else if (!song->Is_AudioPlusG(5)) {
        SuperString format = song->GetMeta()->GetAsString(Key("Frmt"));
        if (format.empty()) format = SSLocalize("Unknown Format");
        message = SSLocalizeFilled(
            "To burn a song to a CD+G disc, it must be in \u201cAudio+G\u201d format (typically "
            "\u201cMP3+G\u201d). The song \u201c%s\u201d has the format \u201c%s\u201d.",
            {songName(), format});
    }
    if (!message.empty()) {
        PostAlert(message.utf8_cstr());
        throw -1;
    }
    if (i_action == SDB_ForEachType_BURN_CHECK) return;

    CSpooler* audio = nullptr;
    CSpooler* graphics = nullptr;
    int err;
    {
        // Both spool flags are forced on for the spool call only, then put back as they were.
        const bool saved[2] = {song->i_spoolFlagsB[0], song->i_spoolFlagsB[1]};
        song->i_spoolFlagsB[0] = song->i_spoolFlagsB[1] = true;
        Log("BURN PREP: about to set up spool");
        err = song->MT_SpoolSong(&graphics, &audio, nullptr, true, false);
        Log("BURN PREP: spool set up");
        song->i_spoolFlagsB[0] = saved[0];
        song->i_spoolFlagsB[1] = saved[1];
    }
    // On error whichever spools were made are released before the throw, so none outlives a failed
    // prep.
    if (err) {
        if (audio) audio->Release();
        if (graphics) graphics->Release();
        throw err;
    }
    // Each muxer is appended to the caller's vector, which is left holding it.
    auto* muxer = new CAS_BIN_Muxer(CAS_Spooler_BIN_MUXER, CAS_Mutex_READ_WRITE);
    muxer->SetSong(song);
    muxer->SetAudio(audio);
    muxer->SetSubCode(graphics);
    muxer->SetResetSizes(true);
    // The muxer holds the spools now.
    if (audio) audio->Release();
    if (graphics) graphics->Release();
    static_cast<std::vector<CAS_BIN_Muxer*>*>(i_dataP)->push_back(muxer);
}

// Throws 1 when the item has no song, Duplicate gives no copy, or the copy must be added and there
// is no target list or AddItem1 fails. A copy already owned by the target list is used as is;
// otherwise it is added there by song ID.
void SDB_ForEachPLI::Data::DuplicateSong(CPlayListItem* item) {
    CSong* song = item->GetSong(false);
    if (!song) {
        AssertAlert("songP", __FILE__, __LINE__);
        throw 1;
    }
    CPlayListItem* copy = nullptr;
    if (int err = song->Duplicate(&copy)) throw err;
    auto* target = static_cast<SDB_Selection*>(i_dataP);
    CPlayList* targetList = target->GetPlayList();
    if (!copy) throw 1;
    if (copy->GetOwningPlaylist(true) != targetList) {
        copy = targetList ? targetList->AddItem1(copy->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, kNone,
                                                 long(SDB_Index_NONE), false)
                          : nullptr;
        if (!copy) throw 1;
    }
    target->Insert(copy->GetPLI_ID());
}

void SDB_ForEachPLI::Data::Progress() {
    const SInt64 now = CFTickCount();
    // Throttled: a report goes out only when more than 30 ticks have passed since the last.
    if (now - SInt64(i_lastTick) <= kProgressTicks) return;
    if (ILibraryUi* ui = CSongDatabase::GetUi())
        ui->SetProgress(i_count ? float(i_curL) / float(i_count) : float(i_curL), 0);
    i_lastTick = UInt32(now);
}

// ---------------------------------------------------------------------------
// A worker's walk, on the main thread

CMainThread_ForEachPLItem::CMainThread_ForEachPLItem(CPlayList* list, SDB_ForEachType action, void* data,
                                                     int& result)
    : CMainThreadProc("CMainThread_ForEachPLItem", true), i_plID(list->GetID()), i_action(action),
      i_dataP(data), i_result(result) {}

void CMainThread_ForEachPLItem::operator()() {
    // A nonzero result means the walk already failed, so it is not run again.
    if (i_result != 0) return;
    CSongDatabase* db = CSongDatabase::Get();
    // The list is found again by ID on the main thread, so a list deleted meanwhile gives
    // kErr_ListGone rather than a stale pointer.
    CPlayList* list = db ? db->GetPlayList(i_plID) : nullptr;
    i_result = list ? list->ForEachPLItem(i_action, i_dataP, false) : kErr_ListGone;
}

// ---------------------------------------------------------------------------
// The walk of each action

int CPlayList::ForEachPLItem(SDB_ForEachType action, void* data, bool onThisThread) {
    // A worker thread's walk is run on the main thread and waited for, unless the caller asks for
    // this thread.
    if (IsPreemptiveThread() && !onThisThread) {
        int result = 0;
        CMainThread_ForEachPLItem proc(this, action, data, result);
        proc.call(kCMT_Sync);
        return result;
    }
    SDB_ForEachPLI::Data visitor(this, action, data);
    bool done = false;
    // Once an item has ended the walk, later items still come in but the visitor is no longer
    // called.
    auto visit = [&](CPlayListItem* item) {
        if (!done) done = visitor(item);
        return done;
    };
    auto walk = [&](const SDB_Selection& sel, bool backwards) {
        return SDB_Selection_ForEach_Range(sel, sel, visit, 0, -1, backwards);
    };

    SDB_Selection items(this);
    switch (int(action)) {
    case SDB_ForEachType_SAVE:
    case SDB_ForEachType_SET_DISC_INFO_CD:
    case SDB_ForEachType_BIN_EXPORT_PREP:
    case SDB_ForEachType_BURN_PREP:
    case SDB_ForEachType_BURN_CHECK:
        // These walk in sort-index order, so for SET_DISC_INFO_CD the i-th item in that order
        // takes the i-th disc entry.
        i_pliVec.CopySortedList(CM_Key_SORT_INDEX, &items);
        return walk(items, false);
    case SDB_ForEachType_COUNT_COPY:
    case SDB_ForEachType_COPY:
        // Copying works on the items the viewer shows as selected.
        GetAsSelection_FromViewer(&items);
        return walk(items, false);
    case SDB_ForEachType_SAVE_EXPORT:
    case SDB_ForEachType_SAVE_WEB:
        if (i_sourceType == kSourceDB_VENUE) {
            // A venue's items are walked sorted by the "SNGR" key.
            items = i_pliVec.GetSortedPLIList(Key("SNGR"), false);
            return walk(items, false);
        }
        if (i_sourceType == kSourceDB_SINGER) {
            // A singer's row file begins with the library's own entry.
            auto* rec = static_cast<SDB_SaveRec*>(data);
            CPlayList* library = i_db ? i_db->GetSourceByType(kSourceDB_LIBRARY) : nullptr;
            if (library && rec && rec->i_arrayP) {
                CFMutableDictionaryRef entry = library->CopyAs_Dict();
                CFArrayAppendValue(rec->i_arrayP, entry);
                CFRelease(entry);
            }
            // A singer's export walks the whole item vector directly, not a selection.
            return CallMapped([&] {
                ForEach_Range(i_pliVec, visit, 0, -1, false);
                return 0;
            });
        }
        GetAsSelection(&items);
        return walk(items, false);
    case SDB_ForEachType_SET_DISC_INFO_SELECTED:
    case SDB_ForEachType_GET_DISC_INFO_SELECTED:
    case SDB_ForEachType_DUPLICATE: {
        ScWriteableSelection guard(this);
        items = guard.GetSelection();
        // The selection is copied and the guard finished before the walk, so the guard is not held
        // while items are visited.
        guard.Finish();
        return walk(items, false);
    }
    default: {
        GetAsSelection(&items);
        if (items.empty()) return 0;
        // Actions that delete items walk from the end, so removing one does not shift items yet to
        // be visited.
        const bool backwards =
            action == SDB_ForEachType_REMOVE_FROM_LIBRARY || action == SDB_ForEachType_REMOVE_MISSING ||
            action == SDB_ForEachType_DISPOSE || action == SDB_ForEachType_DISPOSE_SINGER_LISTS;
        return walk(items, backwards);
    }
    }
}

// ---------------------------------------------------------------------------
// Built on the visitor

int CPlayList::RemoveMissing() {
    // The removed flag is not returned; the result is the walk's.
    bool removed = false;
    return ForEachPLItem(SDB_ForEachType_REMOVE_MISSING, &removed, false);
}

// Returns the first item, other than skipPLI, whose song has the same name and album as song, or
// null.
CPlayListItem* CPlayList::EquivalentExists(CSong* song, unsigned long skipPLI) {
    SDB_FindRec rec;
    rec.i_kind = kSDB_FindBy_Equivalent;
    rec.i_songP = song;
    rec.i_id = skipPLI;
    ForEachPLItem(SDB_ForEachType_FIND, &rec, false);
    return rec.i_foundItemP;
}

CSong* CPlayList::Find(int findType, const SuperString& name, const SuperString& album, UInt16 track,
                       CPlayListItem** item) {
    SDB_FindRec rec;
    rec.i_kind = SDB_FindByType(findType);
    // The name goes in both forms: NameAlbum compares the std::string, FileName the SuperString.
    rec.i_name = name.std_str();
    rec.i_text = name;
    rec.i_album = album.std_str();
    rec.i_track = SInt16(track);
    ForEachPLItem(SDB_ForEachType_FIND, &rec, false);
    if (item) *item = rec.i_foundItemP;
    return rec.i_foundSongP;
}

// Found PLI IDs are appended to out, which is not cleared, so true also results if out already
// held IDs.
bool CPlayList::FindSongVecInRotation(unsigned long songID, std::vector<unsigned long>& out) {
    if (!IsRotation(false)) {
        AssertAlert("IsRotation()", __FILE__, __LINE__);
        return false;
    }
    SDB_FindRec rec;
    rec.i_kind = kSDB_FindBy_SongID;
    rec.i_id = songID;
    rec.i_idsP = &out;
    ForEachPLItem(SDB_ForEachType_FIND, &rec, false);
    return !out.empty();
}

int CPlayList::FindAlbumList(const SuperString& name, const SuperString& artist,
                             std::vector<unsigned long>* out) {
    SDB_FindRec rec;
    rec.i_kind = kSDB_FindBy_NameArtist;
    rec.i_text = name;
    rec.i_artist = artist;
    rec.i_idsP = out;
    // With a null out, matches are found but nothing is collected.
    return ForEachPLItem(SDB_ForEachType_FIND, &rec, false);
}

CFMutableDictionaryRef CPlayList::CopyAs_Dict() {
    CCFDictionary dict;
    dict.SetValue("Playlist ID", long(i_id));
    dict.SetValue("Playlist Type", long(i_sourceType));
    dict.SetValue("Name", GetCFStrName());
    CFMutableDictionaryRef out = dict.Get();
    // Retained before dict goes out of scope, so the caller owns the returned dictionary and must
    // release it.
    CFRetain(out);
    return out;
}

// ---------------------------------------------------------------------------
// Adding many

int CPlayList::AddItemVec(std::vector<unsigned long>& itemIDs, std::vector<SingerAndSong>* singerSongs) {
    // A worker's call is run on the main thread without the singer songs, which are dropped after
    // an alert.
    if (IsPreemptiveThread()) {
        if (singerSongs) AssertAlert("singer_song_vecP0 == NULL", __FILE__, __LINE__);
        CMainThread_AddItemVec proc(this, itemIDs);
        proc.call(kCMT_Sync);
        return proc.i_result;
    }
    // The add mutex and the database transaction span the whole batch, which is committed once at
    // the end.
    ScMutex addLock(&i_addMutex);
    SVDatabase* sql = SVDatabase::Get();
    if (sql) sql->begin();
    {
        SuperString name = GetName();
        const SuperString title = SSLocalizeFilled("Adding songs to \u201c%s\u201d\u2026", {name.Recover()});
        ScSortByPLI byPLI(this);
        // i_curSongSingerID is set per item from the singer songs and put back after the loop.
        const unsigned long savedSinger = i_curSongSingerID;
        i_curSongSingerID = SDB_kUninitializedID;

        // Filling a frozen copy is no work the user waits for.
        ILibraryUi* ui = i_shadowSourceP ? nullptr : CSongDatabase::GetUi();
        // A shadow list gets neither the UI nor a dialog; otherwise the current scope's dialog is
        // used, and one is made only when there is none.
        CDlgProgress* dialog = gApp && !i_shadowSourceP ? gApp->GetCurScope() : nullptr;
        CDlgProgress* ownDialog = nullptr;
        if (!dialog && ui)
            dialog = ownDialog = ui->NewScopeProgress("CPlayList::AddItemVec", SSLocalize("One moment"));
        if (dialog) {
            dialog->Message(title, false);
            dialog->SetMinMax(0, long(itemIDs.size()));
        }
        // A length mismatch only alerts; the loop's bound check gives items beyond singerSongs
        // kNone and leaves the singer ID where the last pair set it.
        if (singerSongs && singerSongs->size() != itemIDs.size())
            AssertAlert("singer_song_vecP0->size() == itemVec.size()", __FILE__, __LINE__);

        {
            ScSuspendUpdates_Table suspend(IsSelected());
            i_pliVec.BlowCache(false);
            // The batch scope defers the summary and singer-presence updates to End, instead of
            // running them per added item.
            ScPlaylistBatchUpdate batch(this, true, true);
            const SDB_kPLItem_Type type = IsListOfSingers() ? SDB_kPLItem_SINGER : SDB_kPLItem_SONG;
            for (size_t i = 0; i < itemIDs.size(); ++i) {
                if (IsListOfPlaylists()) AssertAlert("!thiz->IsListOfPlaylists()", __FILE__, __LINE__);
                unsigned long songID = kNone;
                if (singerSongs && i < singerSongs->size()) {
                    i_curSongSingerID = (*singerSongs)[i].singerID;
                    songID = (*singerSongs)[i].songID;
                }
                AddItem1(itemIDs[i], SDB_kOrphanID, type, songID, long(SDB_Index_NONE), false);
                if (dialog) dialog->Inc(false, false, false);
            }
            batch.End();
            if (dialog) dialog->SetMinMax(0, 0);
        }
        i_curSongSingerID = savedSinger;
        if (ownDialog && ui) ui->CloseScopeProgress(ownDialog);
    }
    if (sql) sql->commit();
    return 0;
}

// ---------------------------------------------------------------------------
// Scopes

CPlayList::ScPlaylistBatchUpdate::ScPlaylistBatchUpdate(CPlayList* list, bool updateSummary,
                                                        bool autoPresence)
    : i_plP(list), i_oldB(list->i_batchB), i_summaryB(updateSummary), i_presenceB(autoPresence) {
    // The previous flag is kept so nested batches can restore it.
    list->i_batchB = true;
}

// End runs once. A nested batch only restores the flag; only the outermost one rebuilds the
// summary and singer presence.
void CPlayList::ScPlaylistBatchUpdate::End() {
    if (i_doneB) return;
    i_doneB = true;
    i_plP->i_batchB = i_oldB;
    if (i_oldB) return;
    if (i_summaryB) i_plP->UpdateSummary();
    if (i_presenceB) i_plP->UpdateAutoSingerPresence();
}

CPlayList::ScSuspendUpdates_Table::ScSuspendUpdates_Table(bool suspend) {
    ILibraryUi* ui = CSongDatabase::GetUi();
    // Updates are blocked only when asked and the UI has a tracks browser; the previous blocked
    // state is kept for the destructor.
    if (!suspend || !ui || !ui->HasDataBrowser(kBW_Tracks)) return;
    i_wasBlockedB = ui->SetTableUpdatesBlocked(true);
    i_activeB = true;
}

CPlayList::ScSuspendUpdates_Table::~ScSuspendUpdates_Table() {
    if (!i_activeB) return;
    // Restores the state found at the start, so an inner suspend does not unblock an outer one.
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->SetTableUpdatesBlocked(i_wasBlockedB);
}
