/*
 * Holds one playlist of a song library, from setup by source type to teardown, together with its
 * type checks, its name and file, and the adding and removing of its items. The items live in
 * i_pliVec, indexed by their playlist-item ID; the loops here start at 1 and GetItemSlots puts a
 * null at 0, so a slot's index is that item's ID. AddItem1, DeleteItem_AndRemove and
 * GetIndSortedItem, when called on a worker thread, hand their work to the main thread through the
 * small proc classes below and wait for it. Batch removal sets i_removingItemsB so each removal
 * skips its own index and browser updates, and RemoveSelection then does them once for the whole
 * batch. Teardown first waits for worker jobs, saves and shadow users, then frees the items.
 */
#include "playlists/CPlayList.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "files/FileCopy.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CLiveCount.h"
#include "playlists/CP_SortKeys.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "songs/CMeta.h"
#include "songs/CMetaRanks.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

// Packs four characters into one code, first character in the top byte. For example, Key("soID")
// puts 's' in bits 24 to 31, 'o' in bits 16 to 23, 'I' in bits 8 to 15 and 'D' in the low byte.
// Each char goes through UInt8 first, so a byte above 127 is not sign-extended into the higher
// bits.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// An itemID of this value is refused by AddItem1, and a constructor id of this value asks the
// library for a fresh ID.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);
// When passed as the id to GetPLI_ID_Vec, matches every item instead of one item or song ID.
constexpr unsigned long kAllItems = static_cast<unsigned long>(-4);
// A volume number that marks a disc list as a BIN/CUE image when the list has no disc reader
// (Is_CD_BinCue). GetVRefNum leaves it out of its sanity checks.
constexpr SInt16 kVolume_BinCue = -32768;

// Created with the program: every list counts itself in it.
CLiveCount& LiveLists() {
    // A function-local static, so it is built the first time any list is constructed. Each
    // constructor increments it and each destructor decrements it, so ReportNumPlLeaks reports the
    // lists still alive.
    static CLiveCount s_count;
    return s_count;
}

bool StartupDone() {
    // With no application object at all, startup counts as done.
    return !gApp || !gApp->IsStartup();
}

bool IsStoreType(SDB_SourceType type) {
    // Inclusive range: the first and the last store types both count.
    return type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST;
}

// Compares the plain integer value of the enum, so callers can list either raw numbers or enum
// names.
bool IsOneOf(SDB_SourceType type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), int(type)) != types.end();
}

// The sort key a list of this type starts with. Every type without its own case sorts by
// Key("arts").
UInt32 DefaultSortKey(SDB_SourceType type) {
    switch (type) {
    case kSourceDB_LIBRARY:
        return Key("soID");
    case kSourceDB_CD:
        return Key("trak");
    case kSourceDB_PLAYLIST:
    case kSourceDB_ROTATION:
    case kSourceDB_KJ_ROTATION:
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER_PL_HISTORY:
    case kSourceDB_MANUAL_ROTATION:
        return CM_Key_SORT_INDEX;
    case kSourceDB_VENUE:
        return Key("SNGR");
    case kSourceDB_SOURCES:
        return Key("SRCE");
    case kSourceDB_MUSIC_STORES:
        return Key("name");
    default:
        return Key("arts");
    }
}

// A worker's AddItem1, carried out on the main thread.
class CPlayList_AddItem1 : public CMainThreadProc {
public:
    // Copies the arguments so that operator() can run AddItem1 on the main thread. The worker
    // reads the new item from i_resultP once the synchronous call returns.
    CPlayList_AddItem1(CPlayList* list, unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                unsigned long songID, long index, bool adding)
        : CMainThreadProc("AddItem1", true), i_listP(list), i_itemID(itemID), i_pliID(pliID), i_type(type),
          i_songID(songID), i_index(index), i_addingB(adding) {}
    // Runs on the main thread. There IsPreemptiveThread is false, so AddItem1 does the work itself
    // instead of posting again.
    void operator()() override { i_resultP = i_listP->AddItem1(i_itemID, i_pliID, i_type, i_songID, i_index, i_addingB); }
    CPlayListItem* i_resultP = nullptr;

private:
    CPlayList* i_listP;
    unsigned long i_itemID, i_pliID;
    SDB_kPLItem_Type i_type;
    unsigned long i_songID;
    long i_index;
    bool i_addingB;
};

// Runs DeleteItem_AndRemove on the main thread for a worker; it carries no result.
class CDeleteItem : public CMainThreadProc {
public:
    CDeleteItem(CPlayList* list, unsigned long pliID, unsigned long songID)
        : CMainThreadProc("deleteItem", true), i_listP(list), i_pliID(pliID), i_songID(songID) {}
    void operator()() override { i_listP->DeleteItem_AndRemove(i_pliID, i_songID); }

private:
    CPlayList* i_listP;
    unsigned long i_pliID, i_songID;
};

// Runs GetIndSortedItem on the main thread for a worker and keeps the item it returns in
// i_resultP.
class CMainThread_GetIndSortedItem : public CMainThreadProc {
public:
    CMainThread_GetIndSortedItem(CPlayList* list, long index)
        : CMainThreadProc("GetIndSortedItem", true), i_listP(list), i_index(index) {}
    void operator()() override { i_resultP = i_listP->GetIndSortedItem(i_index); }
    CPlayListItem* i_resultP = nullptr;

private:
    CPlayList* i_listP;
    long i_index;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CPlayList::CPlayList() : CPlayList(nullptr, kSourceDB_PLAYLIST, nullptr, SDB_kUninitializedID) {}

// clear() runs first and sets every field to its empty value, including i_deletingB = true. The
// lines after it switch the list live. Until the constructor has returned, the list reads as
// deleting, so GetIndSortedItem returns null.
CPlayList::CPlayList(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id) {
    i_sortSpec.Init(0, true);
    clear();
    LiveLists().Inc();
    i_db = db;
    i_sourceType = type;
    i_id = id;
    i_sortBy = Key("arts");
    i_deletingB = false;
    i_replacingB = false;
    i_liveB = true;
    i_burnSemP = nullptr;
    i_burnWaitB = true;

    // The library and the sources list always take their fixed IDs, whatever id was passed. Only
    // kNewID makes a fresh one, and only when there is a library to ask.
    if (type == kSourceDB_LIBRARY)
        i_id = 1;
    else if (type == kSourceDB_SOURCES)
        i_id = SDB_kSourcesID;
    else if (id == kNewID)
        i_id = db ? db->NewID() : SDB_kUninitializedID;

    // Overrides the i_sortBy set just above with the key for this type.
    i_sortBy = DefaultSortKey(type);

    SuperString text;
    if (type == kSourceDB_SOURCES) {
        text = SSLocalize("Source");
    } else {
        // Picks the title in this order: the given name, then a fixed default for plain playlists
        // and manual rotations, then the venue name from the library, which is not localized.
        // GetLocalizedName(type) is used only when all of these leave the text empty. For example,
        // a singer list with no name gets an empty English name from GetEnglishName and so stays
        // untitled here.
        bool localize = true;
        if (name && *name)
            text = SuperString(name);
        else if (type == kSourceDB_PLAYLIST)
            text = SuperString("Untitled Playlist");
        else if (type == kSourceDB_MANUAL_ROTATION)
            text = SuperString("Manual Rotation");
        else if (type == kSourceDB_VENUE && db) {
            text = db->GetVenueName(false);
            localize = false;
        }
        if (localize && !text.empty()) text.Localize(true);
        if (text.empty()) text = GetLocalizedName(type);
    }
    // Done for every type, the sources list included, after localization, so the stored title is
    // already in recoverable form.
    text.MakeRecoverable(kCFRecover_All);
    i_disc.title = text;

    // A new user playlist reaches the library at once.
    if (StartupDone() && type == kSourceDB_PLAYLIST && !i_shadowSourceP) {
        // The library's XML is saved before the name is made unique, so Uniqify compares against
        // the files on disk as they are now.
        if (db) db->SaveXML(true, 0, nullptr, nullptr);
        SuperString unique = i_disc.title;
        bool changed = false;
        // Only a successful Uniqify that actually moved the name replaces the title. On an error,
        // the default name is kept.
        if (Uniqify(unique, &changed) == 0 && changed) i_disc.title = unique;
        // SetDirty does nothing when the flag already has the value asked for. Forcing it false
        // first makes the next call a real change, so the library is marked dirty as well.
        i_dirtyB = false;
        SetDirty(true, nullptr);
    }
}

CPlayList::~CPlayList() {
    // Its searches and sorts on workers stop at their next step; until the
    // last has let go, the list stays whole (and registered), and they see
    // it going rather than freed.
    i_goingB.store(true);
    while (i_jobCount.load() != 0) IdleDuration(0.01f, kWait_HandleEvents);
    // The values its sorts kept, before another list can take its address.
    CP_SortKeys::Forget(this);
    // The burn image and any running saves are dealt with before the shadow and the items, because
    // saving reads this list.
    DeleteBurnImage();
    while (i_savingCount.Get() != 0) IdleDuration(0.25f, kWait_HandleEvents);
    // A worker reading a shadow checks it back in here: the shadow and this
    // list must both outlive that.
    while (Shadow_InUse()) IdleDuration(0.05f, kWait_HandleEvents);
    Shadow_Clear();
    // A target that points at this list is cleared before the list goes.
    if (i_db && i_db->GetTarget() == this) i_db->SetTarget(nullptr);
    i_deletingB = true;
    // For types other than these four, a rename still open in the UI is ended without keeping it.
    if (!IsOneOf(i_sourceType, {4, 5, 6, 39}))
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->FinishRename(false);
    {
        ScMutex lock(&i_importerP);
        // The importer's selection lets go of this list with the importer.
        i_importerP.Set(nullptr);
    }
    // The disc reader belongs to the disc subsystem, which ends it with the
    // disc.
    i_discFormatP = nullptr;
    {
        // The completions are owned by the list and deleted under their mutex, so a completion is
        // not added or run while the map is emptied.
        ScMutex lock(&i_sortCompletionMutex);
        for (auto& [key, completion] : i_sortCompletions) {
            Log("deleting sort completion proc");
            delete completion;
        }
        i_sortCompletions.clear();
    }
    // i_deletingB is lowered only for the duration of RemovePlayList, then raised again for the
    // rest of the teardown.
    i_deletingB = false;
    if (i_db) i_db->RemovePlayList(this);
    i_deletingB = true;

    // Walks the slots from the highest down to 1. Each disc song is stopped if it is playing or is
    // the current song, and is then disposed of. This is skipped during shutdown or when the list
    // has no library.
    if (i_db && Is_CD_PlayList() && !(gApp && gApp->IsShutdown())) {
        // A disc's songs are its own: nothing else frees them once they are
        // out of the library's map.
        for (long i = i_pliVec.index_end() - 1; i > 0; --i)
            if (CPlayListItem* item = i_pliVec[static_cast<unsigned long>(i)]) {
                CSong* song = i_db->GetSong_NoIdle(item->GetItemID());
                if (!song) {
                    AssertAlert("songP", __FILE__, __LINE__);
                    continue;
                }
                if (i_db->IsSongPlaying(song) || i_db->GetCurSong() == song) i_db->StopSong(song, true, true);
                song->Dispose();
            }
    }
    {
        // With i_removingItemsB set, each RemoveIndItem called by DisposeItems skips the
        // sort-index, index, order and browser updates it would make for a single removal.
        ScMetaFlag removing(i_removingItemsB, true);
        DisposeItems();
    }
    ReleaseIconRef(true);
    // The cached item order is owned by the list; clear() below only nulls the pointer.
    delete i_itemOrderP;
    i_itemOrderP = nullptr;
    i_pliVec.DropCache();
    SetBrowserInfo(nullptr);
    LiveLists().Dec();
    // Resets every field, leaving i_deletingB true, as it was left at the start of construction.
    clear();
}

// With the SQL song store present, each item is first taken out of i_pliVec by its own
// playlist-item ID, which must equal its slot index as the asserts check, and is then deleted.
// Without the store, the items are deleted where they stand. The walk goes from the last slot down
// to 1 in both cases.
void CPlayList::DisposeItems() {
    if (SVDatabase::Get()) {
        for (long i = i_pliVec.index_end() - 1; i > 0; --i) {
            CPlayListItem* walked = i_pliVec[static_cast<unsigned long>(i)];
            if (!walked) continue;
            const unsigned long pliID = walked->GetPLI_ID();
            SS_ASSERT(pliID != SDB_kOrphanID);
            SS_ASSERT(pliID != SDB_kUninitializedID);
            CPlayListItem* removed = RemoveIndItem(long(pliID));
            SS_ASSERT(removed == walked);
            DeletePliP(removed);
        }
        return;
    }
    for (long i = i_pliVec.index_end() - 1; i > 0; --i)
        if (CPlayListItem* item = i_pliVec[static_cast<unsigned long>(i)]) DeletePliP(item);
}

void CPlayList::clear() {
    i_curPliP = nullptr;
    i_db = nullptr;
    i_adding_music_store_itemB = false;
    i_sortBy = CM_Key_NONE;
    i_sortAscendingB = true;
    i_sourceType = kSourceDB_NONE;
    i_volRefNum = 0;
    i_offlineB = false;
    i_iconP = nullptr;
    i_selGuardS = 0;
    i_itemOrderP = nullptr;
    i_removingItemsB = false;
    i_scrollPos = 0;
    i_id = SDB_kUninitializedID;
    i_curSongSingerID = SDB_kUninitializedID;
    i_singerID = SDB_kUninitializedID;
    i_parentID = SDB_kUninitializedID;
    i_savedCurIndex = -2;
    i_tonightIndex = 0;
    i_liveB = false;
    i_batchB = false;
    i_dirtyB = false;
    i_infoDialogP = nullptr;
    i_discFormatP = nullptr;
    i_deletingB = true;
    i_replacingB = false;
    i_removingAllB = false;
    i_sortingB = false;
    i_shadowStaleB = true;
    i_shadowSourceP = nullptr;
    {
        ScWriteableSelection write(this);
        write.GetSelection().clear();
    }
    i_sortedList.clear();
}

// Increments before it checks i_goingB, while the destructor sets i_goingB before it reads the
// count. Either the destructor sees this job's count and waits, or the job sees the list going and
// undoes its increment. A caller that gets true must call ReleaseJob exactly once.
bool CPlayList::HoldForJob() {
    i_jobCount.fetch_add(1);
    if (!i_goingB.load()) return true;
    i_jobCount.fetch_sub(1);
    return false;
}

void CPlayList::ReleaseJob() {
    // The last the job does with the list: it may be freed from here on.
    i_jobCount.fetch_sub(1);
}

long CPlayList::LiveCount() {
    return LiveLists().Get();
}

void CPlayList::ReportNumPlLeaks() {
    LiveLists().Report("PlayList Leaks: %ld\n");
}

// Takes ownership of nothing passed in. The returned list is freed with delete_CPlayLstP.
CPlayList* new_CPlayLstP(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id) {
    // A throwing constructor gives its memory back itself.
    return new CPlayList(db, type, name, id);
}

// Deletes the list and nulls the caller's pointer, so a second call on the same variable does
// nothing.
void delete_CPlayLstP(CPlayList*& list) {
    if (list) delete list;
    list = nullptr;
}

// ---------------------------------------------------------------------------
// Relations

CSinger* CPlayList::GetSinger() const {
    // Only the singer source types have a singer. Any other type, or a list without a library,
    // gives null.
    if (!i_db || !IsOneOf(i_sourceType, {7, 8, 9, 14, 15})) return nullptr;
    return i_db->GetSinger(i_singerID);
}

// When mayBeMissing is false, a missing parent also raises an assertion alert. The null is still
// returned to the caller.
CPlayList* CPlayList::GetParentPlaylist(bool mayBeMissing) const {
    CPlayList* parent = i_db ? i_db->GetPlayList(i_parentID) : nullptr;
    if (!parent && !mayBeMissing) AssertAlert("plP", __FILE__, __LINE__);
    return parent;
}

CMusicStore* CPlayList::GetStore(CSong*) const {
    // No store manager yet: no store.
    return nullptr;
}

bool CPlayList::IsTarget() const {
    if (!i_db) return false;
    const CPlayList* list = this;
    // A singer row counts as the target when the singer's first playlist is the target, not when
    // the row itself is.
    if (i_sourceType == kSourceDB_SINGER) {
        CSinger* singer = GetSinger();
        list = singer ? singer->GetPlayList(0) : nullptr;
        if (!list) return false;
    }
    return i_db->GetTarget() == list;
}

bool CPlayList::IsServerSearch() const {
    return i_db && i_db->GetServerSearchPlaylist() == this;
}

void CPlayList::SetServerSearch() {
    if (i_db) i_db->SetServerSearchPlaylist(this);
}

bool CPlayList::IsSelected() const {
    return i_db && i_db->GetSelection(true) == &i_viewSel;
}

// ---------------------------------------------------------------------------
// Dirty state

void CPlayList::SetDirty(bool dirty, const char* because) {
    // The sources and store lists, shadow copies and the list with the sources ID are never marked
    // dirty.
    if (i_sourceType == kSourceDB_SOURCES || i_sourceType == kSourceDB_MUSIC_STORES || i_shadowSourceP ||
        i_id == SDB_kSourcesID)
        return;
    if (!gApp) {
        AssertAlert("gApp", __FILE__, __LINE__);
        return;
    }
    // Setting dirty is refused while the app forbids it or is shutting down. Clearing is always
    // allowed.
    if (dirty && (!gApp->CanSetDirty() || gApp->IsShutdown())) return;
    // exchange returns the old value, so unchanged requests end here. Of the real changes, only a
    // change to dirty goes on to the library.
    if (i_dirtyB.exchange(dirty) == dirty) return;
    if (!dirty || !i_db) return;
    CSongDatabase* library = i_db;
    // When the app's library differs from the list's own library, the app's library is the one
    // marked dirty, after an assertion alert.
    if (CSongDatabase* app = CSongDatabase::Get(); app && app != i_db) {
        AssertAlert("gApp->i_db == i_db", __FILE__, __LINE__);
        library = app;
    }
    library->SetDirty(true, because);
}

// ---------------------------------------------------------------------------
// Type predicates

bool CPlayList::IsRegularPlayList(bool withManual) const {
    return i_sourceType == kSourceDB_PLAYLIST || (withManual && i_sourceType == kSourceDB_MANUAL_ROTATION);
}

bool CPlayList::Is_CD_BinCue() const {
    // A disc list with no disc reader and the BIN/CUE volume number.
    return Is_CD_PlayList() && !i_discFormatP && i_volRefNum == kVolume_BinCue;
}

bool CPlayList::Is_DVD_PlayList() const {
    return Is_CD_PlayList() && i_discFormatP;
}

bool CPlayList::Is_VCD_Playlist() const {
    // Which reader a disc object is comes with the disc readers.
    return false;
}

bool CPlayList::IsMusicStore(bool noSql) const {
    // With noSql true, a store list counts only when there is no SQL song store.
    return IsStoreType(i_sourceType) && (!noSql || !SVDatabase::Get());
}

bool CPlayList::IsRotation(bool withManual) const {
    return i_sourceType == kSourceDB_ROTATION || i_sourceType == kSourceDB_KJ_ROTATION ||
           (withManual && i_sourceType == kSourceDB_MANUAL_ROTATION);
}

bool CPlayList::IsManualRotationCandidate() const {
    return IsOneOf(i_sourceType, {4, 6, 39});
}

bool CPlayList::IsListOfSingers() const {
    return IsOneOf(i_sourceType, {4, 5, 6});
}

bool CPlayList::IsSingerPlaylist(bool withHistory) const {
    return IsOneOf(i_sourceType, {7, 8, 14, 15}) || (withHistory && i_sourceType == kSourceDB_SINGER_PL_HISTORY);
}

bool CPlayList::IsChildPlaylistOfSinger(bool withHistory) const {
    return IsOneOf(i_sourceType, {7, 8}) || (withHistory && i_sourceType == kSourceDB_SINGER_PL_HISTORY);
}

bool CPlayList::IsKJSinger() const {
    if (!IsSinger()) return false;
    CSinger* singer = GetSinger();
    return singer && singer->Get_IsKJ();
}

bool CPlayList::Is_Shadowed_Playlist() const {
    return IsOneOf(i_sourceType, {4, 5, 6, 39});
}

bool CPlayList::IsSourcePlayList() const {
    return !IsOneOf(i_sourceType, {7, 8, 9, 14, 15, 16}) && !IsStoreType(i_sourceType);
}

bool CPlayList::IsSourceList() const {
    return IsOneOf(i_sourceType, {5, 14, 17});
}

bool CPlayList::IsListOfPlaylists() const {
    return IsOneOf(i_sourceType, {14, 17});
}

bool CPlayList::IsDropInAble() const {
    return IsOneOf(i_sourceType, {1, 3, 7, 8, 9, 14, 15, 39});
}

bool CPlayList::IsSongList() const {
    return IsOneOf(i_sourceType, {1, 2, 3, 7, 8, 9, 14, 15, 39}) || IsStoreType(i_sourceType);
}

bool CPlayList::IsPlainPlaylist() const {
    return IsOneOf(i_sourceType, {2, 3, 7, 8, 9, 14, 15}) || IsStoreType(i_sourceType);
}

bool CPlayList::IsBurnable() const {
    return IsOneOf(i_sourceType, {3, 7, 8, 9, 14, 15, 39}) || Is_CD_BinCue();
}

bool CPlayList::IsDeletable() const {
    return IsOneOf(i_sourceType, {3, 14, 15, 39}) || (Is_CD_PlayList() && !i_offlineB);
}

bool CPlayList::IsRenamable() const {
    // A disc list can be renamed only while no abort has been requested.
    return IsOneOf(i_sourceType, {3, 5, 14, 15}) ||
           (Is_CD_PlayList() && !i_abortRequested.Get());
}

bool CPlayList::IsModifyable() const {
    return IsOneOf(i_sourceType, {3, 7, 8, 9, 39});
}

bool CPlayList::IsReorderable() const {
    return IsOneOf(i_sourceType, {3, 4, 6, 7, 8, 14, 15, 39});
}

bool CPlayList::IsSaveable() const {
    return !IsOneOf(i_sourceType, {16, 17}) && !i_shadowSourceP;
}

bool CPlayList::IsLocalizable() const {
    return Is_AlwaysSaveEnglishName(i_sourceType);
}

bool CPlayList::AffectsRotation() const {
    return IsOneOf(i_sourceType, {6, 7});
}

bool CPlayList::IsKaraokeHostList() const {
    return IsOneOf(i_sourceType, {4, 5, 6, 7, 8, 9, 14, 15, 39});
}

bool CPlayList::Is_AlwaysSaveEnglishName(SDB_SourceType type) {
    return IsOneOf(type, {1, 4, 6, 7, 8, 9, 17, 39});
}

// ---------------------------------------------------------------------------
// Names and files

SuperString CPlayList::GetEnglishName(SDB_SourceType type) {
    switch (type) {
    case kSourceDB_LIBRARY:
        return SuperString("Library");
    case kSourceDB_CD:
        return SuperString("CD-ROM");
    case kSourceDB_PLAYLIST:
        return SuperString("Playlist");
    case kSourceDB_ROTATION:
        return SuperString("Rotation");
    case kSourceDB_VENUE:
        return SuperString("Venue");
    case kSourceDB_KJ_ROTATION:
        return SuperString("KJ Rotation");
    case kSourceDB_SINGER_PL_TONIGHT:
        return SuperString("Tonight");
    case kSourceDB_SINGER_PL_FAVORITES:
        return SuperString("Favorites");
    case kSourceDB_SINGER_PL_HISTORY:
        return SuperString("History");
    case kSourceDB_MUSIC_STORES:
        return SuperString("Music Stores");
    case kSourceDB_MANUAL_ROTATION:
        return SuperString("Manual Rotation");
    default:
        return SuperString();
    }
}

SuperString CPlayList::GetLocalizedName(SDB_SourceType type) {
    SuperString name = GetEnglishName(type);
    if (!name.empty()) name.Localize(true);
    return name;
}

SuperString CPlayList::GetName() const {
    // Falls back to the singer's name only when the list has no title of its own. GetCFStrName,
    // below, always uses the singer's name for this type.
    if (i_sourceType == kSourceDB_SINGER && i_disc.title.empty())
        if (CSinger* singer = GetSinger()) return singer->GetName();
    return i_disc.title;
}

SuperString CPlayList::GetCFStrName() const {
    if (i_sourceType == kSourceDB_SINGER) {
        CSinger* singer = GetSinger();
        if (!singer) {
            AssertAlert("singerP", __FILE__, __LINE__);
            return i_disc.title;
        }
        return singer->GetName();
    }
    return i_disc.title;
}

int CPlayList::SetName(const SuperString& nameIn) {
    SuperString name = nameIn;
    // A name read from the list's own file touches no file: outside its
    // type's folder the list would take that folder's file of its name for
    // its own (another copy's "Library.xml"), and trashing the older copy
    // would trash that file.
    const bool starting = !StartupDone() || (i_db && !i_db->i_loadFileRef.IsNull());
    if (!starting) {
        name.MakeRecoverable(kCFRecover_All);
        if (i_sourceType != kSourceDB_CD) {
            FSRef file;
            // When the file cannot be found, the error is returned before anything about the list
            // has changed.
            if (int err = GetRenameFile(&file, true)) return err;
            const bool plain = i_sourceType == kSourceDB_PLAYLIST || i_sourceType == kSourceDB_MANUAL_ROTATION;
            if (plain) DeleteBurnImage();
            bool isFolder = false;
            FSrIsFolder(file, &isFolder);
            // The lists named after their type keep the English name on disk.
            SuperString fileName = FSMakeChildName(Is_AlwaysSaveEnglishName(i_sourceType) ? GetEnglishName(i_sourceType)
                                                                                         : name);
            // The .xml extension is added only to a plain file's name; a folder keeps its name as
            // it is. For example, "Mix" becomes "Mix.xml", while "Mix.xml" is left alone.
            const bool hasExtension = std::string(fileName.utf8_cstr()).ends_with(".xml");
            if (!hasExtension && !isFolder) fileName.append_cstr(".xml");
            // The rename never replaces another file of that name.
            const size_t slash = file.path.rfind('/');
            // Compares everything after the last '/' of the current path. An unchanged file name
            // skips FSrRename and counts as success.
            const bool sameName = file.path.compare(slash + 1, std::string::npos, fileName.utf8_cstr()) == 0;
            if (int err = sameName ? 0 : FSrRename(&file, fileName)) {
                SuperString text;
                text.ssprintf("Error renaming <%s> in the file system! (%s)", GetLogStr(false).utf8_cstr(),
                              MacErrToStr(err));
                MessageAlert(text.utf8_cstr());
                return err;
            }
            // Only a file, never a folder, becomes the list's file reference.
            if (!isFolder) i_playList_fileRef = file;
            if (plain && hasExtension) {
                // The last four characters, the ".xml", are cut from the name that becomes the
                // title.
                std::string text = name.utf8_cstr();
                text.resize(text.size() - 4);
                name = FromUTF8(text);
            }
        }
    }
    // Worked out before the title changes, by comparing the library's venue name with the new
    // name.
    const bool venueChanged = i_sourceType == kSourceDB_VENUE && i_db && i_db->i_venueName != name;
    i_disc.title = name;
    // A disc's new title is pushed to every item's disc information.
    if (i_sourceType == kSourceDB_CD) ForEachPLItem(SDB_ForEachType_SET_DISC_INFO_ALL, &i_disc, false);
    if (venueChanged) i_db->i_venueName = name;
    // The library re-sorts its sources when a list of these types or the venue was renamed.
    if (!starting && i_db && (IsOneOf(i_sourceType, {2, 3, 39}) || venueChanged)) i_db->InvalSourceSorting(this);
    SetDirty(true);
    return 0;
}

int CPlayList::Uniqify(SuperString& name, bool* changed) {
    if (changed) *changed = false;
    // Disc lists keep their name as it is and report no change.
    if (i_sourceType == kSourceDB_CD) return 0;
    FSRef folder;
    if (i_sourceType == kSourceDB_VENUE) {
        // A name no other venue's folder has.
        if (!i_db) return 0;
        // A venue is made unique among the folders in the venues folder, with no extension added.
        if (int err = i_db->GetVenuesFolder(&folder)) return err;
        SuperString unique = FSMakeChildName(name);
        bool moved = false;
        if (int err = FSrUniqueName(folder, &unique, &moved)) return err;
        if (moved) {
            name = unique;
            if (changed) *changed = true;
        }
        return 0;
    }
    if (int err = GetParentFolder(&folder)) return err;
    SuperString unique = FSMakeChildName(name);
    // Other lists are made unique as "<name>.xml" in their parent folder. When FSrUniqueName moves
    // the name, the last four characters are cut off again to give the list name.
    unique.append_cstr(".xml");
    bool moved = false;
    if (int err = FSrUniqueName(folder, &unique, &moved)) return err;
    if (moved) {
        std::string text = unique.utf8_cstr();
        text.resize(text.size() - 4);
        name = FromUTF8(text);
        if (changed) *changed = true;
    }
    return 0;
}

int CPlayList::SetUniqueName(const SuperString& nameIn) {
    SuperString name = nameIn;
    const SuperString old = GetName();
    // The third argument of CFStringEqual differs between the two comparisons. A name equal by the
    // first one, empty, or starting with '.' returns 0 and leaves the list unchanged.
    const bool changed = !CFStringEqual(name.ref(), old.ref(), true);
    if (name.empty() || name.utf8_cstr()[0] == '.' || !changed) return 0;
    // A change of letter case alone is the same name.
    if (!CFStringEqual(name.ref(), old.ref(), false)) {
        bool moved = false;
        if (int err = Uniqify(name, &moved)) return err;
    }
    return SetName(name);
}

int CPlayList::DeleteAndTrash() {
    AssertMainThread_PleaseCrash();
    FSRef file;
    // The file is trashed first. On any error the list is kept, the user is alerted, and the error
    // is returned.
    int err = GetRenameFile(&file, false);
    if (err == 0) err = FSrMoveToTrash(&file);
    if (err != 0) {
        LogErr("trashing a playlist", err);
        MessageAlert(SSLocalize("Can't Delete Playlist").utf8_cstr(),
                     SSLocalize("You may need to empty your trash first, or rename the Playlist before deleting it.")
                         .utf8_cstr());
        return err;
    }
    // On success the list's rows are removed and the list deletes itself, so the caller's pointer
    // is invalid from here on.
    RemoveAll(nullptr);
    delete this;
    return 0;
}

short CPlayList::GetIconID() const {
    // The current target uses IDs from a fixed set. Apart from the singer and manual rotation
    // cases, the source type number itself serves as the icon ID.
    if (IsTarget()) {
        if (IsOneOf(i_sourceType, {3, 7, 8, 15})) return 36;
        if (i_sourceType == kSourceDB_SINGER) return IsKJSinger() ? 35 : 33;
        if (i_sourceType == kSourceDB_MANUAL_ROTATION) return 37;
        return short(i_sourceType);
    }
    if (i_sourceType == kSourceDB_SINGER && IsKJSinger()) return 34;
    if (i_sourceType == kSourceDB_MANUAL_ROTATION) return kSourceDB_ROTATION;
    return short(i_sourceType);
}

double CPlayList::GetDate() const {
    if (i_playList_fileRef.IsNull()) return 0;
    FSCatalogInfo info;
    // Both a missing file and a failed catalog read give 0.
    if (FSGetCatalogInfo(i_playList_fileRef, kFSCatInfoContentMod, &info, nullptr, nullptr) != 0) return 0;
    return info.contentModDate;
}

int CPlayList::MoveToTrash() {
    if (i_playList_fileRef.IsNull()) return kFS_FileNotFound;
    FSRef file = i_playList_fileRef;
    const int err = FSrMoveToTrash(&file);
    // On success, the reference now points to the file's place in the trash.
    if (err == 0) i_playList_fileRef = file;
    return err;
}

SuperString CPlayList::GetLogStr(bool saving) const {
    SuperString kind;
    SuperString name = GetCFStrName();
    SuperString detail;
    // A singer list logs the singer's name, with its own title as the detail. For example, a venue
    // logs in English as "Venue Playlist: <name> -> Singers.xml", with "Saving:" in front when
    // saving is true.
    if (IsOneOf(i_sourceType, {7, 8, 9, 14, 15})) {
        kind = SSLocalize("Singer") + " ";
        CSinger* singer = GetSinger();
        name = singer ? singer->GetName() : SSLocalize("Unknown Singer");
        if (i_sourceType != kSourceDB_SINGER) detail = i_disc.title;
    } else if (i_sourceType == kSourceDB_VENUE) {
        kind = SSLocalize("Venue") + " ";
        detail = SuperString("Singers.xml");
    }
    SuperString text;
    text.ssprintf("%s%s%s: %s%s%s", saving ? SSLocalize("Saving:").utf8_cstr() : "", kind.utf8_cstr(),
                  SSLocalize("Playlist").utf8_cstr(), name.utf8_cstr(), detail.empty() ? "" : " -> ",
                  detail.utf8_cstr());
    if (i_shadowSourceP && Is_Shadowed_Playlist()) text.append_cstr(" (Shadowed)");
    return text;
}

void CPlayList::ReleaseIconRef(bool) {
    // The row is redrawn with the source list's icons.
    i_iconP = nullptr;
}

bool CPlayList::IsSaving() {
    if (i_shadowSourceP) return false;
    return i_savingCount.Get() != 0;
}

int CPlayList::Save(bool* force) {
    if (i_shadowSourceP || !i_db) return 0;
    // A null force means a forced save. Shadow copies and lists without a library save nothing and
    // return 0.
    return i_db->SavePlayList(nullptr, this, nullptr, force ? *force : true, false, CM_Key_NONE, SuperString());
}

SInt16 CPlayList::GetVRefNum(bool noCheck) const {
    // The two lowest volume numbers are exempt. Otherwise 0, and any other value at or below
    // -32766, raise assertion alerts, but the value is still returned.
    if (!noCheck && i_volRefNum != -32768 && i_volRefNum != -32767) {
        if (i_volRefNum == 0) AssertAlert("i_volRefNum != kFSVolumeRefNum_Invalid", __FILE__, __LINE__);
        if (i_volRefNum <= -32766) AssertAlert("i_volRefNum > kFSVolumeRefNum_MIN_GOOD", __FILE__, __LINE__);
    }
    return i_volRefNum;
}

// ---------------------------------------------------------------------------
// Items

CPlayListItem* CPlayList::AddItem1(unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                                   unsigned long songID, long index, bool addingToLibrary) {
    // kNewID and the uninitialized ID are both refused with null before any thread hop.
    if (itemID == kNewID || itemID == SDB_kUninitializedID) return nullptr;
    if (IsPreemptiveThread()) {
        CPlayList_AddItem1 proc(this, itemID, pliID, type, songID, index, addingToLibrary);
        proc.call(kCMT_Sync);
        return proc.i_resultP;
    }
    // While the rotation is kept by hand, a singer's Tonight song goes into
    // it, carrying the singer.
    if (i_sourceType == kSourceDB_SINGER_PL_TONIGHT && i_db)
        if (CPlayList* manual = i_db->GetManualRotationPlaylist(); manual && manual != this) {
            CSinger* singer = GetSinger();
            if (!singer) AssertAlert("singerP", __FILE__, __LINE__);
            const unsigned long saved = manual->GetCurSongSingerID();
            manual->SetCurSongSingerID(singer ? singer->GetSingerID() : SDB_kUninitializedID);
            CPlayListItem* item = manual->AddItem1(itemID, pliID, type, songID, index, addingToLibrary);
            manual->SetCurSongSingerID(saved);
            return item;
        }
    std::optional<CSongDatabase::ScMutexFlag> adding;
    // The library's adding flag is raised only for the rest of this call; the optional's
    // destructor lowers it.
    if (addingToLibrary && i_db) adding.emplace(&i_db->i_addingToLibB, true);
    // A singer's list holds each song once.
    if (IsSingerPlaylist(true) && GetPLI_ID(itemID) != SDB_kUninitializedID) return nullptr;
    // The item is returned even when InsertItem1 reports false. Only the singer and pitch set-up
    // is skipped in that case.
    CPlayListItem* item = new_CPLItemP(i_db, itemID, pliID, type, songID);
    if (InsertItem1(&item, index)) {
        if (i_curSongSingerID != SDB_kUninitializedID) item->SetSongSingerID(i_curSongSingerID);
        // For a singer list, the singer is the list's own. Otherwise it is the singer set as the
        // current song singer, if there is one.
        CSinger* singer = IsSingerPlaylist(true) ? GetSinger()
                          : i_curSongSingerID != SDB_kUninitializedID && i_db ? i_db->GetSinger(i_curSongSingerID)
                                                                              : nullptr;
        if (singer && i_db)
            if (CSong* song = i_db->GetSong_NoIdle(itemID)) singer->SetPitchTempo_BasedOnSong_IfNotSet(song);
    }
    return item;
}

// Always inserts the item. It returns false only when, in the library, the SQL store reports that
// the song already exists there.
bool CPlayList::InsertItem1(CPlayListItem** itemPP, long index) {
    AssertMainThread_PleaseCrash();
    if (!itemPP || !*itemPP) {
        AssertAlert("*pliPP", __FILE__, __LINE__);
        return false;
    }
    CPlayListItem* item = *itemPP;
    if (IsListOfSingers() && item->GetPLIType() != SDB_kPLItem_SINGER)
        AssertAlert("(*pliPP)->GetPLIType() == SDB_kPLItem_SINGER", __FILE__, __LINE__);
    item->SetOwningPlaylist(this);
    bool clean = true;
    if (i_sourceType == kSourceDB_LIBRARY && !i_adding_music_store_itemB)
        if (SVDatabase* sql = SVDatabase::Get(); sql && sql->SongExistsInLibrary(item->GetSongID())) {
            AssertAlert("\"can't add non-existant song, or one that exists twice\" == NULL", __FILE__, __LINE__);
            clean = false;
        }
    i_pliVec.insert1(item, index);
    // The cached item order is dropped only after startup and only without the SQL store.
    if (StartupDone() && !SVDatabase::Get()) {
        delete i_itemOrderP;
        i_itemOrderP = nullptr;
    }
    UpdateIndices(1, item);
    return clean;
}

CPlayListItem* CPlayList::RemoveIndItem(long pliID) {
    AssertMainThread_PleaseCrash();
    // Slot 0 and IDs past the end give a null item, but erase1 is still called with the ID.
    CPlayListItem* item = pliID > 0 && pliID < i_pliVec.index_end() ? i_pliVec[static_cast<unsigned long>(pliID)]
                                                                    : nullptr;
    if (!item && !i_adding_music_store_itemB) AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
    i_pliVec.erase1(pliID);
    if (item) item->SetOwningPlaylist(nullptr);
    // During shutdown or a batch removal (i_removingItemsB), the sort-index, index and order
    // updates are skipped. The batch does them once when it ends.
    if (!(gApp && gApp->IsShutdown()) && !i_removingItemsB) {
        if (i_db && !i_db->IsAddingToLibrary()) {
            SDB_Selection all(this);
            GetAsSelection(&all);
            i_db->UpdateItems(all, CM_Key_SORT_INDEX);
        }
        UpdateIndices(2, item);
        // A cached order would still step to the item that went.
        ItemOrder_Clear();
    }
    if (!i_removingItemsB) UpdateBrowser(2, item);
    return item;
}

CPlayListItem* CPlayList::RemoveItem(unsigned long pliID) {
    AssertMainThread_PleaseCrash();
    if (pliID == SDB_kUninitializedID || pliID == SDB_Index_NONE) return nullptr;
    // The ID leaves the view selection before the item leaves the vector, so the selection never
    // names a missing slot.
    if (!i_removingItemsB && i_viewSel.IndexOf(pliID) != SDB_Index_NONE) {
        ScWriteableSelection write(this);
        write.GetSelection().Remove(pliID);
    }
    CPlayListItem* item = RemoveIndItem(long(pliID));
    if (!i_removingItemsB && IsSelected())
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshTableView(false);
    return item;
}

void CPlayList::DeleteItem_AndRemove(unsigned long pliID, unsigned long songID) {
    if (IsPreemptiveThread()) {
        CDeleteItem proc(this, pliID, songID);
        proc.call(kCMT_Sync);
        return;
    }
    std::optional<CSongDatabase::ScMutexFlag> adding;
    // A real songID also removes that song from the library once the item is deleted. The adding
    // flag stays raised until the function returns.
    if (songID != SDB_kUninitializedID && i_db) adding.emplace(&i_db->i_addingToLibB, true);
    CPlayListItem* item = RemoveItem(pliID);
    DeletePliP(item);
    if (songID == SDB_kUninitializedID) return;
    CSongDatabase* library = CSongDatabase::Get();
    if (!library) {
        AssertAlert("gApp->i_db", __FILE__, __LINE__);
        return;
    }
    if (CSong* song = library->GetSong_NoIdle(songID)) library->RemoveSong(song);
}

void CPlayList::RemoveSelection(const SDB_Selection& sel) {
    if (sel.empty()) return;
    // A selection made for another list is converted to this list's item IDs first. Nothing is
    // removed if none of them match.
    if (sel.GetPlayList() != this) {
        SDB_Selection mine(this);
        sel.convert(&mine);
        if (!mine.empty()) RemoveSelection(mine);
        return;
    }
    AssertMainThread_PleaseCrash();
    std::vector<unsigned long> ids(sel.GetItemVec().begin(), sel.GetItemVec().end());
    // Sorted and then made unique, so each item is deleted once. For example, {5, 3, 5} becomes
    // {3, 5}.
    SortVec(ids);
    while (IsSorting(CM_Key_ANY)) IdleDuration(0.25f, kWait_HandleEvents);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (IsSelected() && ui && ui->HasDataBrowser(kBW_Tracks)) {
        if (IsPreemptiveThread()) Log("remove from browser in a block");
        // The rows leave the tracks browser before their items are deleted.
        ui->RemoveItems(kBW_Tracks, ids, CM_Key_PLI_INDEX);
    }
    {
        ScPlaylistBatchUpdate batch(this, true, false);
        ScMetaFlag removing(i_removingItemsB, true);
        if (IsPreemptiveThread()) Log("remove from playlist in a block");
        const int err = CallMapped([&] {
            // The uninitialized song ID means the items leave the list while their songs stay in
            // the library.
            for (unsigned long id : ids) DeleteItem_AndRemove(id, SDB_kUninitializedID);
            return 0;
        });
        if (err) LogErr("remove from playlist in a block", err);
        SDB_Selection erased(this);
        {
            SDB_Selection::ScWriteableItemVec write(erased, true);
            write.GetItemVec().assign(ids.begin(), ids.end());
        }
        // Lets the vector finish the batch with the full list of erased IDs, under the batch
        // update scope.
        i_pliVec.batch_erase_finish(erased);
    }
    {
        ScWriteableSelection write(this);
        for (unsigned long id : ids) write.GetSelection().Remove(id);
    }
    if (IsSelected() && ui) ui->RefreshTableView(false);
    // The per-item updates skipped by RemoveIndItem during the batch are done here, once for the
    // whole list.
    if (i_db) {
        SDB_Selection all(this);
        GetAsSelection(&all);
        i_db->UpdateItems(all, CM_Key_SORT_INDEX);
    }
    UpdateIndices(2, nullptr);
    ItemOrder_Clear();
    DeleteBurnImage();
}

void CPlayList::RemoveAll(SDB_Selection* sel) {
    ScMetaFlag removingAll(i_removingAllB, true);
    std::optional<ScSetReset_Pref_Bool> noPresence;
    // While the items are removed, this preference is switched off. It goes back when the function
    // returns.
    if (CPreferences::Get()) noPresence.emplace("Automatically mark singer as here when editing 'Tonight'", false);
    if (sel) {
        RemoveSelection(*sel);
        return;
    }
    // Before the list itself goes: only its rows in the SQL song store. A
    // disc's songs go from the store's song tables with their rows.
    SVDatabase* sql = SVDatabase::Get();
    // Without a selection, only the SQL rows are removed, and only when the SQL store exists. The
    // in-memory items stay where they are.
    if (!sql) return;
    if (Is_CD_PlayList()) {
        sql->UpdateSongTables(i_id, SVDatabase::kUpdate_PurgeTempStores);
        return;
    }
    std::vector<CPlayListItem*> slots;
    if (GetItemSlots(slots) != 0) return;
    for (CPlayListItem* item : slots)
        if (item) sql->PlaylistRemoveItem(i_id, item->GetPLI_ID());
}

void CPlayList::Clear() {
    AssertMainThread_PleaseCrash();
    SDB_Selection all(this);
    GetAsSelection(&all);
    RemoveSelection(all);
}

void CPlayList::RemoveItemThruSelection(unsigned long itemID) {
    std::vector<unsigned long> ids;
    // Every item whose item ID equals itemID is removed, not just the first.
    if (!GetPLI_ID_Vec(itemID, ids, false, false)) return;
    SDB_Selection sel(this);
    {
        SDB_Selection::ScWriteableItemVec write(sel, true);
        write.GetItemVec().assign(ids.begin(), ids.end());
    }
    RemoveSelection(sel);
}

bool CPlayList::GetPLI_ID_Vec(unsigned long id, std::vector<unsigned long>& out, bool firstOnly,
                              bool bySong) const {
    bool found = false;
    CallMapped([&] {
        ScMutex lock(const_cast<CMutex_PLIVec*>(&i_pliVec));
        for (long i = i_pliVec.index_begin(); i < i_pliVec.index_end(); i = i_pliVec.index_inc(i)) {
            CPlayListItem* item = i_pliVec[static_cast<unsigned long>(i)];
            if (!item) continue;
            const unsigned long value = bySong ? item->GetSongID(false) : item->GetItemID();
            // With kAllItems every item matches. The results are slot indices, that is,
            // playlist-item IDs, in ascending order.
            if (id != kAllItems && value != id) continue;
            out.push_back(static_cast<unsigned long>(i));
            found = true;
            if (firstOnly) break;
        }
        return 0;
    });
    return found;
}

unsigned long CPlayList::GetPLI_ID(unsigned long id, bool bySong) const {
    std::vector<unsigned long> ids;
    // The first matching slot, or the uninitialized ID when there is none.
    return GetPLI_ID_Vec(id, ids, true, bySong) ? ids.front() : SDB_kUninitializedID;
}

void CPlayList::GetAsSelection(SDB_Selection* sel) const {
    if (!sel) return;
    CallMapped([&] {
        ScMutex lock(const_cast<CMutex_PLIVec*>(&i_pliVec));
        SDB_Selection::ScWriteableItemVec write(*sel, false);
        SDB_ItemVec& ids = write.GetItemVec();
        ids.clear();
        // Every index that index_inc steps to is added, whether or not its slot holds an item.
        for (long i = i_pliVec.index_begin(); i < i_pliVec.index_end(); i = i_pliVec.index_inc(i))
            ids.push_back(static_cast<uint64_t>(i));
        return 0;
    });
}

CPlayListItem* CPlayList::GetIndSortedItem(long index) {
    // Returns null while the list is being built or torn down, as i_deletingB is set then.
    if (i_deletingB) return nullptr;
    if (IsPreemptiveThread()) {
        CMainThread_GetIndSortedItem proc(this, index);
        proc.call(kCMT_Sync);
        return proc.i_resultP;
    }
    return i_pliVec.GetIndSortedItem(index);
}

SDB_Selection CPlayList::GetSortedList(UInt32 key, bool async) {
    // While deleting, a copy of the last sorted list is returned instead of a fresh sort.
    if (i_deletingB) return SDB_Selection(i_sortedList);
    return i_pliVec.GetSortedPLIList(key, async);
}

std::vector<CPlayListItem*> CPlayList::GetSortedList(UInt32 key) const {
    std::vector<CPlayListItem*> sorted;
    if (GetItemSlots(sorted) != 0) return {};
    sorted.erase(std::remove(sorted.begin(), sorted.end(), nullptr), sorted.end());
    // The items with a song in their songs' order (each song's values read
    // once, not at every comparison), then those without one as they were.
    std::vector<CPlayListItem*> withSong, without;
    std::vector<CMeta*> metas;
    for (CPlayListItem* item : sorted) {
        if (CSong* song = item->GetSong()) {
            withSong.push_back(item);
            metas.push_back(song->GetMeta());
        } else {
            without.push_back(item);
        }
    }
    CM_SortSpec spec;
    // An ascending sort by key alone. withSong[i] lines up with metas[i], so the ranks' order
    // indexes withSong.
    spec.Init(key, true);
    const CMetaRanks ranks(metas, spec);
    sorted.clear();
    for (uint32_t i : ranks.Order()) sorted.push_back(withSong[i]);
    sorted.insert(sorted.end(), without.begin(), without.end());
    return sorted;
}

int CPlayList::GetItemSlots(std::vector<CPlayListItem*>& out) const {
    ScMutex lock(const_cast<CMutex_PLIVec*>(&i_pliVec));
    if (int err = i_pliVec.GetError()) return err;
    // The null at position 0 keeps each item at the position of its ID. Empty slots stay as nulls,
    // and an error from the vector leaves out unchanged.
    out.assign(1, nullptr);
    for (long i = 1; i < i_pliVec.index_end(); ++i) out.push_back(i_pliVec[static_cast<unsigned long>(i)]);
    return 0;
}

long CPlayList::AdjustVisualIndex(UInt32 key, long row) const {
    if (key == CM_Key_PLI_INDEX || key == CM_Key_SORT_INDEX) return row;
    // For the library sorted by anything but an index key, the row is one less. For example, row 5
    // becomes 4.
    return i_sourceType == kSourceDB_LIBRARY ? row - 1 : row;
}

void CPlayList::DebugLogPlaylist(const char* reason) {
    Logf("%s: size: %d, %s\n", reason ? reason : "", int(size()), GetLogStr().utf8_cstr());
}

// ---------------------------------------------------------------------------
// Selections

CPlayList::ScWriteableSelection::ScWriteableSelection(CPlayList* list) : i_plP(list), i_selP(&list->i_viewSel) {
    Start();
}

void CPlayList::ScWriteableSelection::Start() {
    i_lockP = &i_plP->i_selMutex;
    i_lockP->enter();
    i_startSize = long(i_selP->size());
    // The guard counts writers. Any value other than 1 after the increment means a second writer
    // got in, which raises an assertion alert.
    if (++i_plP->i_selGuardS != 1) AssertAlert("sel.i_plP->i_selGuardS == 1", __FILE__, __LINE__);
}

void CPlayList::ScWriteableSelection::Finish() {
    // i_doneB makes a second Finish do nothing, so the lock is released and the guard decremented
    // once.
    if (i_doneB) return;
    i_doneB = true;
    if (--i_plP->i_selGuardS != 0) AssertAlert("--sel.i_plP->i_selGuardS == 0", __FILE__, __LINE__);
    i_lockP->exit();
    i_lockP = nullptr;
}

void CPlayList::DeSelectAll() {
    ScWriteableSelection write(this);
    write.GetSelection().clear();
}

// ---------------------------------------------------------------------------
// Work the library hands to the list

short CPlayList::GetRepeatSetting() const {
    // The rotations, the venue and the stores never repeat.
    if (IsOneOf(i_sourceType, {kSourceDB_ROTATION, kSourceDB_VENUE, kSourceDB_KJ_ROTATION, kSourceDB_MUSIC_STORES,
                               kSourceDB_MANUAL_ROTATION}))
        return 0;
    const CPreferences* prefs = CPreferences::Get();
    const char* kKey = "Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)";
    // The preference is read only when it is set. Otherwise the list does not repeat (0).
    return prefs && prefs->GetValue(kKey) ? short(prefs->GetAs_SInt32(kKey)) : 0;
}

void CPlayList::UpdateSortList(UInt32 key, unsigned long itemID) {
    i_pliVec.update_sort_list(key, itemID);
}


void CPlayList::AddToSources() {
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->AddToSources(i_id);
}

void CPlayList::RemoveFromSources() {
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RemoveFromSources(i_id);
}
