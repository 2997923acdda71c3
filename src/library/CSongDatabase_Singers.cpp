// The singers of the loaded venue: finding them by ID, list, venue item and
// name, making a new one, registering a loaded one (two copies of one singer
// are settled by their folders' dates), deleting and unregistering. The map
// is the main thread's; workers reach the name lookup and NewSinger through
// main-thread procedures.

#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// Passed as a singer ID, GetSinger reads this value as "the singer of the playing list" rather
// than as a map key; NewSinger also hands it to the CSinger constructor and to AddItem1.
constexpr unsigned long kCurrent = static_cast<unsigned long>(-1);
constexpr UInt32 kKey_Source = 0x53524345; // 'SRCE'

// Runs GetSingerByName on the main thread for a worker; the worker reads i_resultP after the
// synchronous call returns.
class CGetSingerByName : public CMainThreadProc {
public:
    CGetSingerByName(CSongDatabase* db, const SuperString& name)
        : CMainThreadProc("CGetSingerByName", true), i_dbP(db), i_name(name) {}
    void operator()() override { i_resultP = i_dbP->GetSingerByName(i_name); }
    CSinger* i_resultP = nullptr;

private:
    CSongDatabase* i_dbP;
    SuperString i_name;
};

// Runs NewSinger on the main thread for a worker, always with quiet set to true; the worker reads
// i_resultP after the synchronous call.
class CNewSinger : public CMainThreadProc {
public:
    CNewSinger(CSongDatabase* db, const SuperString& name)
        : CMainThreadProc("new singer", true), i_dbP(db), i_name(name) {}
    void operator()() override { i_resultP = i_dbP->NewSinger(i_name, true); }
    CSinger* i_resultP = nullptr;

private:
    CSongDatabase* i_dbP;
    SuperString i_name;
};

// Destroys a disposed singer once the events that may still name it ran.
class CDeleteLater : public CMainThreadProc {
public:
    explicit CDeleteLater(CSinger* singer) : CMainThreadProc("CDeleteLater"), i_singerP(singer) {}
    void operator()() override {
        delete i_singerP;
        i_singerP = nullptr;
    }

private:
    CSinger* i_singerP;
};

// The UTF-8 text itself is the lookup key in kLocalized_Strings, with no separate comment.
SuperString Localized(const char* text) {
    return SuperString(CFStrLocalize(kLocalized_Strings, FromUTF8(text).ref(), nullptr), false);
}

} // namespace

// ---------------------------------------------------------------------------
// Lookups

CSinger* CSongDatabase::GetSinger(unsigned long singerID, bool includeDisposing) {
    CSinger* singer = nullptr;
    // The kCurrent value is resolved through the playing list. For a rotation it gives the singer
    // of the current item, for a singer's own playlist it gives that list's singer, and for any
    // other list or no list it gives null.
    if (singerID == kCurrent) {
        CPlayList* playing = i_curPlayListP;
        if (playing && playing->IsRotation(true)) {
            CPlayListItem* current = playing->GetCurPliP();
            singer = current ? current->GetSinger() : nullptr;
        } else if (playing && playing->IsSingerPlaylist(true)) {
            singer = playing->GetSinger();
        }
    } else {
        auto it = i_singerMap.find(singerID);
        singer = it == i_singerMap.end() ? nullptr : it->second;
    }
    // A singer that is being disposed is hidden unless asked for. AddSinger passes false, so a
    // registered copy that is already being disposed does not count as a clash.
    if (singer && singer->IsDisposing() && !includeDisposing) return nullptr;
    return singer;
}

// An unknown playlist ID raises an alert and gives null.
CSinger* CSongDatabase::GetSingerFromPlayList(unsigned long playlistID) {
    CPlayList* list = GetPlayList(playlistID);
    if (!list) {
        AssertAlert("plP", __FILE__, __LINE__);
        return nullptr;
    }
    // This is a linear scan: the first singer whose own list is this one wins.
    for (auto& [id, singer] : i_singerMap)
        if (singer->GetPlayList() == list) return singer;
    return nullptr;
}

// The ID is first tried as a singer's playlist ID. Only if no singer owns such a list is it read
// as an item ID in the venue list.
CSinger* CSongDatabase::GetSingerFromList(unsigned long id) {
    for (auto& [singerID, singer] : i_singerMap)
        if (singer->GetPlayList() && singer->GetPlayList()->GetID() == id) return singer;
    CPlayList* venue = GetSourceByType(kSourceDB_VENUE);
    if (!venue) {
        AssertAlert("plP", __FILE__, __LINE__);
        return nullptr;
    }
    // IDs 0 and SDB_kOrphanID are never looked up as venue items, so both give null.
    CPlayListItem* item = id == 0 || id == SDB_kOrphanID ? nullptr : venue->GetPLItem(id);
    if (!item) return nullptr;
    if (item->GetPLIType() != SDB_kPLItem_SINGER) {
        AssertAlert("pliP->GetPLIType() == SDB_kPLItem_SINGER", __FILE__, __LINE__);
        return nullptr;
    }
    // A singer item's item ID is the singer ID, so the result comes from the map and a disposing
    // singer stays hidden.
    return GetSinger(item->GetItemID());
}

CSinger* CSongDatabase::GetSingerByName(const SuperString& name) {
    // The name walk touches the main thread's singer map, so a worker waits here while the main
    // thread does it.
    if (IsPreemptiveThread()) {
        CGetSingerByName proc(this, name);
        proc.call(kCMT_Sync);
        return proc.i_resultP;
    }
    SDB_FindNameRec rec;
    rec.name = name;
    // The FIND_NAME walk fills rec.singerP; the result is whatever the walk left there.
    ForEachSinger(SDB_ForEachType_FIND_NAME, &rec);
    return rec.singerP;
}

unsigned long CSongDatabase::GetSingerPLI_ID(CSinger* singer) {
    CPlayList* venue = GetSourceByType(kSourceDB_VENUE);
    if (!venue) {
        AssertAlert("plP", __FILE__, __LINE__);
        return SDB_kUninitializedID;
    }
    // The singer's item ID in the venue list; both a null singer and a missing venue give
    // SDB_kUninitializedID.
    return singer ? venue->GetPLI_ID(singer->GetSingerID()) : SDB_kUninitializedID;
}

// ---------------------------------------------------------------------------
// A new singer

CSinger* CSongDatabase::NewSinger(const SuperString& name, bool quiet) {
    // A worker's request always runs quiet, whatever it passed.
    if (IsPreemptiveThread()) {
        CNewSinger proc(this, name);
        proc.call(kCMT_Sync);
        return proc.i_resultP;
    }
    ILibraryUi* ui = GetUi();
    // Any rename in progress is ended first, because an unnamed singer starts a new edit below.
    if (ui) ui->FinishRename(false);
    CPlayList* venue = GetSourceByType(kSourceDB_VENUE);
    if (!venue) {
        AssertAlert("singer_list_plP", __FILE__, __LINE__);
        return nullptr;
    }
    // The singer is created with the kCurrent value as its ID argument; it is registered and given
    // a venue item below.
    auto* singer = new CSinger(this, kCurrent, true);
    // The singer's own quiet state is saved here and restored before returning, so the caller's
    // quiet flag only covers the setup.
    const bool wasQuiet = singer->IsQuiet();
    singer->SetQuiet(quiet);
    // This is true when there is no app object or the app is past startup; only then does a
    // non-quiet call open the venue row this early.
    const bool startedUp = !gApp || !gApp->IsStartup();
    if (!quiet && startedUp) SetTwirled(kSourceDB_VENUE, true);

    // The singer is registered before its venue item is added, so the item refers to an ID that
    // the map already holds.
    AddSinger(singer);
    // The singer is added as a venue item of singer type, with no parent (orphan) and no index.
    CPlayListItem* item = venue->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kCurrent,
                                          long(SDB_Index_NONE), false);
    // Both flags are set to true, so DeleteSinger neither asks for confirmation nor shows its
    // failure alert for this half-made singer.
    if (!item) {
        bool asked = true, reported = true;
        DeleteSinger(singer, &asked, &reported);
        return nullptr;
    }
    // An unnamed singer made by the user sorts its list to the top of the sources.
    if (name.empty() && !quiet && singer->GetPlayList()) singer->GetPlayList()->SetSortToTop(true);

    singer->SetDirty(true);
    // An unnamed singer is selected and its playlist row is opened for editing so the user can
    // type a name. A named singer gets a unique form of the given name instead.
    if (name.empty()) {
        singer->Select();
        if (!singer->GetPlayList())
            AssertAlert("singerP->i_singerPlP", __FILE__, __LINE__);
        else
            SetEditItem(kBW_Sources, singer->GetPlayList()->GetID(), kKey_Source);
    } else {
        singer->SetUniqueName(name);
    }
    // His folder now, so that the next new singer's name is made unique
    // against it.
    FSRef folder;
    // A failure to make the folder is only logged; the singer is still returned.
    if (int err = singer->GetSingerFolder(&folder, false, false)) LogErr("making a new singer's folder", err);
    venue->Shadow_Update(false);
    // Unlike the call above, this one does not depend on startup, so a non-quiet singer always
    // ends with the venue row open.
    if (!quiet) SetTwirled(kSourceDB_VENUE, true);
    singer->SetQuiet(wasQuiet);
    return singer;
}

// ---------------------------------------------------------------------------
// Registering and unregistering

unsigned long CSongDatabase::AddSinger(CSinger* singer) {
    // A null singer gives SDB_kUninitializedID and changes nothing.
    if (!singer) return SDB_kUninitializedID;
    const unsigned long id = singer->GetSingerID();
    // On a clash with a different registered object, the copy whose folder date is later wins. For
    // example, a new copy dated 200 against a registered one dated 100 trashes the registered copy
    // and takes its place. On equal dates the registered copy is kept, because the test is strict.
    if (CSinger* registered = GetSinger(id, false); registered && registered != singer) {
        if (singer->GetDateTime() > registered->GetDateTime()) {
            // The registered copy leaves the map with its disposal.
            singer->TrashBadCopy(registered);
        } else {
            // The losing copy must not stay as the pending new singer.
            if (i_new_singerP == singer) i_new_singerP = nullptr;
            registered->TrashBadCopy(singer);
            // The losing copy is not put into the map, and the caller sees SDB_kUninitializedID.
            return SDB_kUninitializedID;
        }
    }
    // Assignment, so this overwrites any entry that is still under the ID.
    i_singerMap[id] = singer;
    return id;
}

void CSongDatabase::RemoveSinger(CSinger* singer) {
    if (!singer) return;
    auto it = i_singerMap.find(singer->GetSingerID());
    // Only the registered object is removed. A stale copy with the same ID leaves the map and the
    // venue untouched.
    if (it == i_singerMap.end() || it->second != singer) return;
    const unsigned long id = singer->GetSingerID();
    if (CPlayList* venue = GetSourceByType(kSourceDB_VENUE)) {
        const unsigned long pliID = venue->GetPLI_ID(id);
        // The KJ rotation item is only looked for when the singer had a venue item.
        if (pliID != SDB_kUninitializedID) {
            venue->DeleteItem(pliID);
            if (CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION)) {
                const unsigned long kjID = kj->GetPLI_ID(id);
                if (kjID != SDB_kUninitializedID) kj->DeleteItem(kjID);
            }
        }
    }
    i_singerMap.erase(id);
    // A venue switch rebuilds both itself (it holds the playing rotation).
    if (IsAddingToLibrary() || (gApp && gApp->IsShutdown()) || i_keepPlP) return;
    // The venue list and the rotations are only rebuilt outside library loading, shutdown and a
    // kept list.
    if (CPlayList* venue = GetSourceByType(kSourceDB_VENUE)) venue->Shadow_Update(false);
    Rebuild_Rotation_Audience(false);
}

// ---------------------------------------------------------------------------
// Deleting

int CSongDatabase::DeleteSinger(CSinger* singer, bool* asked, bool* reported) {
    if (!singer) return 0;
    // The flag can be shared across a batch, so the question is asked only once. Because it is set
    // to true even on a cancel, later calls with the same flag delete without asking.
    if (asked && !*asked) {
        const std::vector<Quick3ButtonRec> buttons = {
            {SSLocalize("Delete"), 'D', kQuick3_Default},
            {GetLocalized_Cancel(), 'C', kQuick3_Cancel},
        };
        const int answer =
            Quick3Button(Localized("Delete Singers"),
                         Localized("Are you sure you want to delete the selected singer(s)?"), buttons);
        *asked = true;
        // Any answer except the Delete button returns 1. This is the only path that returns 1.
        if (answer != 0) return 1;
    }
    // The singer is disposed now, but it is only destroyed by the posted proc. This lets events
    // that are already queued still name it.
    if (singer->MoveToTrash(false) == 0) {
        singer->Dispose();
        (new CDeleteLater(singer))->call(kCMT_Post);
        if (ILibraryUi* ui = GetUi()) ui->RefreshTableView(true);
    } else if (!reported || !*reported) {
        MessageAlert(
            Localized("Some kind of problem deleting a singer.  You might try quitting, and deleting the "
                      "singer in the finder")
                .utf8_cstr());
        if (reported) *reported = true;
    }
    // Both a successful deletion and a failed one return 0.
    return 0;
}

// With no UI this returns 0 and opens no edit.
int CSongDatabase::SetEditItem(BW_ControlType control, unsigned long itemID, UInt32 property) {
    ILibraryUi* ui = GetUi();
    if (!ui) return 0;
    // The lambda gives 0 either way; the result is whatever CallMapped returns for it. If the item
    // is already being edited, the current edit is left alone.
    return CallMapped([&] {
        if (ui->IsEditingItem(control, itemID, property)) return 0;
        ui->FinishRename(false);
        ui->EditItem(control, itemID, property);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// The venues' folder

int CSongDatabase::GetVenuesFolder(FSRef* out) {
    FSRef library;
    // An error getting the library folder is returned before any folder is made; otherwise
    // "Venues" is found or created inside it.
    if (int err = GetLibraryFolder(&library)) return err;
    return FSrFindOrCreateFolder(library, SuperString("Venues"), out, nullptr, true);
}
