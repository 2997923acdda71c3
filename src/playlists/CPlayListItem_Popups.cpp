// An item's cells as the track table draws them: the popup menus of its
// song-name, album, singer and value cells and what a choice in them does,
// its help tags and its icons.

#include <string>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/ScCFTypeRef.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFArray.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "playlists/PlaylistUiHooks.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CSong.h"
#include "songs/CSongAlbumList.h"
#include "songs/CSongMeta.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"

namespace {

// Turns a four-character literal into the numeric key used by the metadata and the track table. It
// is constexpr so that the keys below, and literals such as K("cmmt"), can serve as case labels.
constexpr UInt32 K(const char (&k)[5]) {
    return FourCC(k);
}

constexpr UInt32 kKey_Name = K("name");
constexpr UInt32 kKey_Album = K("albm");
constexpr UInt32 kKey_Artist = K("arts");
constexpr UInt32 kKey_Singer = K("SNGR");
constexpr UInt32 kKey_Nick = K("nick");
constexpr UInt32 kKey_StoreName = K("StrN");

constexpr short kMenu_Albums = 204;
constexpr short kMenu_SingersChoice = 231;
constexpr short kMenu_TonightSongs = 232;
// Entries of the singer popup, counted from 1. Entry 1 makes a new singer, and entry 3 stands for
// no singer. UpdatePopupMenu marks kSinger_None whenever it cannot find the item's singer in the
// menu.
constexpr UInt16 kSinger_New = 1;
constexpr UInt16 kSinger_None = 3;
constexpr int kIcon_SpeakerOn = 201;
constexpr int kIcon_SpeakerOff = 202;

// With no verifyChangeSong hook installed, every change is allowed; otherwise the hook decides.
// Both popup choices that can interrupt playback pass kind 2.
bool VerifyChangeSong(int kind) {
    const auto verify = CSongDatabase::Hooks().verifyChangeSong;
    return !verify || verify(kind);
}

// Maps an icon number to pixels through the UI hook, or gives null when no hook is installed.
CPixels* AppIcon(int number) {
    const auto copy = PlaylistUiHooks().copyAppIconRef;
    return copy ? copy(number) : nullptr;
}

// Returns an array holding one reference for the caller. Both CopyAs_Dict methods wrap it in a
// ScCFReleaser after storing it in their dictionary.
CFMutableArrayRef NewTextArray(const std::vector<SuperString>& texts) {
    CFMutableArrayRef array = CFArrayCreateMutable(0);
    for (const SuperString& text : texts) CFArrayAppendValue(array, text.ref());
    return array;
}

// The menu hook takes UTF-8 std::string entries, so the texts are converted here one by one,
// keeping their order.
std::vector<std::string> Utf8(const std::vector<SuperString>& texts) {
    std::vector<std::string> out;
    for (const SuperString& text : texts) out.emplace_back(text.utf8_cstr());
    return out;
}

} // namespace

// Only the list's database is used: the check is on the database's playing list, which need not be
// this list. A null list, or a list with no database, changes nothing.
void CorrectNullCurItem(CPlayList* list) {
    CSongDatabase* db = list ? list->GetDB() : nullptr;
    if (!db) return;
    CPlayList* playing = db->GetPlayingPlayList(true);
    if (playing && playing->IsRotation(true) && !db->GetCurSong()) db->SetPlayingPlayList(nullptr);
}

// ---------------------------------------------------------------------------
// The singer's Tonight songs

CSinger* CPlayListItem::GetItemSinger() const {
    // A singer item names its singer through its item ID, and every other item through its
    // song-singer ID. An uninitialized ID gives null without asking the database.
    if (!i_dbP) return nullptr;
    const unsigned long singerID = i_type == SDB_kPLItem_SINGER ? i_itemID : i_songSingerID;
    return singerID == SDB_kUninitializedID ? nullptr : i_dbP->GetSinger(singerID);
}

// Builds one entry per item of the singer's list 0, in sorted order, so entry n+1 is the item at
// sorted position n. A missing song still takes an entry, which keeps the numbers in step with the
// sort positions that SetPopupMenuItem hands to ReorderSong1.
std::vector<SuperString> CPlayListItem::SwitchableSongs(UInt16* marked) const {
    std::vector<SuperString> texts;
    if (marked) *marked = 0;
    CSinger* singer = GetItemSinger();
    CPlayList* tonight = singer ? singer->GetPlayList(0) : nullptr;
    if (!tonight) return texts;
    const unsigned long mine = GetSongID(false);
    const long count = long(tonight->size());
    for (long n = 0; n < count; ++n) {
        CPlayListItem* item = tonight->GetIndSortedItem(n);
        CSong* song = item ? item->GetSong(false) : nullptr;
        SuperString text;
        if (song) {
            text = song->GetName(kCS_Name_Plain);
            text.append_cstr(" / ");
            text.append(song->GetMeta()->GetAsString(kKey_Artist));
            text.Recover();
            // The test runs before push_back, so texts.size()+1 is this entry's own 1-based
            // number. For example, a match at the third song gives 3. The "*marked == 0" check
            // keeps the first match if the same song appears twice.
            if (marked && *marked == 0 && song->GetSongID() == mine) *marked = UInt16(texts.size() + 1);
        } else {
            text = SuperString("(**");
            text.append(SSLocalize("Missing"));
        }
        texts.push_back(text);
    }
    return texts;
}

// The menu is refilled only when there are entries; an empty list leaves menu 232 as it was.
// marked comes back 0 when no entry holds the item's song. The answer says only whether a menu
// exists.
bool CPlayListItem::SwitchableSongs_UpdateMenu(QMenu** out, UInt16* marked) {
    if (!IsMainThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
    const CPlaylistUiHooks& hooks = PlaylistUiHooks();
    UInt16 index = 0;
    const std::vector<SuperString> texts = SwitchableSongs(&index);
    if (!texts.empty() && hooks.setMenuIDVec) hooks.setMenuIDVec(kMenu_TonightSongs, Utf8(texts), true);
    QMenu* menu = hooks.getMenu ? hooks.getMenu(kMenu_TonightSongs) : nullptr;
    if (!menu) AssertAlert("theMenu", __FILE__, __LINE__);
    if (out) *out = menu;
    if (marked) *marked = index;
    return menu != nullptr;
}

// The dictionary stays empty when the singer has no list 0 or no items. Otherwise ID is the marked
// entry, which is 0 when no entry holds the item's song.
CFMutableDictionaryRef CPlayListItem::SwitchableSongs_CopyAs_Dict() const {
    CCFDictionary dict;
    UInt16 marked = 0;
    const std::vector<SuperString> texts = SwitchableSongs(&marked);
    if (!texts.empty()) {
        dict.SetValue("ID", int(marked));
        ScCFReleaser<CFMutableArrayRef> tracks(NewTextArray(texts));
        dict.SetValue("Tracks", CFTypeRef(tracks.Get()));
    }
    return dict.Detach();
}

// ---------------------------------------------------------------------------
// The song on other albums

bool CPlayListItem::SwitchableAlbums_UpdateMenu(QMenu** out, UInt16* marked) {
    // The stored album index and both outputs are cleared before any early return, so a failed
    // lookup leaves nothing marked.
    if (!IsMainThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
    i_albumMenuIndex = 0;
    if (marked) *marked = 0;
    if (out) *out = nullptr;
    CSong* song = i_dbP ? i_dbP->GetSong_NoIdle(GetSongID(false)) : nullptr;
    if (!song) return false;
    CSongAlbumList* list = song->GetAlbumList();
    if (!list) {
        AssertAlert("listP", __FILE__, __LINE__);
        return false;
    }
    // A singer's own rating for each album's song is used when there is a singer; otherwise the
    // song's own rating is used. A value above 10 is shown as 0. For example, 7 gives "Album (7)",
    // while 85 gives "Album (0)".
    CSinger* singer = GetPlSinger(false);
    std::vector<SuperString> texts;
    for (CSong* other : list->i_vec) {
        long rating = singer ? singer->GetRating(other->GetSongID()) : long(other->GetRating());
        if (rating > 10) rating = 0;
        SuperString text = other->GetMeta()->GetAsString(kKey_Album);
        text.append_cstr(" (");
        text.append_long(rating);
        text.append_cstr(")");
        texts.push_back(text);
    }
    const CPlaylistUiHooks& hooks = PlaylistUiHooks();
    // Unlike the song popup, the album menu is refilled even when the list is empty.
    if (hooks.setMenuIDVec) hooks.setMenuIDVec(kMenu_Albums, Utf8(texts), true);
    QMenu* menu = hooks.getMenu ? hooks.getMenu(kMenu_Albums) : nullptr;
    if (!menu) AssertAlert("theMenu", __FILE__, __LINE__);
    // The position of the song's own album, as ItemToIndex gives it, plus one, so it counts from 1
    // like the menu entries. It is kept in i_albumMenuIndex as well as returned through marked.
    i_albumMenuIndex = UInt16(1 + list->ItemToIndex(song->GetMeta()->GetAsString(kKey_Album)));
    if (marked) *marked = i_albumMenuIndex;
    if (out) *out = menu;
    return menu != nullptr;
}

// The dictionary is empty when the song or its album list is missing. ID follows the same rule as
// the menu's mark, but the texts are bare album names, without ratings.
CFMutableDictionaryRef CPlayListItem::SwitchableAlbums_CopyAs_Dict() const {
    CCFDictionary dict;
    CSong* song = i_dbP ? i_dbP->GetSong_NoIdle(GetSongID(false)) : nullptr;
    CSongAlbumList* list = song ? song->GetAlbumList() : nullptr;
    if (!list) return dict.Detach();
    std::vector<SuperString> albums;
    for (CSong* other : list->i_vec) albums.push_back(other->GetMeta()->GetAsString(kKey_Album));
    dict.SetValue("ID", int(1 + list->ItemToIndex(song->GetMeta()->GetAsString(kKey_Album))));
    ScCFReleaser<CFMutableArrayRef> array(NewTextArray(albums));
    dict.SetValue("Albums", CFTypeRef(array.Get()));
    return dict.Detach();
}

// ---------------------------------------------------------------------------
// Opening a popup

UInt16 CPlayListItem::UpdatePopupMenu(UInt32 key, QMenu** out) {
    // The default of 1 is what comes back, with no menu, for a key that is none of the three cells
    // and has no traits.
    UInt16 marked = 1;
    if (out) *out = nullptr;
    const CPlaylistUiHooks& hooks = PlaylistUiHooks();
    switch (key) {
    case kKey_Name:
        SwitchableSongs_UpdateMenu(out, &marked);
        return marked;
    case kKey_Album:
        SwitchableAlbums_UpdateMenu(out, &marked);
        return marked;
    case kKey_Singer: {
        // The hook builds the singers menu. The mark is the menu position of the singer's name, or
        // kSinger_None when there is no singer or no lookup hook; it is then set as the radio
        // mark.
        QMenu* menu = hooks.updateMenusSingers ? hooks.updateMenusSingers(false) : nullptr;
        CSinger* singer = GetSinger();
        marked = kSinger_None;
        if (singer && hooks.menuItemIndex) marked = UInt16(hooks.menuItemIndex(menu, singer->GetMetaString(kKey_Singer)));
        if (menu && hooks.radioMark) hooks.radioMark(menu, short(marked));
        if (out) *out = menu;
        return marked;
    }
    default:
        break;
    }
    // For a value cell, the traits map the item's integer value to a menu entry. The menu is
    // disabled when the item's song is in a music store.
    CDataTraits* traits = CData::GetTraits(key);
    if (!traits) return marked;
    QMenu* menu = traits->GetMenu(false);
    marked = traits->ValueToMenuItem(GetMeta()->GetAsInteger(key));
    CSong* song = GetSong(false);
    if (menu && hooks.ableMenu) hooks.ableMenu(menu, !(song && song->Is_In_MusicStore()));
    if (out) *out = menu;
    return marked;
}

// ---------------------------------------------------------------------------
// A choice in a popup

bool CPlayListItem::InterruptsPlaying() {
    // CorrectNullCurItem runs first, so a playing rotation without a current song is dropped
    // before the test. The result is true only when all of these hold: the owner is a rotation,
    // this is its current item, the owner is the database's current list, and the current song has
    // this item's song ID.
    CPlayList* owner = GetOwningPlaylist(true);
    CorrectNullCurItem(owner);
    if (!owner || !i_dbP || !owner->IsRotation(true) || owner->GetCurPliP() != this) return false;
    if (i_dbP->i_curPlayListP != owner) return false;
    CSong* current = i_dbP->GetCurSong();
    return current && current->GetSongID() == GetSongID(false);
}

void CPlayListItem::SetPopupMenuItem(UInt32 key, UInt16 index) {
    CSongDatabase* db = i_dbP;
    CPlayList* owner = GetOwningPlaylist(true);
    const CPlaylistUiHooks& hooks = PlaylistUiHooks();
    switch (key) {
    case kKey_Singer: {
        // Both kSinger_None and a name the database does not know leave the ID uninitialized,
        // which clears the item's song-singer.
        unsigned long singerID = SDB_kUninitializedID;
        if (index == kSinger_New) {
            CSinger* made = hooks.newSinger ? hooks.newSinger() : nullptr;
            if (made) {
                // After a new singer is made, the song's items are told that their singer column
                // changed.
                if (CSong* song = GetSong(false)) song->UpdateItems(kKey_Singer);
                singerID = made->GetSingerID();
            }
        } else if (index != kSinger_None && hooks.menuItemText && db) {
            CSinger* named = db->GetSingerByName(hooks.menuItemText(kMenu_SingersChoice, short(index)));
            if (named) singerID = named->GetSingerID();
        }
        SetSongSingerID(singerID);
        return;
    }
    case kKey_Album: {
        // The index is stored before any early return, even one that changes nothing else.
        i_albumMenuIndex = index;
        CPlayListItem* replaced = this;
        // In a rotation, the item actually replaced is the singer's Tonight item for the song, not
        // the rotation item itself. If the singer has no such item, nothing is done.
        if (owner && owner->IsRotation(false)) {
            CSinger* singer = GetSinger();
            replaced = singer ? singer->GetSongFromTonight(GetSongID(false)) : nullptr;
            if (!replaced) return;
        }
        CSong* song = db ? db->GetSong_NoIdle(GetSongID(false)) : nullptr;
        if (!song) return;
        const bool interrupts = InterruptsPlaying();
        // The hook may refuse the change. Otherwise playback stops before the list changes and
        // resumes with PlayPause afterwards.
        if (interrupts) {
            if (!VerifyChangeSong(2)) return;
            db->Stop(true, false);
        }
        CSongAlbumList* list = song->GetAlbumList();
        // The index counts from 1, so index 2 picks i_vec[1]. An index of 0, or one past the end,
        // gives null and raises an alert.
        CSong* newSong = list && index >= 1 && size_t(index) <= list->i_vec.size() ? list->i_vec[index - 1] : nullptr;
        if (!newSong) {
            AssertAlert("newSongP", __FILE__, __LINE__);
        } else {
            CPlayList* target = replaced->GetOwningPlaylist(true);
            const unsigned long singerID = replaced->GetSongSingerID();
            // The new song is added at the replaced item's sort position before the old item is
            // deleted, so the order is kept. The singer ID is read beforehand because the replaced
            // item is gone afterwards.
            CPlayListItem* added = target ? target->AddItem1(newSong->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG,
                                                             SDB_kUninitializedID, replaced->GetIndex_Sort1(), false)
                                          : nullptr;
            if (added) {
                // The replaced item may be this one: nothing of it is read
                // after it is deleted.
                target->DeleteItem(replaced->GetPLI_ID());
                added->SetSongSingerID(singerID);
            } else if (target && target->IsSingerPlaylist(true)) {
                PostAlert(SSLocalize("You can't add the same song twice to a singer's playlist.").utf8_cstr());
            }
        }
        if (interrupts) db->PlayPause(false);
        return;
    }
    case kKey_Name: {
        CSinger* singer = GetItemSinger();
        if (!singer) {
            CorrectNullCurItem(owner);
            return;
        }
        const bool interrupts = InterruptsPlaying();
        // Entry 1 is already the first Tonight song, so choosing it changes nothing.
        // InterruptsPlaying has still run, so CorrectNullCurItem has had its effect even then.
        if (index == 1) return;
        if (interrupts) {
            if (!VerifyChangeSong(2)) return;
            db->Stop(true, false);
        }
        // Moves the chosen entry to first place; choosing entry 3, for example, makes the third
        // song first. The rotations are then rebuilt and the owner marked dirty.
        if (CPlayList* tonight = singer->GetPlayList(0)) tonight->ReorderSong1(long(index), 1);
        if (db) db->Rebuild_Rotation_Both(false);
        if (owner) owner->SetDirty(true, "switched song");
        if (interrupts) db->PlayPause(false);
        return;
    }
    default:
        break;
    }
    CDataTraits* traits = CData::GetTraits(key);
    // A value popup comes from the key's traits; any other key has no popup.
    if (!traits || !traits->HasFlag(kTrait_Popup)) AssertAlert("0", __FILE__, __LINE__);
    // The song's metadata receives the value that the traits map the chosen entry to.
    if (CSong* song = GetSong(false); song && traits) song->GetMeta()->SetValue(key, traits->MenuItemToValue(index));
}

// ---------------------------------------------------------------------------
// Help tags and icons

SuperString CPlayListItem::CopyHelpTag(UInt32 key) {
    CSinger* singer = GetItemSinger();
    switch (key) {
    // The singer cell's tag shows the nickname, and the nick cell's tag shows the singer's name;
    // each cell shows the other one.
    case kKey_Singer:
        return singer ? singer->GetMetaString(kKey_Nick) : SuperString();
    case kKey_Nick:
        return singer ? singer->GetMetaString(kKey_Singer) : SuperString();
    case K("cmmt"):
    case K("cprt"): {
        CSong* song = GetSong(false);
        return song ? song->GetMeta()->GetAsString(key) : SuperString();
    }
    default:
        break;
    }
    // A narrow column shows too little of its text: the tag shows it all.
    CPlayList* owner = GetOwningPlaylist(true);
    // A width of 0 means no UI, or that the owner is not shown. Both that and a width above 69
    // give no tag.
    const UInt16 width = owner ? owner->GetColumnWidth(key) : 0;
    if (width < 1 || width > 69) return SuperString();
    CSong* song = GetSong(false);
    return song ? song->GetMeta()->GetAsString(key) : SuperString();
}

bool CPlayListItem::HasIcon(UInt32 key) {
    CDataTraits* traits = CData::GetTraits(key);
    if (!traits || !traits->HasIcon()) return false;
    // Singer and nick cells show an icon only when the item has a singer. Every other key depends
    // only on its traits.
    if (key == kKey_Nick || key == kKey_Singer) return GetItemSinger() != nullptr;
    return true;
}

CPixels* CPlayListItem::CopyIconRef(UInt32 key) {
    CPlayList* owner = GetOwningPlaylist(true);
    switch (key) {
    case kKey_Singer:
    case kKey_Nick: {
        CSinger* singer = GetItemSinger();
        if (!singer) return nullptr;
        bool active = true;
        // In a rotation, the icon is active only for the first sorted item, and only while its
        // song is loaded.
        if (owner && owner->GetSourceType() == kSourceDB_ROTATION) {
            CSong* song = GetSong(false);
            active = owner->GetIndSortedItem(0) == this && song && song->IsLoaded(true);
        }
        int number = singer->CopyIconRef(active);
        // A 0 from the singer falls back to its playlist's icon ID. With no playlist, the number
        // used is the value of kSourceDB_SINGER.
        if (number == 0) number = singer->GetPlayList() ? int(singer->GetPlayList()->GetIconID()) : int(kSourceDB_SINGER);
        return AppIcon(number);
    }
    case kKey_StoreName: {
        CPlayList* list = GetPlayList();
        CSong* song = GetSong(false);
        // A reference shows its list's icon. With no list, or a singer list, a store song shows
        // its store playlist's icon instead.
        if ((!list || list->IsSinger()) && song && song->Is_In_MusicStore()) list = song->Get_MusicStore_Playlist(true);
        return list ? AppIcon(list->GetIconID()) : nullptr;
    }
    case kKey_Name: {
        CSong* song = GetSong(false);
        // The speaker appears only outside rotations and singer lists, and only on the current
        // item of the database's current list. It is on while playing, off while a current song
        // waits, and absent otherwise.
        if (!song || !owner || !i_dbP || owner->IsRotation(false) || owner->IsSingerList()) return nullptr;
        CPlayList* playing = i_dbP->i_curPlayListP;
        if (!playing || playing->GetCurPliP() != this) return nullptr;
        if (i_dbP->IsPlaying()) return AppIcon(kIcon_SpeakerOn);
        if (i_dbP->GetCurSong()) return AppIcon(kIcon_SpeakerOff);
        return nullptr;
    }
    default:
        return nullptr;
    }
}
