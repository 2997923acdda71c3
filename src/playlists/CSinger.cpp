/*
 * Keeps one singer. His own values live in a CSingerMeta and his per-song settings in
 * CSingerSongMeta objects keyed by song ID. His three lists (Tonight, Favorites, History) are
 * database playlists that appear as rows of his own singer list under the venue. i_listIDs holds
 * the database IDs of the three lists by type, while GetPlayList finds them by position among the
 * own list's rows. Meta changes come back through the CB_ callbacks, which mark him dirty, update
 * the rotation, rename his folder and refresh the interface; a ScMetaFlag on i_suppressCBB
 * silences them while values are only being loaded. His folder lies in Singers under the venue's
 * folder and is made when needed.
 */
#include "playlists/CSinger.h"

#include <charconv>
#include <cmath>
#include <string>

#include "files/FileCopy.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "library/CMainThread_UpdateItems.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "storage/SDB_KeyType.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// Packs a four-character code into 32 bits, first character in the top byte; for example,
// Key("abcd") is 0x61626364.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

constexpr UInt32 kKey_Singer = Key("SNGR");
constexpr UInt32 kKey_ID = Key("siID");
constexpr UInt32 kKey_Present = Key("PSNT");
constexpr UInt32 kKey_KJ = Key("sgKJ");
constexpr UInt32 kKey_Twirled = Key("Twrl");
constexpr UInt32 kKey_Date = Key("Date");
constexpr UInt32 kKey_TimesSung = Key("tsng");
constexpr UInt32 kKey_Password = Key("Spas");
constexpr UInt32 kKey_Tempo = Key("TMPO");
constexpr UInt32 kKey_Pitch = Key("PICH");
constexpr UInt32 kKey_Rating = Key("rtng");
constexpr UInt32 kKey_Nick = Key("nick");
constexpr UInt32 kKey_SortToTop = Key("pStt");
constexpr UInt32 kKey_Source = Key("SRCE");
// Song-settings dictionaries carry this version; from 2 on they are read as they are, and older
// ones go through SetFromOlderDict.
const char* const kSongListVersionKey = "Singer Song List Version";
constexpr int kSongListVersion = 2;

// As a singer ID it asks the database for a new ID, and as a list slot it means no list yet.
// CopyIconRef and the pitch check compare GetSinger(kNewID) with this singer.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);
// Passed as the song ID to the date and times-sung calls, it selects the singer's own values
// instead of a song's.
constexpr unsigned long kOwnValue = SDB_kUninitializedID;
constexpr int kIcon_SingerPlaying = 203;
constexpr int kIcon_SingerCurrent = 204;

// The list files of a singer's folder, in list order.
const char* const kListFiles[3] = {"Tonight.xml", "Favorites.xml", "History.xml"};
// Slot n of i_listIDs holds the list of type n; the constructor and UpdateListsParentIDs make the
// lists in this order.
const SDB_SourceType kListTypes[3] = {kSourceDB_SINGER_PL_TONIGHT, kSourceDB_SINGER_PL_FAVORITES,
                                      kSourceDB_SINGER_PL_HISTORY};

// Every failure of the folder calls passes the error filter.
int Filtered(int err) {
    if (err) FilterErr(err);
    return err;
}

// SetUniqueName stores names through MakeRecoverable, and shown names pass through Recover.
SuperString Readable(SuperString name) {
    return name.Recover();
}

class CMainThread_UpdateSongItem : public CMainThreadProc {
public:
    CMainThread_UpdateSongItem(unsigned long singerID, unsigned long songID, UInt32 key)
        : CMainThreadProc("CMainThread_UpdateSongItem"), i_singerID(singerID), i_songID(songID), i_key(key) {}
    // Posted by UpdateSongItem from a worker; the singer is looked up by ID when this runs, so a
    // singer removed meanwhile is skipped.
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        if (CSinger* singer = db ? db->GetSinger(i_singerID) : nullptr)
            singer->UpdateSongItem(i_songID, i_key);
    }

private:
    unsigned long i_singerID;
    unsigned long i_songID;
    UInt32 i_key;
};

// Refreshes a list's shadow copy; the list is looked up when the call runs.
class CMainThread_ShadowUpdate : public CMainThreadProc {
public:
    explicit CMainThread_ShadowUpdate(unsigned long listID)
        : CMainThreadProc("CMainThread_ShadowUpdate"), i_listID(listID) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        // A list that is gone by then is skipped.
        if (CPlayList* list = db ? db->GetPlayList(i_listID) : nullptr) list->Shadow_Update(false);
    }

private:
    unsigned long i_listID;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction and disposal

void CSinger::InitMeta() {
    // Three slots, each without a list until one is made or loaded.
    i_listIDs.assign(3, kNewID);
    i_metaP = new CSingerMeta(this);
}

CSinger::CSinger(CSongDatabase* db, unsigned long singerID, bool makeLists) : i_dbP(db) {
    InitMeta();
    {
        // Callbacks are suppressed while the ID and name are set, so CB_SetMetaValue_HasBeen
        // neither marks dirty nor renames a folder for a singer not yet in place.
        ScMutex mapLock(i_metaP->GetMapMutex());
        ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
        // kNewID takes a new database ID; without a database the ID stays uninitialized, and the
        // list linking below is skipped.
        if (singerID == kNewID) singerID = db ? db->NewID() : SDB_kUninitializedID;
        SetSingerID(singerID);
        SuperString name = SuperString("* ") + SSLocalize("Menu/File/New Singer");
        SetName(name);
        if (makeLists && db) {
            // A dirty database is saved before the three lists are added.
            if (db->IsDirty()) db->SaveXML(true, 0, nullptr, nullptr);
            for (short type = 0; type < 3; ++type) {
                CPlayList* list = new_CPlayLstP(db, kListTypes[type], nullptr, kNewID);
                db->AddPlayList(list, false);
                i_listIDs[size_t(type)] = list->GetID();
            }
            name = GetCFStrName();
            bool changed = false;
            // The default name is made unique among the singer folders; after an error, or when no
            // other folder has the name, the name stays as it is.
            if (Uniqify(name, &changed) == 0 && changed) SetName(name);
        }
    }
    // Makes his own list under the venue and links the three lists to it, on the main thread only.
    if (singerID != SDB_kUninitializedID) UpdateListsParentIDs();
}

// Makes no lists and links none; the callbacks stay silent while the ID and name are set.
CSinger::CSinger(CSongDatabase* db, unsigned long singerID, const SuperString& name) : i_dbP(db) {
    InitMeta();
    ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
    SetSingerID(singerID);
    SetName(name);
}

CSinger::~CSinger() {
    // Dispose deletes the song metas itself, but it returns at once for a singer without a
    // database; this loop covers that case.
    Dispose();
    for (auto& [songID, meta] : i_songMetas) delete meta;
    i_songMetas.clear();
}

void CSinger::Dispose() {
    if (!i_dbP) return;
    ScMutex lock(&i_lock);
    CSongDatabase* db = i_dbP;
    CPlayList* venue = db->GetSourceByType(kSourceDB_VENUE);
    if (venue) {
        // If his own list or any of his three lists is the selected source, the venue is selected
        // first, so the interface is not left on a list about to be deleted.
        const unsigned long selected = db->GetSelectedSource(true);
        bool mine = i_singerPlP && selected == i_singerPlP->GetID();
        for (unsigned long id : i_listIDs) mine = mine || (id != kNewID && selected == id);
        if (mine) venue->Select();
    }
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->FinishRename(false);

    // Goes History, Favorites, Tonight. Each list's row leaves his own list before the list is
    // deleted, and i_disposedB is held during the delete, so CB_CountTonight and CB_FirstSongMeta
    // see no lists.
    for (int type = 2; type >= 0; --type) {
        const unsigned long id = i_listIDs[size_t(type)];
        CPlayList* list = id == kNewID ? nullptr : db->GetPlayList(id);
        if (!list) continue;
        if (i_singerPlP)
            if (CPlayListItem* self = list->GetSelfPliP()) i_singerPlP->DeleteItem(self->GetPLI_ID());
        ScMetaFlag disposing(i_disposedB, true);
        delete_CPlayLstP(list);
    }
    // He leaves the database before his own list is deleted.
    db->RemoveSinger(this);
    delete_CPlayLstP(i_singerPlP);

    i_iconID = 0;
    for (auto& [songID, meta] : i_songMetas) delete meta;
    i_songMetas.clear();
    delete i_metaP;
    i_metaP = nullptr;
    // With i_dbP null, a second Dispose does nothing and most methods return early.
    i_dbP = nullptr;
    i_listIDs.clear();
    i_fileRef = FSRef();
    i_disposedB = true;
}

// ---------------------------------------------------------------------------
// His own values

unsigned long CSinger::GetSingerID() const {
    // Stored as an integer meta value; after Dispose the ID reads as uninitialized.
    if (!i_metaP) return SDB_kUninitializedID;
    return static_cast<unsigned long>(i_metaP->GetAsInteger(kKey_ID));
}

void CSinger::SetSingerID(unsigned long id) {
    if (i_metaP) i_metaP->SetValue(kKey_ID, long(id));
}

SuperString CSinger::GetCFStrName() const {
    return i_metaP ? i_metaP->GetAsString(kKey_Singer) : SuperString();
}

void CSinger::SetName(const SuperString& name) {
    if (i_metaP) i_metaP->SetValue(kKey_Singer, name);
}

void CSinger::SetUniqueName(const SuperString& name) {
    // The name is made recoverable and then unique among the folders; if Uniqify fails, the plain
    // name is stored instead.
    SuperString unique = name;
    unique.MakeRecoverable(kCFRecover_All);
    bool changed = false;
    if (Uniqify(unique, &changed) != 0) unique = name;
    SetName(unique);
}

SuperString CSinger::GetMetaString(UInt32 key) const {
    if (!i_metaP) return SuperString();
    SuperString text = i_metaP->GetAsString(key);
    // Only the name is recovered for display.
    return key == kKey_Singer ? Readable(text) : text;
}

bool CSinger::Get_IsKJ() const {
    // Any stored value other than kBoolValue_False counts as true, as for present and twirled;
    // without a meta the answer is false.
    return i_metaP && i_metaP->GetAsBool(kKey_KJ) != kBoolValue_False;
}

void CSinger::Set_IsKJ(bool kj) {
    if (i_metaP) i_metaP->SetValue(kKey_KJ, kj);
}

bool CSinger::GetPresent() const {
    return i_metaP && i_metaP->GetAsBool(kKey_Present) != kBoolValue_False;
}

void CSinger::SetPresent(bool present) {
    if (i_metaP) i_metaP->SetValue(kKey_Present, present);
}

bool CSinger::GetTwirled() const {
    return i_metaP && i_metaP->GetAsBool(kKey_Twirled) != kBoolValue_False;
}

void CSinger::SetTwirled(bool twirled) {
    if (i_metaP) i_metaP->SetValue(kKey_Twirled, twirled);
}

// ---------------------------------------------------------------------------
// Lists

CPlayList* CSinger::GetPlayList(short type) const {
    // Works by position among the sorted rows of his own list, not through i_listIDs; with 3 rows,
    // type 3 is logged with a max of 2 and gives null.
    if (!i_singerPlP) return nullptr;
    const long count = long(i_singerPlP->size());
    if (type < 0 || type >= count) {
        Logf("$$$ FAIL!  Attempting to get singer \u201c%s\u201d playlist index <%d>, but max is <%ld>\n",
             GetMetaString(kKey_Singer).utf8_cstr(), int(type), count - 1);
        return nullptr;
    }
    CPlayListItem* item = i_singerPlP->GetIndSortedItem(type);
    if (!item) {
        AssertAlert("pliP", __FILE__, __LINE__);
        return nullptr;
    }
    return item->GetPlayList();
}

unsigned long CSinger::GetListID(short type) const {
    // An out-of-range type gives kNewID, the no-list mark.
    return type >= 0 && size_t(type) < i_listIDs.size() ? i_listIDs[size_t(type)] : kNewID;
}

void CSinger::SetListID(short type, unsigned long id) {
    if (type >= 0 && size_t(type) < i_listIDs.size()) i_listIDs[size_t(type)] = id;
}

void CSinger::UpdateListsParentIDs() {
    AssertMainThread_PleaseCrash();
    if (!i_dbP) return;
    CSongDatabase* db = i_dbP;
    // His own list is made under the venue on first use; without a venue nothing is linked.
    if (!i_singerPlP) {
        CPlayList* venue = db->GetSourceByType(kSourceDB_VENUE);
        if (!venue) {
            AssertAlert("singers_plP", __FILE__, __LINE__);
            return;
        }
        CPlayList* own = new_CPlayLstP(db, kSourceDB_SINGER, nullptr, kNewID);
        own->SetSingerID(GetSingerID());
        own->SetParentPlaylistID(venue->GetID());
        i_singerPlP = own;
        db->AddPlayList(own, false);
    }
    for (short type = 0; type < 3; ++type) {
        unsigned long& id = i_listIDs[size_t(type)];
        CPlayList* list = id == kNewID ? nullptr : db->GetPlayList(id);
        // A list missing from the database is made again; the ID it gets replaces the slot's ID,
        // and the user is told the list is new and empty.
        if (!list) {
            list = new_CPlayLstP(db, kListTypes[type], nullptr, id);
            db->AddPlayList(list, false);
            id = list->GetID();
            list->SetDirty(true);
            PostAlert(
                SSLocalizeFilled("The singer \u201c%@\u201d somehow lost their playlist \u201c%@\u201d.  A "
                                 "new empty playlist has been created.",
                                 {GetMetaString(kKey_Singer), Readable(list->GetName())})
                    .utf8_cstr());
        }
        // Each list is tagged with his ID, parented to his own list and added to it as a playlist
        // row.
        list->SetSingerID(GetSingerID());
        list->SetParentPlaylistID(i_singerPlP->GetID());
        i_singerPlP->AddItem1(list->GetID(), SDB_kOrphanID, SDB_kPLItem_PLAYLIST, kNewID,
                              long(SDB_Index_NONE), false);
    }
    // The own list's totals are recomputed after its rows change.
    i_singerPlP->UpdateSummary();
}

void CSinger::RemovePlaylists() {
    if (!i_singerPlP) return;
    const long count = long(i_singerPlP->size());
    // Removes at most three rows, fewer when the own list has fewer; a list with no row there is
    // skipped.
    for (long n = 0; n < count && size_t(n) < i_listIDs.size(); ++n) {
        const unsigned long pliID = i_singerPlP->GetPLI_ID(i_listIDs[size_t(n)]);
        if (pliID != SDB_kUninitializedID) i_singerPlP->DeleteItem(pliID);
    }
}

unsigned long CSinger::GetIndSongID(long n) {
    // A disposed singer, or one without a database, has no songs.
    if (i_disposedB || !i_dbP) return SDB_kUninitializedID;
    // An n of -1 asks for the last song of History; any other n asks for the nth sorted row of
    // Tonight.
    CPlayList* list = GetPlayList(n == -1 ? kSingerPL_History : kSingerPL_Tonight);
    if (!list) {
        AssertAlert("plP", __FILE__, __LINE__);
        return SDB_kUninitializedID;
    }
    CPlayListItem* item = n == -1 ? list->GetLastSong() : list->GetIndSortedItem(n);
    if (!item) return SDB_kUninitializedID;
    // The lists hold only songs; a row of another kind raises an alert and gives no song.
    if (item->GetPLIType() != SDB_kPLItem_SONG) {
        AssertAlert("pliP->GetPLIType() == SDB_kPLItem_SONG", __FILE__, __LINE__);
        return SDB_kUninitializedID;
    }
    return item->GetSongID();
}

CSong* CSinger::GetIndSong(long n) {
    const unsigned long songID = GetIndSongID(n);
    return songID == SDB_kUninitializedID || !i_dbP ? nullptr : i_dbP->GetSong(songID);
}

CPlayListItem* CSinger::GetFirstMatchinPlItemFromPlaylist(unsigned long songID, SDB_SingerPlayListType type) {
    CPlayList* list = i_disposedB ? nullptr : GetPlayList(type);
    if (!list) return nullptr;
    // The first row for the song in the chosen list; no row gives null.
    const unsigned long pliID = list->GetPLI_ID(songID, false);
    return pliID == SDB_kUninitializedID ? nullptr : list->GetPLItem(pliID);
}

CPlayListItem* CSinger::GetPLItem() {
    CPlayList* venue = i_dbP ? i_dbP->GetSourceByType(kSourceDB_VENUE) : nullptr;
    if (!venue) {
        AssertAlert("plP", __FILE__, __LINE__);
        return nullptr;
    }
    // His row in the venue list, found by singer ID; a missing row raises an alert.
    const unsigned long pliID = venue->GetPLI_ID(GetSingerID());
    if (pliID == SDB_kUninitializedID) {
        AssertAlert("pli_id != SDB_kUninitializedID", __FILE__, __LINE__);
        return nullptr;
    }
    CPlayListItem* item = venue->GetPLItem(pliID);
    if (!item) AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
    return item;
}

// ---------------------------------------------------------------------------
// Saving

void CSinger::Save() {
    if (!i_dbP) return;
    // Saves the singer first, then each of his lists that exists.
    i_dbP->SaveSinger(this);
    for (short type = 0; type < 3; ++type)
        if (CPlayList* list = i_dbP->GetPlayList(GetListID(type))) list->Save(nullptr);
}

bool CSinger::IsSaving() {
    // A dirty singer counts as saving too, so callers wait for unsaved changes; each yes answer is
    // logged.
    if (i_savingB.Get() || i_dirtyB) {
        Logf("Saving Singer %s\n", GetMetaString(kKey_Singer).utf8_cstr());
        return true;
    }
    return false;
}

bool CSinger::IsSaving(bool includeLists) {
    if (IsSaving()) return true;
    // With includeLists, a list that is saving counts as well.
    if (!includeLists || !i_dbP) return false;
    for (short type = 0; type < 3; ++type)
        if (CPlayList* list = i_dbP->GetPlayList(GetListID(type)); list && list->IsSaving()) return true;
    return false;
}

void CSinger::SetDirty(bool dirty) {
    // Ignored while the application forbids dirty marks. Only setting the mark reaches the
    // database; clearing it never clears the database's mark.
    if (gApp && !gApp->CanSetDirty()) return;
    if (i_dirtyB == dirty) return;
    i_dirtyB = dirty;
    if (dirty && i_dbP) i_dbP->SetDirty(true, nullptr);
}

// ---------------------------------------------------------------------------
// A song was sung

void CSinger::SongFinished(unsigned long songID, bool count) {
    AssertMainThread_PleaseCrash();
    if (!i_dbP) return;
    // When counted, one timestamp goes to both the song's date and his own, and both times-sung
    // counters grow by one.
    if (count) {
        // Created once for both dates and released after they are set.
        CFDateRef now = CFDateCreate(CFAbsoluteTimeGetCurrent());
        SetDate(now, songID);
        SetDate(now, kOwnValue);
        CFRelease(now);
        SetTimesSung(GetTimesSung(songID) + 1, songID);
        SetTimesSung(GetTimesSung(kOwnValue) + 1, kOwnValue);
    }

    if (CPlayList* tonight = GetPlayList(kSingerPL_Tonight)) {
        CPlayListItem* head = tonight->GetIndSortedItem(0);
        if (head && head->GetPLIType() != SDB_kPLItem_SONG)
            AssertAlert("pliP->GetPLIType() == SDB_kPLItem_SONG", __FILE__, __LINE__);
        // The song is removed only when it heads Tonight; a song sung out of order stays on the
        // list.
        if (head && head->GetItemID() == songID) {
            // Taking the song off Tonight must not rebuild the rotation while
            // the song still ends.
            ScMetaFlag hold(i_dbP->i_songFinishingB, true);
            tonight->DeleteItem(head->GetPLI_ID());
        }
    } else {
        AssertAlert("plP", __FILE__, __LINE__);
    }

    CPlayList* history = GetPlayList(kSingerPL_History);
    if (!history) {
        AssertAlert("plP", __FILE__, __LINE__);
        return;
    }
    // The song is added to History once; singing it again only marks its row recent.
    const unsigned long pliID = history->GetPLI_ID(songID);
    if (pliID == SDB_kUninitializedID) {
        Log("finding singer's history");
        if (history->GetSourceType() != kSourceDB_SINGER_PL_HISTORY)
            AssertAlert("plP->i_sourceType == kSourceDB_SINGER_PL_HISTORY", __FILE__, __LINE__);
        Log("Found history, now adding");
        history->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, kNewID, long(SDB_Index_NONE), false);
    } else {
        Log("already in singer's history");
        if (CPlayListItem* item = history->GetPLItem(pliID)) item->SetRecent();
    }
}

// ---------------------------------------------------------------------------
// The sources tree

void CSinger::Select() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !i_singerPlP) return;
    // Failures of the interface are swallowed here.
    try {
        ui->SelectItem(kBW_Sources, i_singerPlP->GetID(), true);
    } catch (...) {
    }
}

void CSinger::RevealItem() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !i_singerPlP) return;
    try {
        ui->RevealItem(kBW_Sources, i_singerPlP->GetID());
    } catch (...) {
    }
}

void CSinger::GetInfo() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    SuperString password;
    // A cancelled prompt leaves the password as it was; otherwise the MD5 digest of the new text
    // is stored.
    if (!ui || !i_metaP ||
        !ui->AskText(SSLocalize("Singer"), SSLocalize("Please enter the NEW password:"), &password))
        return;
    i_metaP->SetValue(kKey_Password, password.md5());
}

int CSinger::CopyIconRef(bool active) {
    i_iconID = 0;
    // Only the active singer on turn gets an icon, one ID while playing and another while not;
    // every other singer gets 0.
    if (active && i_dbP && i_dbP->GetSinger(kNewID) == this)
        i_iconID = i_dbP->IsPlaying() ? kIcon_SingerPlaying : kIcon_SingerCurrent;
    // Otherwise the row takes the icon of its list, which the source list
    // draws itself.
    return i_iconID;
}

short CSinger::Compare(CSinger* other, UInt32 key) {
    // A missing singer or meta compares equal; otherwise the meta's ascending order for the key is
    // clamped to -1, 0 or 1.
    if (!other || !i_metaP || !other->i_metaP) return 0;
    CM_SortSpec spec;
    spec.Init(key, true);
    const int order = i_metaP->Compare(other->i_metaP, spec);
    return short(order < 0 ? -1 : (order > 0 ? 1 : 0));
}

bool CSingerLess::operator()(CSinger* a, CSinger* b) const {
    // Strictly less by name, for sorted containers.
    return a->Compare(b, kKey_Singer) == -1;
}

// ---------------------------------------------------------------------------
// Folder and files

int CSinger::Uniqify(SuperString& name, bool* changed) {
    // The name is put in folder-name form and checked against the names in Singers. Only a changed
    // result is written back, so after an error the name and *changed stay as they were.
    if (changed) *changed = false;
    FSRef parent;
    if (int err = GetSingerParentFolder(&parent)) return err;
    SuperString unique = FSMakeChildName(name);
    bool moved = false;
    if (int err = FSrUniqueName(parent, &unique, &moved)) return Filtered(err);
    if (moved) {
        name = unique;
        if (changed) *changed = true;
    }
    return 0;
}

int CSinger::GetSingerParentFolder(FSRef* out) {
    // Takes the venues folder, then a folder named for the venue, then Singers, making each one
    // that is missing; without a venue the result is kFS_FileNotFound.
    CPlayList* venue = i_dbP ? i_dbP->GetSourceByType(kSourceDB_VENUE) : nullptr;
    if (!venue) {
        AssertAlert("singers_plP", __FILE__, __LINE__);
        return kFS_FileNotFound;
    }
    FSRef venues, venueFolder;
    if (int err = i_dbP->GetVenuesFolder(&venues)) return Filtered(err);
    if (int err = FSrFindOrCreateFolder(venues, FSMakeChildName(venue->GetCFStrName()), &venueFolder, nullptr,
                                        true))
        return Filtered(err);
    return Filtered(FSrFindOrCreateFolder(venueFolder, SuperString("Singers"), out, nullptr, true));
}

int CSinger::GetFolderParts(FSRef* parent, SuperString* folderName) {
    if (int err = GetSingerParentFolder(parent)) return err;
    // An empty name gives an empty folder name, which GetSingerFolder reads as the Singers folder
    // itself.
    const SuperString name = GetCFStrName();
    *folderName = name.empty() ? SuperString() : FSMakeChildName(name);
    return 0;
}

int CSinger::GetSingerFolder(FSRef* out, bool resolveAlias, bool fromFile) {
    if (!out) return kFS_Param;
    // fromFile takes the folder that holds his loaded file, not the one his name gives.
    if (fromFile) return Filtered(FSrGetParentFolder(i_fileRef, out));
    FSRef parent;
    SuperString folderName;
    if (int err = GetFolderParts(&parent, &folderName)) return err;
    if (folderName.empty()) {
        *out = parent;
        return 0;
    }
    bool exists = false;
    FSRef folder;
    if (int err = FSrFolderExists(parent, folderName, &exists, &folder, false)) return Filtered(err);
    // A missing folder is made.
    if (!exists)
        if (int err = FSrFindOrCreateFolder(parent, folderName, &folder, nullptr, false))
            return Filtered(err);
    // The folder must sit directly in Singers; a name that leads elsewhere fails with kFS_Param.
    if (!FSrIsDirectChild(parent, folder)) return Filtered(kFS_Param);
    // Aliases are resolved only on request; IsAlias, Reveal and MoveToTrash pass false, so they
    // act on the alias itself.
    if (resolveAlias)
        if (int err = FSrResolveAlias(&folder, 0)) return Filtered(err);
    *out = folder;
    return 0;
}

int CSinger::IsAlias(bool* out) {
    FSRef folder;
    if (int err = GetSingerFolder(&folder, false, false)) return err;
    bool isFolder = false;
    return Filtered(FSIsAliasFile(folder, out, &isFolder));
}

int CSinger::Reveal() {
    FSRef folder;
    if (int err = GetSingerFolder(&folder, false, false)) return err;
    return Filtered(FSrRevealInFinder(folder, false));
}

int CSinger::MoveToTrash(bool fromFile) {
    FSRef folder, singers;
    if (int err = GetSingerFolder(&folder, false, fromFile)) return err;
    // Only a singer's own folder: never "Singers" or anything above it.
    if (int err = GetSingerParentFolder(&singers)) return err;
    if (!FSrIsDirectChild(singers, folder)) return Filtered(kFS_Param);
    return Filtered(FSrMoveToTrash(&folder));
}

double CSinger::GetDateTime() {
    FSRef folder;
    // The modification time of the folder holding his file; 0 without a file or on any error.
    if (i_fileRef.IsNull() || FSrGetParentFolder(i_fileRef, &folder) != 0) return 0;
    double modified = 0;
    if (FSrGetFileDates(folder, &modified, nullptr) != 0) return 0;
    return modified;
}

void CSinger::VerifyFileSysName(const FSRef& file) {
    FSRef folder;
    SuperString folderName;
    if (FSrGetParentFolder(file, &folder) != 0 || FSrGetName(folder, &folderName) != 0) return;
    // When the folder's name differs from the one his name would give, the folder's name is taken
    // as his, so the two agree again.
    if (!CFStringEqual(folderName.ref(), FSMakeChildName(GetCFStrName()).ref(), true)) SetName(folderName);
}

int CSinger::TrashBadCopy(CSinger* duplicate) {
    // duplicate is another CSinger. Its list files fill the gaps in this singer's folder, and its
    // own folder is trashed.
    if (!duplicate || duplicate == this) return kFS_Param;
    FSRef mine, theirs;
    const int mineErr = FSrGetParentFolder(i_fileRef, &mine);
    const int theirsErr = FSrGetParentFolder(duplicate->i_fileRef, &theirs);
    int result = mineErr;
    // For each list file this folder lacks, the duplicate's copy is moved in; when neither folder
    // has it the step is 1. result keeps the first nonzero step, or this folder's error, which
    // skips the loop.
    for (const char* name : kListFiles) {
        if (mineErr) break;
        int step = 0;
        bool here = false;
        FSrFileExists(mine, SuperString(name), &here, nullptr);
        if (!here) {
            bool there = false;
            FSRef file;
            if (!theirsErr) FSrFileExists(theirs, SuperString(name), &there, &file);
            step = there ? FSrMoveFile(mine, &file, SuperString()) : 1;
        }
        if (result == 0) result = step;
    }
    // The copy's folder goes only when it is a singer's folder of its own.
    FSRef singers;
    // Their folder is trashed only when it was found, differs from this one and lies directly in
    // Singers; a failure to trash is only logged.
    if (!theirsErr && (mineErr || !FSrEqual(mine, theirs)) && GetSingerParentFolder(&singers) == 0 &&
        FSrIsDirectChild(singers, theirs)) {
        if (int err = FSrMoveToTrash(&theirs)) LogErr("trashing a singer's stale copy", err);
    }
    // The duplicate object is deleted on every path past the argument check.
    delete duplicate;
    return result;
}

// ---------------------------------------------------------------------------
// Settings per song

CSingerSongMeta* CSinger::FindSongMeta(unsigned long songID) const {
    auto it = i_songMetas.find(songID);
    return it == i_songMetas.end() ? nullptr : it->second;
}

CMeta* CSinger::GetSongMeta(unsigned long songID, CS_SongMetaType type, bool* isDefaultOut) {
    CMeta* meta = FindSongMeta(songID);
    // A meta is made only when asked for and while the singer has his own meta. Otherwise the
    // shared null meta stands in and reads as defaults, and *isDefaultOut is true.
    if (!meta && type == kCS_SongMeta_Make && i_metaP) {
        auto* made = new CSingerSongMeta(this, songID);
        i_songMetas.emplace(songID, made);
        meta = made;
    }
    if (isDefaultOut) *isDefaultOut = !meta;
    return meta ? meta : CSingerNullSongMeta::Get();
}

float CSinger::GetTempo(unsigned long songID) {
    return float(GetSongMeta(songID, kCS_SongMeta_Defaults)->GetAsDouble(kKey_Tempo));
}

void CSinger::SetTempo(unsigned long songID, float tempo) {
    GetSongMeta(songID, kCS_SongMeta_Make)->SetValue(kKey_Tempo, double(tempo));
}

short CSinger::GetPitch(unsigned long songID) {
    return short(GetSongMeta(songID, kCS_SongMeta_Defaults)->GetAsInteger(kKey_Pitch));
}

void CSinger::SetPitch(unsigned long songID, short pitch) {
    GetSongMeta(songID, kCS_SongMeta_Make)->SetValue(kKey_Pitch, long(pitch));
}

long CSinger::GetRating(unsigned long songID) {
    return GetSongMeta(songID, kCS_SongMeta_Defaults)->GetAsInteger(kKey_Rating);
}

void CSinger::SetRating(unsigned long songID, SInt32 rating) {
    GetSongMeta(songID, kCS_SongMeta_Make)->SetValue(kKey_Rating, long(rating));
}

CFDateRef CSinger::CopyDate(unsigned long songID) {
    // kOwnValue reads his own date; a song without settings has no date.
    CMeta* meta = songID == kOwnValue ? static_cast<CMeta*>(i_metaP) : FindSongMeta(songID);
    return meta ? meta->CopyAsDate(kKey_Date) : nullptr;
}

void CSinger::SetDate(CFDateRef date, unsigned long songID) {
    // Setting a song's value makes its meta if needed.
    CMeta* meta = songID == kOwnValue ? static_cast<CMeta*>(i_metaP) : GetSongMeta(songID, kCS_SongMeta_Make);
    if (meta) meta->SetValue(kKey_Date, date);
}

unsigned long CSinger::GetTimesSung(unsigned long songID) {
    CMeta* meta = songID == kOwnValue ? static_cast<CMeta*>(i_metaP) : FindSongMeta(songID);
    return meta ? static_cast<unsigned long>(meta->GetAsInteger(kKey_TimesSung)) : 0;
}

void CSinger::SetTimesSung(unsigned long count, unsigned long songID) {
    CMeta* meta = songID == kOwnValue ? static_cast<CMeta*>(i_metaP) : GetSongMeta(songID, kCS_SongMeta_Make);
    if (meta) meta->SetValue(kKey_TimesSung, long(count));
}

void CSinger::SetPitchTempo_BasedOnSong_IfNotSet(CSong* song) {
    // Only a song he has no settings for yet takes its tempo and pitch from the song; existing
    // settings are kept.
    if (!song || !song->GetMeta() || !i_metaP || FindSongMeta(song->GetSongID())) return;
    CMeta* meta = GetSongMeta(song->GetSongID(), kCS_SongMeta_Make);
    meta->SetValue(kKey_Tempo, song->GetMeta()->GetAsDouble(kKey_Tempo));
    meta->SetValue(kKey_Pitch, song->GetMeta()->GetAsInteger(kKey_Pitch));
}

float CSinger::OffsetToTempo(float offset) {
    // Turns a percent offset into a factor: 5 gives 1.05 and -20 gives 0.8.
    return offset * 0.01f + 1.0f;
}

float CSinger::TempoToOffset(float factor) {
    // Turns a factor back into a percent offset, cut toward zero at the third decimal: 1.5 gives
    // 50 and 0.75 gives -25.
    const float thousandths = (factor - 1.0f) * 100.0f * 1000.0f;
    return float(long(thousandths)) / 1000.0f;
}

CFMutableDictionaryRef CSinger::CopyAsDict() {
    // The caller owns the returned dictionary.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    for (auto& [songID, meta] : i_songMetas) {
        CFMutableDictionaryRef settings = meta->CopyAllKeys_AsDict(false);
        // Only songs with some setting are written, keyed by their ID in decimal.
        if (settings && CFDictionaryGetCount(settings) > 0) {
            const SuperString key(std::to_string(songID).c_str());
            CFDictionarySetValue(dict, key.ref(), settings);
        }
        if (settings) CFRelease(settings);
        // The graphics idle once per song when this runs on the main thread.
        IdleGraphics_IfMain("singer's song info");
    }
    CFNumberRef version = CFNumberCreateWithSInt32(kSongListVersion);
    CFDictionarySetValue(dict, SuperString(kSongListVersionKey).ref(), version);
    CFRelease(version);
    return dict;
}

unsigned long CSinger::SongIDFromKey(CFStringRef key) {
    if (!key) return 0;
    const std::string text = SuperString(key).utf8_cstr();
    unsigned long id = 0;
    const char* end = text.data() + text.size();
    // The whole key must be a decimal number: "123" gives 123, while "12a", an empty key, one too
    // large and the version key all give 0, which SetFromDict skips.
    auto [at, err] = std::from_chars(text.data(), end, id);
    return err == std::errc() && at == end ? id : 0;
}

namespace {

// A number's value; false for another kind and for a value no setting can
// hold (the file is outside input).
bool NumberOf(CFTypeRef value, double* out) {
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return false;
    *out = CFNumberToDouble(static_cast<CFNumberRef>(value));
    // The size limit of 2^31 keeps the following conversion to long in range; 3e9, for example, is
    // refused.
    return std::isfinite(*out) && std::fabs(*out) < 2147483648.0;
}

// The older form: the library files' key names, the tempo as an offset.
void SetFromOlderDict(CMeta* meta, CFDictionaryRef settings) {
    const CFIndex count = CFDictionaryGetCount(settings);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(settings, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
        // Keys name the setting by its library type; non-string keys and values of the wrong kind
        // are skipped.
        if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
        const SDB_KeyType type = KeyType_String_to_SDB(static_cast<CFStringRef>(keys[i]));
        double number = 0;
        switch (type) {
        case kSDB_Key_Bio:
            if (values[i] && CFGetTypeID(values[i]) == CFStringGetTypeID())
                meta->SetValue(KeyType_SDB_to_CM(type), static_cast<CFStringRef>(values[i]));
            break;
        case kSDB_Key_Date:
            if (values[i] && CFGetTypeID(values[i]) == CFDateGetTypeID())
                meta->SetValue(KeyType_SDB_to_CM(type), static_cast<CFDateRef>(values[i]));
            break;
        case kSDB_Key_Pitch:
        case kSDB_Key_Label:
        case kSDB_Key_Rating:
        case kSDB_Key_TimesSung:
            if (NumberOf(values[i], &number)) meta->SetValue(KeyType_SDB_to_CM(type), long(number));
            break;
        // Older files store the tempo as a percent offset, which is turned into a factor here.
        case kSDB_Key_Tempo:
            if (NumberOf(values[i], &number))
                meta->SetValue(KeyType_SDB_to_CM(type), double(CSinger::OffsetToTempo(float(number))));
            break;
        default:
            break;
        }
    }
}

} // namespace

void CSinger::SetSongSettingsFromDict(CMeta* meta, CFDictionaryRef settings, long version) {
    if (!meta || !settings) return;
    // version is -1 when the dictionary has no version entry, so such a dictionary is read in the
    // older form.
    if (version >= kSongListVersion)
        meta->SetFromDict(settings, false);
    else
        SetFromOlderDict(meta, settings);
}

void CSinger::SetFromDict(CFDictionaryRef dict) {
    if (!dict || !i_dbP) return;
    const long version = Dict_Get_Long(dict, kSongListVersionKey, -1);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
        // Only dictionary values are song settings, so the version entry is skipped here.
        if (!values[i] || CFGetTypeID(values[i]) != CFDictionaryGetTypeID()) continue;
        const unsigned long songID = SongIDFromKey(static_cast<CFStringRef>(keys[i]));
        // Settings for id 0 or for songs not in the library are dropped.
        if (songID == 0 || !i_dbP->GetSong_NoIdle(songID)) continue;
        CMeta* meta = GetSongMeta(songID, kCS_SongMeta_Make);
        // Read, not changed: no reactions.
        ScMetaFlag quiet(meta->i_suppressCBB, true);
        SetSongSettingsFromDict(meta, static_cast<CFDictionaryRef>(values[i]), version);
    }
}

void CSinger::UpdateSongItem(unsigned long songID, UInt32 key) {
    if (!i_dbP) return;
    // From a worker the update is posted to the main thread, where the singer is looked up again
    // by his ID.
    if (IsPreemptiveThread()) {
        (new CMainThread_UpdateSongItem(GetSingerID(), songID, key))->call(kCMT_Post);
        return;
    }
    i_dbP->UpdateSongItem(songID, key);
}

// ---------------------------------------------------------------------------
// Reactions to changed values

void CSinger::CB_SetMetaValue_HasBeen(UInt32 key, CData*) {
    // Nothing reacts while songs are being added to the library. Any other change marks him dirty,
    // and keys not listed below stop right after that.
    if (i_addingToLibB || !i_dbP || i_dbP->IsAddingToLibrary()) return;
    SetDirty(true);
    CSongDatabase* db = i_dbP;
    ILibraryUi* ui = CSongDatabase::GetUi();
    switch (key) {
    case kKey_Present:
        // Present puts him into the rotation, and absent takes him out.
        if (GetPresent())
            db->AddSingerToRotation(GetSingerID());
        else
            db->RemoveSingerFromRotation(GetSingerID());
        break;
    case kKey_Nick:
    case kKey_SortToTop:
    case kKey_KJ:
        break;
    case kKey_Singer:
        RenameFolder();
        if (ui) ui->AddChangedProperty(kBW_Tracks, kKey_Nick);
        break;
    default:
        return;
    }
    // The refreshes below are skipped at shutdown.
    if (gApp && gApp->IsShutdown()) return;

    CPlayList* venue = db->GetSourceByType(kSourceDB_VENUE);
    if (!venue) {
        AssertAlert("singerListP", __FILE__, __LINE__);
        return;
    }
    // The venue re-sorts his row by the changed key.
    venue->UpdateSortList(key, GetSingerID());
    CPreferences* prefs = CPreferences::Get();
    // His row in the sources is redrawn only while the singers are twirled open there.
    if (prefs && prefs->IsSingersTwirled() && ui && ui->HasDataBrowser(kBW_Sources) && i_singerPlP) {
        try {
            ui->AddChangedProperty(kBW_Sources, kKey_Source);
            ui->ItemChanged(kBW_Sources, venue->GetID(), i_singerPlP->GetID(), 13);
        } catch (...) {
        }
    }
    if (db->GetSelectedPlayList(false) == venue) {
        SDB_Selection rows(venue);
        venue->GetAsSelection(&rows);
        new CMainThread_UpdateItems(rows, key);
    }
    // A rename that is not quiet reveals his own list and clears its sort-to-top mark.
    if (key == kKey_Singer && !i_quietB && i_singerPlP) {
        CSongDatabase::MT_RevealSource(i_singerPlP->GetID());
        i_singerPlP->SetSortToTop(false);
    }
    // The venue's shadow copy is refreshed later on the main thread, except during start-up.
    if (!gApp || !gApp->IsStartup()) (new CMainThread_ShadowUpdate(venue->GetID()))->call(kCMT_Post);
}

void CSinger::RenameFolder() {
    // An error left from finding the folder (i_folderErr) goes straight to the report.
    int err = i_metaP->i_folderErr;
    if (!err) {
        FSRef& folder = i_metaP->i_folderRef;
        // Without a folder or a name there is nothing to rename.
        if ((gApp && gApp->IsInitializing()) || folder.IsNull() || GetCFStrName().empty()) return;
        const SuperString name = FSMakeChildName(GetCFStrName());
        SuperString current;
        FSRef singers;
        err = GetSingerParentFolder(&singers);
        // Only a singer's own folder is renamed, never one above "Singers".
        if (!err && !FSrIsDirectChild(singers, folder)) err = kFS_Param;
        // A folder that already has the name is left alone.
        if (!err && FSrGetName(folder, &current) == 0 && CFStringEqual(current.ref(), name.ref(), true))
            return;
        if (!err) err = Filtered(FSrRename(&folder, name));
        if (err) {
            // His name must keep naming his folder: another singer's (the
            // name was taken) would be written over.
            ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
            i_metaP->SetValue(kKey_Singer, i_nameBefore);
        }
    }
    if (err) ReportErr(SSLocalize("Error renaming Singer in the Finder"), err);
}

void CSinger::CB_SongMetaValue_HasBeen(unsigned long songID, UInt32 key, CData* value) {
    if (i_addingToLibB || !i_dbP || i_dbP->IsAddingToLibrary()) return;
    if (CSong* song = i_dbP->GetSong_NoIdle(songID)) {
        if (key == kKey_Pitch) {
            short pitch = 0;
            // A missing value means pitch 0; a value of another kind raises an alert and also
            // gives 0.
            if (value) {
                auto* number = dynamic_cast<CData_Integer*>(value);
                if (number)
                    pitch = short(number->Get());
                else
                    AssertAlert("intP", __FILE__, __LINE__);
            }
            // Only the singer on turn hears his key on the playing song.
            if (song->i_audioPlayerP && i_dbP->GetSinger(kNewID) == this && song == i_dbP->GetCurSong())
                song->PitchChanged(pitch);
        } else if (key == kKey_Tempo) {
            auto* number = dynamic_cast<CData_Float*>(value);
            // A tempo value that is not a float resets the song to factor 1.
            song->TempoChanged(number ? float(number->Get()) : 1.0f);
        }
    }
    // Every settings change refreshes the song's row and marks him dirty, even for a song not in
    // the library.
    UpdateSongItem(songID, key);
    SetDirty(true);
}

bool CSinger::CB_MayMarkAbsent() {
    // Marking absent is allowed unless he is the current item of the KJ rotation while that
    // rotation is the current list and a song is current. In that case the user is asked, and only
    // the first button, Remove, allows it.
    if (!i_dbP) return true;
    CPlayList* kj = i_dbP->GetSourceByType(kSourceDB_KJ_ROTATION);
    if (!kj) {
        AssertAlert("kj_plP", __FILE__, __LINE__);
        return true;
    }
    CPlayListItem* current = kj->GetCurPliP();
    if (!current || current->GetPLIType() != SDB_kPLItem_SINGER || current->GetItemID() != GetSingerID() ||
        i_dbP->i_curPlayListP != kj || !i_dbP->GetCurSong())
        return true;
    const SuperString message = SSLocalizeWithDefaultValue(
        "delete_singing_singer", nullptr, nullptr,
        "Did you really mean to remove the person who is currently singing?  Note: "
        "this will interrupt the current song!",
        "warning");
    const std::vector<Quick3ButtonRec> buttons = {
        {SSLocalize("Remove"), 'D', kQuick3_Default},
        {GetLocalized_Cancel(), 'C', kQuick3_Cancel},
    };
    return Quick3Button(SSLocalize("Remove Current Singer?"), message, buttons) == 0;
}

int CSinger::CB_FindFolder(FSRef* out) {
    *out = FSRef();
    // The name before the change, which RenameFolder puts back when the rename fails.
    i_nameBefore = GetCFStrName();
    // A folder not made yet is made under the new name when it is needed.
    FSRef parent;
    SuperString folderName;
    if (int err = GetFolderParts(&parent, &folderName)) return err;
    bool exists = false;
    FSRef folder;
    // Without a name there is nothing to find, and out stays null.
    if (folderName.empty()) return 0;
    if (int err = FSrFolderExists(parent, folderName, &exists, &folder, false)) return Filtered(err);
    if (exists) *out = folder;
    return 0;
}

CMeta* CSinger::CB_FirstSongMeta() {
    // The meta of the first song on Tonight; null while disposing, without his own list, or when
    // that list is empty.
    CPlayList* tonight =
        i_disposedB || !i_singerPlP || i_singerPlP->size() == 0 ? nullptr : GetPlayList(kSingerPL_Tonight);
    CPlayListItem* first = tonight ? tonight->GetIndSortedItem(0) : nullptr;
    CSong* song = first ? first->GetSong(false) : nullptr;
    return song ? song->GetMeta() : nullptr;
}

long CSinger::CB_CountTonight() {
    // The number of rows on Tonight, or 0 under the same conditions.
    CPlayList* tonight =
        i_disposedB || !i_singerPlP || i_singerPlP->size() == 0 ? nullptr : GetPlayList(kSingerPL_Tonight);
    return tonight ? long(tonight->size()) : 0;
}
