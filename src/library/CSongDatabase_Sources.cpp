// The registry of playlists and sources: every list by ID, the lists shown
// as top-level sources as reference items of the sources list, the repair of
// duplicate IDs that old or copied library files contain, the lookups, the
// shown, playing and web-searched lists, and new lists.

#include "files/FileCopy.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// This is passed as the ID of a new list and of a new sources item; NewPlaylist also returns it on
// failure.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);
constexpr UInt32 kKey_Source = 0x53524345; // 'SRCE'

// FillIn puts the new list's name into the first %@ and the existing list's name into the second.
const char* const kSameIdText =
    "The playlist \u201c%@\u201d somehow has the same ID as the already existing playlist \u201c%@\u201d.  "
    "Attempting to rectify\u2026";
// This is the default text for the "cant_find_pl_singer_blurb" key.
const char* const kNoSingerText =
    "Turns out that playlist belonged to a singer. But I don't know which one.  So i'm going to just make it a "
    "regular playlist, sorry.  You can try to find that singer and drag the items back into their playlist.";

// A text of this file (UTF-8) in the user's language.
SuperString Localized(const char* text) {
    const SuperString key = FromUTF8(text);
    return SuperString(CFStrLocalize(kLocalized_Strings, key.ref(), nullptr), false);
}

// The text with each "%@" replaced by the next argument.
SuperString FillIn(SuperString text, std::initializer_list<SuperString> args) {
    // Extra arguments are dropped once the markers run out, and markers left over stay as they
    // are. For example, "%@ and %@" with only "A" gives "A and %@".
    std::string out = text.utf8_cstr();
    for (const SuperString& arg : args) {
        const size_t at = out.find("%@");
        if (at == std::string::npos) break;
        out.replace(at, 2, arg.utf8_cstr());
    }
    return FromUTF8(out);
}

SuperString Readable(const CPlayList* list) {
    SuperString name = list->GetName();
    // The name is shown in its recovered form, not in its stored form.
    return name.Recover();
}

// Trashing a stale copy's file is best effort: the copy goes either way.
void TrashFile(CPlayList* list) {
    // A list that has no XML file has nothing to move.
    if (list->GetXmlFile().IsNull()) return;
    if (int err = list->MoveToTrash()) LogErr("moving a duplicate playlist's file to the trash", err);
}

// The lists of a container in PLI order; a reference whose list is gone is
// reported and left out.
template <class Visit>
CPlayList* FindInContainer(CPlayList* container, Visit visit) {
    if (!container) return nullptr;
    std::vector<CPlayListItem*> slots;
    // An error reading the slots gives null. Items that are not playlists are skipped, and the
    // first list that the visitor accepts is returned.
    if (container->GetItemSlots(slots) != 0) return nullptr;
    for (CPlayListItem* item : slots) {
        if (!item || item->GetPLIType() != SDB_kPLItem_PLAYLIST) continue;
        CPlayList* list = item->GetPlayList();
        if (!list) {
            AssertAlert("plP", __FILE__, __LINE__);
            continue;
        }
        if (visit(list)) return list;
    }
    return nullptr;
}

class CMainThread_AddPlayList : public CMainThreadProc {
public:
    // Runs AddPlayList on the main thread for a worker, which reads i_result after the synchronous
    // call.
    CMainThread_AddPlayList(CSongDatabase* db, CPlayList* list, bool isStore)
        : CMainThreadProc("CMainThread_AddPlayList", true), i_dbP(db), i_listP(list), i_storeB(isStore) {}
    void operator()() override { i_result = i_dbP->AddPlayList(i_listP, i_storeB); }
    unsigned long i_result = SDB_kUninitializedID;

private:
    CSongDatabase* i_dbP;
    CPlayList* i_listP;
    bool i_storeB;
};

class CNewPlaylist : public CMainThreadProc {
public:
    // Runs NewPlaylist on the main thread for a worker, always with no shadow source.
    CNewPlaylist(CSongDatabase* db, const SuperString& name, int type)
        : CMainThreadProc("CNewPlaylist", true), i_dbP(db), i_name(name), i_type(type) {}
    void operator()() override { i_result = i_dbP->NewPlaylist(i_name, i_type, nullptr); }
    unsigned long i_result = kNewID;

private:
    CSongDatabase* i_dbP;
    SuperString i_name;
    int i_type;
};

} // namespace

// ---------------------------------------------------------------------------
// Adding and removing

unsigned long CSongDatabase::AddPlayList(CPlayList* list, bool isStore) {
    if (IsPreemptiveThread()) {
        CMainThread_AddPlayList proc(this, list, isStore);
        proc.call(kCMT_Sync);
        return proc.i_result;
    }
    if (!list) return SDB_kUninitializedID;
    // The sources list is kept as a pointer only, never in the map.
    if (list->GetID() == SDB_kSourcesID) {
        SetSourcesPlaylist(list);
        return SDB_kSourcesID;
    }

    // This repeats until no other list holds the ID, because each branch either frees the ID or
    // gives the list a new one.
    for (CPlayList* existing = GetPlayList(list->GetID()); existing && existing != list;
         existing = GetPlayList(list->GetID())) {
        // A music-store list gives up the ID: it takes a fresh one and registers again under it.
        if (existing->GetSourceType() == kSourceDB_MUSIC_STORES) {
            RemovePlayList(existing);
            existing->SetID(SDB_UpdateNextID(static_cast<unsigned long>(-3)));
            AddPlayList(existing, isStore);
            continue;
        }
        // On equal dates the test fails, so the incoming list stays and the existing one goes.
        if (CFStringEqual(existing->GetName().ref(), list->GetName().ref(), false)) {
            // Two copies of one list: the one with the newer file stays.
            if (existing->GetDate() > list->GetDate()) {
                TrashFile(list);
                delete list;
                return SDB_kUninitializedID;
            }
            TrashFile(existing);
            delete existing;
            break;
        }
        MessageAlert(FillIn(Localized(kSameIdText), {Readable(list), Readable(existing)}).utf8_cstr());
        // Only a list that is not a source loses its type; a source list just moves to a fresh ID.
        if (!list->IsSourcePlayList()) {
            const SuperString blurb(
                CFStrLocalize(kLocalized_Strings, CFSTR("cant_find_pl_singer_blurb"), FromUTF8(kNoSingerText).ref()),
                false);
            MessageAlert(blurb.utf8_cstr());
            list->SetSourceType(kSourceDB_PLAYLIST);
        }
        list->SetID(SDB_UpdateNextID(static_cast<unsigned long>(-3)));
    }

    i_playListMap.insert(list->GetID(), list);
    // Store lists must be music stores. A list that is neither a store nor a source is registered
    // without any reference.
    if (isStore) {
        SS_ASSERT(list->IsMusicStore());
    } else if (!list->IsSourcePlayList()) {
        list->SetDirty(true);
        return list->GetID();
    }
    // A shadow gets no parent and no reference in the sources list.
    if (!list->Is_Shadow_Of_Another()) {
        // A store list goes under the music stores source, and any other source goes under the
        // sources list. Without that parent, no reference is added.
        CPlayList* parent = isStore ? GetSourceByType(kSourceDB_MUSIC_STORES) : i_sourcesPlP;
        if (parent) {
            list->SetParentPlaylistID(parent->GetID());
            parent->AddItem1(list->GetID(), SDB_kOrphanID, SDB_kPLItem_PLAYLIST, kNewID, long(SDB_Index_NONE),
                             false);
        }
        ILibraryUi* ui = GetUi();
        // The list is only shown in the sources browser when it is not a store and the library is
        // not being loaded.
        if (ui && ui->HasDataBrowser(kBW_Sources) && !list->IsMusicStore() && !IsAddingToLibrary())
            list->AddToSources();
    }
    list->SetDirty(true);
    return list->GetID();
}

int CSongDatabase::RemovePlayList(CPlayList* list) {
    // A null list returns -50.
    if (!list) return -50;
    if (i_curPlayListP == list) i_curPlayListP = nullptr;
    // Plain pointers that must not outlive the list.
    if (i_keepPlP == list) i_keepPlP = nullptr;
    if (i_cur_selP && i_cur_selP->GetPlayList() == list) i_cur_selP = nullptr;
    // For the sources list, only the pointer is cleared, and 0 is returned.
    if (list == i_sourcesPlP) {
        i_sourcesPlP = nullptr;
        return 0;
    }
    // A stale copy was never registered: the entry and the reference under
    // its ID are another list's.
    if (i_playListMap.find(list->GetID()) != list) return 0;
    if (i_sourcesPlP) {
        std::vector<unsigned long> refs;
        // Only the first reference to the list's ID is deleted.
        i_sourcesPlP->GetPLI_ID_Vec(list->GetID(), refs, true, false);
        if (!refs.empty()) {
            list->RemoveFromSources();
            i_sourcesPlP->DeleteItem(refs.front());
        }
    }
    // The result is whatever the map's erase returns.
    return i_playListMap.erase(list->GetID());
}

// ---------------------------------------------------------------------------
// Lookups

CPlayList* CSongDatabase::GetPlayList(unsigned long id) {
    if (id == SDB_kSourcesID) return GetSourcesPlaylist();
    CPlayList* list = i_playListMap.find(id);
    // A list that is being deleted counts as absent.
    return list && !list->IsDeleting() ? list : nullptr;
}

CPlayList* CSongDatabase::GetSourcesPlaylist() {
    // A missing sources list raises an alert and gives null.
    if (!i_sourcesPlP) AssertAlert("plP", __FILE__, __LINE__);
    return i_sourcesPlP;
}

CPlayList* CSongDatabase::GetPlayListOfType(int sourceType) {
    CPlayList* found = nullptr;
    i_playListMap.ForEach(
        [&](unsigned long, CPlayList* list) {
            // A shadow is a frozen copy, never the list itself.
            if (list->GetSourceType() != sourceType || list->IsDeleting() || list->Is_Shadow_Of_Another()) return;
            found = list;
            // The throw stops the walk at the first match; found already holds it.
            throw -1;
        },
        true);
    return found;
}

bool CSongDatabase::IsMusicStoreType(int sourceType) {
    // The range is inclusive at both ends.
    return sourceType >= kSourceDB_MUSIC_STORE_FIRST && sourceType <= kSourceDB_MUSIC_STORE_LAST;
}

CPlayList* CSongDatabase::GetSourceByType(int sourceType) {
    // The sources list and the library (ID 1) are found directly. Store types are searched under
    // the music stores source, and all others under the sources list.
    if (sourceType == kSourceDB_SOURCES) return i_sourcesPlP && !i_sourcesPlP->IsDeleting() ? i_sourcesPlP : nullptr;
    if (sourceType == kSourceDB_LIBRARY) return GetPlayList(1);
    CPlayList* container = i_sourcesPlP;
    if (IsMusicStoreType(sourceType)) container = GetSourceByType(kSourceDB_MUSIC_STORES);
    return FindInContainer(container, [&](CPlayList* list) { return list->GetSourceType() == sourceType; });
}

CPlayList* CSongDatabase::GetSourceByVolRefNum(short volume) {
    return FindInContainer(i_sourcesPlP, [&](CPlayList* list) {
        // Both sides are compared as SInt16.
        return list->Is_CD_PlayList() && SInt16(list->GetVRefNum(true)) == SInt16(volume);
    });
}

CPlayList* CSongDatabase::GetSourceByBSD_Path(const SuperString& path) {
    // A path containing "Sonvi" is compared against each CD list's XML file path; any other path
    // is compared against its device path. An empty candidate never matches.
    const bool imagePath = std::string(path.utf8_cstr()).find("Sonvi") != std::string::npos;
    return FindInContainer(i_sourcesPlP, [&](CPlayList* list) {
        if (!list->Is_CD_PlayList()) return false;
        SuperString candidate;
        if (imagePath) {
            const FSRef& file = list->GetXmlFile();
            if (file.IsNull()) return false;
            candidate = FromUTF8(file.path);
        } else {
            candidate = list->GetDevicePath();
        }
        return !candidate.empty() && CFStringEqual(candidate.ref(), path.ref(), false);
    });
}

CPlayList* CSongDatabase::GetSourceByName(CFStringRef name, bool skipCDs) {
    // The given name is turned into its stored recoverable form, so it can match the lists' stored
    // names.
    SuperString stored(CFStrCreateRecoverableName(name, kCFRecover_All), false);
    return FindInContainer(i_sourcesPlP, [&](CPlayList* list) {
        if (skipCDs && list->Is_CD_PlayList()) return false;
        return CFStringEqual(list->GetCFStrName().ref(), stored.ref(), false);
    });
}

unsigned long CSongDatabase::GetSelectedSource(bool) {
    // The bool is ignored; with no selection or list, this gives SDB_kUninitializedID.
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    return list ? list->GetID() : SDB_kUninitializedID;
}

// ---------------------------------------------------------------------------
// The shown list

void CSongDatabase::UpdateSelectedSource(unsigned long id) {
    CPlayList* list = id == SDB_kSourcesID ? GetSourcesPlaylist() : i_playListMap.find(id);
    // A list that is being deleted leaves nothing selected.
    if (list && list->IsDeleting()) list = nullptr;
    i_cur_selP = list ? &list->GetSelection() : nullptr;
    ILibraryUi* ui = GetUi();
    // The search field shows the list's term only when there is a list, a UI and preferences.
    if (list && ui && CPreferences::Get())
        ui->ShowSearchField(list->GetSearchManager().GetSearchTerm().i_text, list->GetSearchManager().RealtimeSearch());
}

void CSongDatabase::SetTwirled(int sourceType, bool open) {
    CPlayList* list = GetSourceByType(sourceType);
    ILibraryUi* ui = GetUi();
    // With no such source or no UI, nothing changes.
    if (list && ui) ui->SetItemOpen(kBW_Sources, list->GetID(), open);
}

void CSongDatabase::InvalSourceSorting(CPlayList* list) {
    ILibraryUi* ui = GetUi();
    // Nothing happens without a list, a UI or a sources browser.
    if (!list || !ui || !ui->HasDataBrowser(kBW_Sources)) return;
    ui->AddChangedProperty(kBW_Sources, kKey_Source);
    ui->ItemChanged(kBW_Sources, 0, list->GetID(), 13);
    unsigned long reveal = list->GetID();
    // A singer's lists show under the singer's own row.
    if (list->IsSingerPlaylist(true))
        if (CSinger* singer = list->GetSinger(); singer && singer->GetPlayList())
            reveal = singer->GetPlayList()->GetID();
    MT_RevealSource(reveal);
}

// A worker cannot pass a shadow source; its request runs on the main thread without one.
unsigned long CSongDatabase::NewPlaylist(const SuperString& name, int sourceType, CPlayList* shadowSource) {
    if (IsPreemptiveThread()) {
        SS_ASSERT(shadowSource == NULL);
        CNewPlaylist proc(this, name, sourceType);
        proc.call(kCMT_Sync);
        return proc.i_result;
    }
    ILibraryUi* ui = GetUi();
    if (name.empty() && ui) ui->FinishRename(false);
    // Only a shadow gets the name at construction. Other named lists are renamed after they are
    // registered, and an unnamed list is revealed for editing instead.
    CPlayList* list = new_CPlayLstP(this, SDB_SourceType(sourceType), shadowSource ? name.utf8_cstr() : nullptr,
                                    kNewID);
    if (!list) return kNewID;
    list->Shadow_SetSource(shadowSource);
    const unsigned long id = AddPlayList(list, false);
    // A list that lost to a same-named copy during registration gives kNewID.
    if (id == SDB_kUninitializedID) return kNewID;
    if (name.empty()) {
        if (ui) ui->RevealItem(kBW_Sources, id);
    } else if (!shadowSource) {
        list->SetName(name);
    }
    return id;
}

// ---------------------------------------------------------------------------
// The playing list

void CSongDatabase::EnsurePlayingPlayList() {
    // With no playing list, the shown list becomes the playing one. With nothing shown, there is
    // only an alert.
    if (!i_curPlayListP) {
        if (!i_cur_selP) {
            AssertAlert("i_curPlayListP", __FILE__, __LINE__);
        } else {
            CPlayList* shown = i_cur_selP->GetPlayList();
            if (shown && shown->GetID() == 0) AssertAlert("GetSelectedSource()", __FILE__, __LINE__);
            i_curPlayListP = shown;
        }
    }
    // The audience rotation is never played itself.
    if (i_curPlayListP && i_curPlayListP->GetSourceType() == kSourceDB_ROTATION) {
        CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION);
        if (!kj)
            AssertAlert("i_curPlayListP", __FILE__, __LINE__);
        else
            i_curPlayListP = kj;
    }
}

CPlayList* CSongDatabase::GetPlayingPlayList(bool chosen) {
    EnsurePlayingPlayList();
    // The chosen list ignores i_keepPlP. Otherwise a kept list wins, and the venue counts as
    // nothing playing.
    if (chosen) return i_curPlayListP;
    if (i_keepPlP) return i_keepPlP;
    if (!i_curPlayListP || i_curPlayListP->GetSourceType() == kSourceDB_VENUE) return nullptr;
    CPlayList* list = i_curPlayListP;
    // The KJ rotation is reported as the audience rotation; either way the list counts only while
    // it has a current item.
    if (list->GetSourceType() == kSourceDB_KJ_ROTATION) list = GetSourceByType(kSourceDB_ROTATION);
    return list && list->GetCurPliP() ? list : nullptr;
}

// ---------------------------------------------------------------------------
// The web server's list

CPlayList* CSongDatabase::GetServerSearchPlaylist() {
    CPlayList* list;
    // The sources ID maps to the sources list, and no choice maps to the library (ID 1). A missing
    // or deleting list also falls back to the library.
    if (i_serverSearchPlID == SDB_kSourcesID)
        list = i_sourcesPlP;
    else if (i_serverSearchPlID == SDB_kUninitializedID)
        list = i_playListMap.find(1);
    else
        list = i_playListMap.find(i_serverSearchPlID);
    if (!list || list->IsDeleting()) list = i_playListMap.find(1);
    return list && !list->IsDeleting() ? list : nullptr;
}

void CSongDatabase::SetServerSearchPlaylist(CPlayList* list) {
    CPlayList* previous = GetServerSearchPlaylist();
    // The library never has its sort-to-top flag changed.
    if (previous && previous->GetSourceType() != kSourceDB_LIBRARY) previous->SetSortToTop(false);
    i_serverSearchPlID = list ? list->GetID() : SDB_kUninitializedID;
    if (list && list->GetSourceType() != kSourceDB_LIBRARY) list->SetSortToTop(true);
    // The venue list saves the choice.
    if (CPlayList* venue = GetSourceByType(kSourceDB_VENUE))
        venue->SetDirty(true);
    else
        AssertAlert("plP", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Seams of neighbouring parts

SuperString CSongDatabase::GetVenueName(bool storedForm) {
    SuperString name = i_venueName;
    // The stored form is returned as is; otherwise the name is recovered for display.
    return storedForm ? name : name.Recover();
}

// ---------------------------------------------------------------------------
// Verification

void CSongDatabase::Verify_CB(SDB_VerifyRec* rec, int verifyType, unsigned long id, CPlayList*) {
    // Each call records the type and ID pair; a null record is ignored.
    if (rec) rec->i_seen.emplace_back(verifyType, id);
}
