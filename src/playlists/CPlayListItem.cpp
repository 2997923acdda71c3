/*
 * CPlayListItem is one entry of a playlist, which may be a song, a singer or a nested playlist,
 * picked by i_type and i_itemID. Its song, singer and playlist are looked up through i_dbP when
 * asked for. Per-item settings are kept in a meta object that is made on first use and shared
 * between threads through an atomic pointer. The item also builds display, log and clipboard
 * texts, reads pasted rows back into its meta and adds its song to the owner's summary. Each
 * constructed item is counted until it is destroyed, so items still alive can be reported as
 * leaks.
 */
#include "playlists/CPlayListItem.h"

#include <cmath>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CLiveCount.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Packs four characters big-endian, first character in the top byte, so Key("ABCD") is 0x41424344;
// KeyString and ExpandTemplate rely on this same order.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// Field keys read and written in the item's meta by the getters and setters below; kKey_Singer and
// kKey_Nick are also the placeholders GetString fills from the singer.
constexpr UInt32 kKey_Tempo = Key("TMPO");
constexpr UInt32 kKey_Pitch = Key("PICH");
constexpr UInt32 kKey_Vocal = Key("vChn");
constexpr UInt32 kKey_Rating = Key("rtng");
constexpr UInt32 kKey_Singer = Key("SNGR");
constexpr UInt32 kKey_Nick = Key("nick");

// Created with the program, as every item counts itself in it.
CLiveCount& LiveItems() {
    static CLiveCount s_count;
    return s_count;
}

// True when no app object exists yet or it has left startup; SetIndex_Sort1 and SetSongSingerID
// write nothing beyond their own field until then.
bool StartupDone() {
    return !gApp || !gApp->IsStartup();
}

// "[" + the key's four characters + "]".
SuperString KeyString(UInt32 key) {
    // Seven chars including the terminating zero, e.g. Key("nick") gives "[nick]"; a zero byte
    // inside the key would cut the text short.
    char text[7] = {'[', char(key >> 24), char(key >> 16), char(key >> 8), char(key), ']', 0};
    return SuperString(text);
}

// Replaces each "[xxxx]" placeholder of the text by the value that lookup
// gives its key. One pass from left to right: a value is never searched for
// placeholders itself, so a name that holds one cannot make it loop.
template <class Lookup>
SuperString ExpandTemplate(const SuperString& text, Lookup lookup) {
    const std::string s = text.utf8_cstr();
    std::string out;
    size_t from = 0;
    for (size_t at = s.find('['); at != std::string::npos; at = s.find('[', from)) {
        // A placeholder needs exactly four characters then ']' at at+5; otherwise the text up to
        // and including '[' is copied and the search resumes just after it, so "[ab]" or a
        // trailing "[" stay literal. E.g. "a[nick]b" copies "a", appends the value for "nick",
        // sets from to 7 and later appends "b".
        if (at + 5 >= s.size() || s[at + 5] != ']') {
            out.append(s, from, at + 1 - from);
            from = at + 1;
            continue;
        }
        // Built the same way as Key so lookup receives the same numbers the constants hold.
        const UInt32 key = (UInt32(UInt8(s[at + 1])) << 24) | (UInt32(UInt8(s[at + 2])) << 16) |
                           (UInt32(UInt8(s[at + 3])) << 8) | UInt32(UInt8(s[at + 4]));
        out.append(s, from, at - from);
        out.append(lookup(key).utf8_cstr());
        from = at + 6;
    }
    out.append(s, from, std::string::npos);
    return FromUTF8(out);
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

CPlayListItem::CPlayListItem(CSongDatabase* db, unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                             unsigned long songID)
    : i_metaP(nullptr) {
    // The pliID argument is only checked, never stored: i_pliID stays uninitialized until
    // SetPLI_ID.
    SS_ASSERT(pliID == SDB_kOrphanID);
    // clear() resets every field to its sentinel, so it must run before the assignments that
    // follow.
    clear();
    i_dbP = db;
    i_type = type;
    i_itemID = itemID;
    i_songID = songID;
    LiveItems().Inc();
}

CPlayListItem::~CPlayListItem() {
    // Items may only be destroyed on the main thread.
    AssertMainThread_PleaseCrash();
    // The meta pointer is taken before clear() nulls i_metaP; otherwise it could not be deleted.
    CMeta_PLItem* meta = i_metaP.load(std::memory_order_acquire);
    clear();
    delete meta;
    LiveItems().Dec();
}

// Several threads may race here: only the first compare_exchange installs its meta, and on failure
// found receives the winner's pointer.
CMeta_PLItem* CPlayListItem::MakeMeta() const {
    auto* made = new CMeta_PLItem(const_cast<CPlayListItem*>(this));
    CMeta_PLItem* found = nullptr;
    if (i_metaP.compare_exchange_strong(found, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    // Another thread's came first.
    delete made;
    return found;
}

void CPlayListItem::clear() {
    i_pliID = SDB_kUninitializedID;
    i_sortIndex = -2;
    i_preSortIndex = -2;
    i_myPlP = nullptr;
    i_metaP = nullptr;
    i_dbP = nullptr;
    i_itemID = SDB_kUninitializedID;
    i_songID = SDB_kUninitializedID;
    i_songSingerID = SDB_kUninitializedID;
    i_type = SDB_kPLItem_NONE;
    i_storeB = false;
    i_albumMenuIndex = 0;
}

long CPlayListItem::LiveCount() {
    return LiveItems().Get();
}

void CPlayListItem::ReportNumPliLeaks() {
    LiveItems().Report("PLI Leaks: %ld\n");
}

CPlayListItem* new_CPLItemP(CSongDatabase* db, unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                            unsigned long songID) {
    return new CPlayListItem(db, itemID, pliID, type, songID);
}

// Nulls the caller's pointer so it cannot be used after the delete.
void DeletePliP(CPlayListItem*& item) {
    delete item;
    item = nullptr;
}

// ---------------------------------------------------------------------------
// Identity

void CPlayListItem::SetPLI_ID(unsigned long pliID) {
    // A zero ID raises an alert but is still stored.
    if (pliID == 0) AssertAlert("pli_ID", __FILE__, __LINE__);
    i_pliID = pliID;
}

void CPlayListItem::SetPLIType(SDB_kPLItem_Type type) {
    if (i_type != type) i_type = type;
}

// With raw the stored song ID is returned unchanged. Otherwise a song item's own item ID is its
// song, a singer item uses i_songID, and a playlist item uses the first sorted item of its list,
// recursively, returned only if the database holds that song.
unsigned long CPlayListItem::GetSongID(bool raw) const {
    if (raw) return i_songID;
    switch (i_type) {
    case SDB_kPLItem_SONG:
        return i_itemID;
    case SDB_kPLItem_SINGER:
        return i_songID;
    case SDB_kPLItem_PLAYLIST: {
        CPlayList* list = GetPlayList();
        CPlayListItem* first = list ? list->GetIndSortedItem(0) : nullptr;
        const unsigned long songID = first ? first->GetSongID(false) : SDB_kUninitializedID;
        CSong* song = songID != SDB_kUninitializedID && i_dbP ? i_dbP->GetSong_NoIdle(songID) : nullptr;
        return song ? song->GetSongID() : SDB_kUninitializedID;
    }
    default:
        return SDB_kUninitializedID;
    }
}

void CPlayListItem::SetIndex_Sort1(long index) {
    // exchange stores the new index and returns the old one; an unchanged index writes nothing.
    // During startup or shutdown the field still changes but the SQL row is left alone, and it is
    // only updated when it already exists.
    if (i_sortIndex.exchange(index) == index) return;
    if (!StartupDone() || (gApp && gApp->IsShutdown())) return;
    if (SVDatabase* sql = SVDatabase::Get())
        if (sql->PlaylistItemExists(this)) sql->PlaylistUpdateItem(this);
}

// ---------------------------------------------------------------------------
// Relations

CPlayList* CPlayListItem::GetOwningPlaylist(bool allowNull) const {
    if (!i_myPlP && !allowNull) AssertAlert("i_myPlP", __FILE__, __LINE__);
    return i_myPlP;
}

void CPlayListItem::SetOwningPlaylist(CPlayList* list) {
    // When detaching the owner's current item, the owner's current pointer is cleared first so it
    // never refers to an item outside it.
    if (!list && i_myPlP && i_myPlP->GetCurPliP() == this) i_myPlP->SetCurPliP(nullptr);
    i_myPlP = list;
}

CSong* CPlayListItem::GetSong(bool idle) const {
    const unsigned long songID = GetSongID(false);
    if (!i_dbP || songID == SDB_kUninitializedID) return nullptr;
    return idle ? i_dbP->GetSong(songID) : i_dbP->GetSong_NoIdle(songID);
}

CSinger* CPlayListItem::GetSinger() const {
    if (!i_dbP) return nullptr;
    if (i_type == SDB_kPLItem_SINGER) return i_dbP->GetSinger(i_itemID);
    // A song item has a singer only after SetSongSingerID stored a real ID.
    if (i_type == SDB_kPLItem_SONG && i_songSingerID != SDB_kUninitializedID) return i_dbP->GetSinger(i_songSingerID);
    return nullptr;
}

// Falls back to the owning playlist's singer; allowNoOwner keeps a missing owner from alerting.
CSinger* CPlayListItem::GetPlSinger(bool allowNoOwner) {
    if (CSinger* singer = GetSinger()) return singer;
    CPlayList* owner = GetOwningPlaylist(allowNoOwner);
    return owner ? owner->GetSinger() : nullptr;
}

CPlayList* CPlayListItem::GetPlayList() const {
    if (i_type == SDB_kPLItem_SINGER) {
        CSinger* singer = GetSinger();
        if (!singer) {
            AssertAlert("singerP", __FILE__, __LINE__);
            return nullptr;
        }
        return singer->GetPlayList();
    }
    if (i_type == SDB_kPLItem_PLAYLIST) return i_dbP ? i_dbP->GetPlayList(i_itemID) : nullptr;
    return nullptr;
}

bool CPlayListItem::IsSelected() const {
    // Selections hold PLI IDs, so an item counts as selected only while its owner's selection
    // contains i_pliID.
    return i_myPlP && i_myPlP->GetSelection().IndexOf(i_pliID) != SDB_Index_NONE;
}

bool CPlayListItem::IsTarget() const {
    if (i_type != SDB_kPLItem_SINGER) return false;
    CSinger* singer = GetSinger();
    if (!singer) {
        AssertAlert("singerP", __FILE__, __LINE__);
        return false;
    }
    // Only the singer's playlist at index 0 decides whether this item is a target.
    CPlayList* tonight = singer->GetPlayList(0);
    if (!tonight) {
        AssertAlert("plP", __FILE__, __LINE__);
        return false;
    }
    return tonight->IsTarget();
}

long CPlayListItem::Compare(CPlayListItem* other, CM_SortSpec* spec) {
    // A null other compares equal; with no spec the owner's sort spec is used.
    if (!other) return 0;
    if (!spec) {
        CPlayList* owner = GetOwningPlaylist(false);
        if (!owner) return 0;
        spec = &owner->GetSortSpec();
    }
    // The place keys are the items' own, compared as their metas would
    // compare them without making one (a load places 100,000 items).
    spec->SetKeyIndex(0);
    const UInt32 key = spec->GetCurKey();
    if (key == CM_Key_SORT_INDEX || key == CM_Key_PLI_INDEX) {
        IdleGraphics_IfMain("p_Compare");
        // PLI IDs are cast to long before subtracting, so IDs 3 and 5 give -2 rather than an
        // unsigned wraparound.
        return key == CM_Key_SORT_INDEX ? CMeta::ValidateCompare(GetIndex_Sort1() - other->GetIndex_Sort1())
                                        : CMeta::ValidateCompare(long(GetPLI_ID()) - long(other->GetPLI_ID()));
    }
    // Any other key compares the metas, creating both if needed.
    return GetMeta()->Compare(other->GetMeta(), *spec);
}

void CPlayListItem::SetRecent() {
    if (CPlayList* owner = GetOwningPlaylist(false)) owner->GetItemVec().set_recent(this);
}

bool CPlayListItem::Swap(CPlayListItem* other) {
    // Only the item and song IDs move; pliID, type, sort index and owner stay with each object.
    std::swap(i_itemID, other->i_itemID);
    std::swap(i_songID, other->i_songID);
    return true;
}

// ---------------------------------------------------------------------------
// Per-item settings

float CPlayListItem::GetTempo() {
    // Each setting lives in the meta, so any get or set creates it.
    return float(GetMeta()->GetAsDouble(kKey_Tempo));
}

void CPlayListItem::SetTempo(float tempo) {
    GetMeta()->SetValue(kKey_Tempo, double(tempo));
}

short CPlayListItem::GetPitch() {
    return short(GetMeta()->GetAsInteger(kKey_Pitch));
}

void CPlayListItem::SetPitch(short pitch) {
    GetMeta()->SetValue(kKey_Pitch, long(pitch));
}

BW_Ratings_Type CPlayListItem::GetRating() {
    return BW_Ratings_Type(GetMeta()->GetAsInteger(kKey_Rating));
}

void CPlayListItem::SetRating(BW_Ratings_Type rating) {
    GetMeta()->SetValue(kKey_Rating, long(rating));
}

KT_SuppressTrackType CPlayListItem::GetVocalTrack() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    SInt32 cell = 0;
    // While the owning playlist is selected and the UI holds a value for this item's cell, that
    // value wins over the stored one.
    if (ui && i_myPlP && i_myPlP->IsSelected() && ui->GetCellValue(kBW_Tracks, i_itemID, kKey_Vocal, &cell))
        return KT_SuppressTrackType(cell);
    return KT_SuppressTrackType(GetMeta()->GetAsInteger(kKey_Vocal));
}

void CPlayListItem::SetVocalTrack(KT_SuppressTrackType track) {
    GetMeta()->SetValue(kKey_Vocal, long(track));
}

// ---------------------------------------------------------------------------
// The singer of a song item

void CPlayListItem::SetSongSingerID(unsigned long singerID) {
    // The ID is always stored; the UI, database and owner are only told after startup, for an item
    // whose song resolves, that has a PLI ID and an owner.
    i_songSingerID = singerID;
    if (!StartupDone() || !GetSong(false) || i_pliID == SDB_kUninitializedID) return;
    CPlayList* owner = GetOwningPlaylist(true);
    if (!owner) return;
    if (ILibraryUi* ui = CSongDatabase::GetUi())
        for (UInt32 key : {kKey_Pitch, kKey_Tempo, kKey_Singer}) ui->AddChangedProperty(kBW_Tracks, key);
    if (i_dbP) {
        // A one-item selection so the database updates only this row's singer field.
        SDB_Selection just(owner);
        just.Insert(i_pliID);
        i_dbP->UpdateItems(just, kKey_Singer);
    }
    owner->SetDirty(true);

    const SDB_SourceType type = owner->GetSourceType();
    // In those two source types, choosing a real singer marks them present unless the preference,
    // which defaults to true, is off.
    if ((type == kSourceDB_SINGER_PL_TONIGHT || type == kSourceDB_MANUAL_ROTATION) &&
        singerID != SDB_kUninitializedID) {
        CPreferences* prefs = CPreferences::Get();
        if (prefs && prefs->GetAs_Bool("Automatically mark singer as here when editing 'Tonight'", true))
            if (CSinger* singer = i_dbP ? i_dbP->GetSinger(singerID) : nullptr) singer->SetPresent(true);
    }
}

// ---------------------------------------------------------------------------
// Texts

SuperString CPlayListItem::GetString() {
    CPreferences* prefs = CPreferences::Get();
    // Without preferences the template is just "[name]".
    SuperString text = prefs ? prefs->GetAs_String("Messenger Rotation Template") : SuperString("[name]");
    CSinger* singer = GetPlSinger(true);
    // Singer and nick come from the singer's meta, not the item's, and become empty when there is
    // no singer.
    for (UInt32 key : {kKey_Singer, kKey_Nick}) {
        const SuperString placeholder = KeyString(key);
        if (std::string(text.utf8_cstr()).find(placeholder.utf8_cstr()) == std::string::npos) continue;
        text.Replace(placeholder, singer ? singer->GetMetaString(key) : SuperString(), true);
    }
    // A leading ':' is dropped before trimming.
    if (text.StartsWith(SuperString(":"))) text.pop_front(1);
    text.trim();
    // The other placeholders come from the item's record.
    return ExpandTemplate(text, [this](UInt32 key) {
        SuperString value = GetMeta()->GetAsString(key);
        return value.Recover();
    });
}

// Builds e.g. "Singer: <name> (display text)"; an item of another type gives only "> (" plus the
// display text and ")".
SuperString CPlayListItem::GetLogString() {
    SuperString text;
    switch (i_type) {
    case SDB_kPLItem_SONG:
        text = SuperString("Song: <");
        // Song items are looked up by item ID, not through GetSongID.
        if (CSong* song = i_dbP ? i_dbP->GetSong_NoIdle(i_itemID) : nullptr) text.append(song->GetLogStr());
        break;
    case SDB_kPLItem_SINGER:
        text = SuperString("Singer: <");
        if (CSinger* singer = GetSinger()) {
            SuperString name = singer->GetName();
            text.append(name.Recover());
        }
        break;
    case SDB_kPLItem_PLAYLIST:
        text = SuperString("Playlist: <");
        if (CPlayList* list = GetPlayList())
            text.append(list->GetLogStr());
        else
            AssertAlert("plP", __FILE__, __LINE__);
        break;
    default:
        break;
    }
    text.append_cstr("> (");
    text.append(GetString());
    text.append_cstr(")");
    return text;
}

// Column copies use the owner's columns in order, while song and singer copies use fixed key
// lists; any other type yields no keys.
std::vector<UInt32> CPlayListItem::CopyKeys(CopyTextType type) const {
    switch (type) {
    case kCopyText_ColumnsTab:
    case kCopyText_ColumnsComma: {
        CPlayList* owner = GetOwningPlaylist(false);
        return owner ? owner->GetColumns() : std::vector<UInt32>();
    }
    case kCopyText_Songs:
        return {Key("name"), Key("arts"), Key("albm"), Key("piIx"), Key("drtn"), Key("DAdd"), kKey_Rating};
    case kCopyText_Singers:
        return {kKey_Singer, kKey_Nick, Key("Spas")};
    }
    return {};
}

// Index keys are printed from the item's own numbers, mapped through the owner's AdjustVisualIndex
// when there is one. Other keys copy the meta's value, which is released once read. Every field,
// even an empty or missing one, is followed by its separator.
void CPlayListItem::AppendField(std::vector<unsigned char>& buffer, UInt32 key, bool comma) {
    std::string field;
    if (key == Key("stIx") || key == Key("piIx")) {
        const long value = key == Key("stIx") ? GetIndex_Sort1() : long(i_pliID);
        CPlayList* owner = GetOwningPlaylist(true);
        field = std::to_string(owner ? owner->AdjustVisualIndex(key, value) : value);
    } else if (CData* value = GetMeta()->CopyData(key, CMeta::kRead_IfCalc)) {
        SuperString text = value->GetCachedStr();
        const CData::ValType kind = value->GetTraits()->GetType();
        value->Release();
        text.Recover();
        text.Smarten();
        field = text.utf8_cstr();
        if (comma) {
            // In comma mode only string and file values are quoted; numbers and dates stay bare.
            if (kind == CData::ValType_STRING || kind == CData::ValType_FILE) field = "\"" + field + "\"";
        } else {
            // A tab or a line break inside a field would split the row.
            for (char& c : field)
                if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        }
    }
    buffer.insert(buffer.end(), field.begin(), field.end());
    buffer.push_back(comma ? ',' : '\t');
}

void CPlayListItem::AppendInfoText(std::vector<unsigned char>& buffer, CopyTextType type) {
    // Only ColumnsTab uses tabs; song and singer copies are comma-separated too.
    const bool comma = type != kCopyText_ColumnsTab;
    const size_t start = buffer.size();
    // On an error the fields already appended stay in the buffer; the user hears a beep and the
    // error is logged.
    const int err = CallMapped([&] {
        for (UInt32 key : CopyKeys(type)) AppendField(buffer, key, comma);
        return 0;
    });
    if (err) {
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->Beep();
        LogErr("copying song text to clipboard", err);
    }
    // The last separator becomes the line's end.
    if (buffer.size() > start) buffer.back() = '\n';
}

// The tab-separated line is split across the owner's columns in order, and missing trailing fields
// become empty. Columns that cannot be edited still use up a field, and an empty field is written
// as "-". The item vector is locked while the meta changes.
void CPlayListItem::PasteLine(const SuperString& line) {
    CPlayList* owner = GetOwningPlaylist(false);
    if (!owner) return;
    ILibraryUi* ui = CSongDatabase::GetUi();
    const int err = CallMapped([&] {
        ScMutex lock(&owner->GetItemVec());
        SuperString rest = line;
        for (UInt32 key : owner->GetColumns()) {
            SuperString field = rest;
            SuperString after;
            if (field.Split("\t", &after))
                rest = after;
            else
                rest = SuperString();
            const bool editable = ui ? ui->IsColumnMutable(key) : CData::GetTraits(key)->HasFlag(kTrait_Editable);
            if (!editable) continue;
            GetMeta()->SetValue(key, field.empty() ? SuperString("-") : field);
        }
        return 0;
    });
    if (err) {
        if (ui) ui->Beep();
        LogErr("pasting song text from clipboard", err);
    }
}

// ---------------------------------------------------------------------------
// The summary step

void CPlayListItem::Summary_Add(CPlaylistSummary* into) {
    CPlayList* owner = GetOwningPlaylist(false);
    if (!owner) return;
    CSong* song = GetSong(false);
    CPlaylistSummary& summary = into ? *into : owner->GetSummary();
    if (!owner->IsRotation(true)) {
        summary.PLS_AddSummarySong(song, true);
        return;
    }
    const unsigned long at = summary.GetRotationOrder().IndexOf(i_pliID);
    const long current = summary.GetCurrentPosition();
    // E.g. with current 3, position 5 counts, position 2 does not, and position 3 does not count
    // but adds its progress.
    const bool count = at == SDB_Index_NONE || current == long(SDB_Index_NONE) || long(at) > current;
    summary.PLS_AddSummarySong(song, count);
    if (song && at != SDB_Index_NONE && long(at) == current)
        summary.AddDuration(UInt32(std::trunc(song->GetProgress_Seconds(true, true) * 75)));
}
