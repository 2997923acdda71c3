/*
 * Reads and writes a list row's keys by first deciding which container holds each key and then
 * forwarding to that container's meta. GetMetaType picks the location from the key, the row's type
 * and, for a few keys, the owning list. GetData reads through that location, CB_GetData computes
 * the row's place and list IDs, and every SetValue overload goes through Route. Route resolves the
 * row's song, singer and settings singer on each call. p_Compare orders rows directly by the place
 * keys.
 */
#include "songs/CMeta_PLItem.h"

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "threads/CAppState.h"

namespace {

constexpr UInt32 kKey_PLI = FourCC("piIx");
constexpr UInt32 kKey_Sort = FourCC("stIx");
constexpr UInt32 kKey_ListID = FourCC("plID");
constexpr UInt32 kKey_SongID = FourCC("soID");
constexpr UInt32 kKey_SingerList = FourCC("sPLI");
constexpr UInt32 kKey_StoreURL = FourCC("sURL");
constexpr UInt32 kKey_SourceName = FourCC("SRCE");

bool IsSongFileKey(UInt32 key) {
    const UInt32 head = key & 0xFFFFFF00;
    return head == FourCC("Sfs0") || head == FourCC("Sf10");
}

// The song keys a CD list keeps in its file: a change marks the list dirty.
bool IsDiscInfoKey(UInt32 key) {
    for (UInt32 k : {FourCC("albm"), FourCC("arts"), FourCC("cmmt"), FourCC("cryr"), FourCC("keyw"), FourCC("name"),
                     FourCC("trak")})
        if (key == k) return true;
    return false;
}

// Ties the value to this meta and tells the caller not to cache it, so each read builds it fresh.
CData* Ephemeral(CData* value, CMeta* owner, bool* noStoreOut) {
    value->SetEphemeral(owner);
    if (noStoreOut) *noStoreOut = true;
    return value;
}

} // namespace

// ---------------------------------------------------------------------------
// Where keys live

CMeta_PLItem::LocationType CMeta_PLItem::GetMetaType(UInt32 key, bool forSet) {
    // A meta with no row has no location for any key.
    if (!i_pliP) return kLoc_None;
    // The owner is looked at only for the keys it decides: sorting asks this
    // of every item for every key it reads.
    auto owningList = [this] { return i_pliP->GetOwningPlaylist(true); };
    // The owning list is fetched only inside these lambdas, so keys that do not need it skip the
    // lookup.
    auto ofSingers = [&owningList] {
        CPlayList* owner = owningList();
        return owner && (owner->IsRotation(true) || owner->IsSingerList());
    };
    switch (key) {
    case FourCC("DAdd"):
    case FourCC("Frmt"):
    case FourCC("albm"):
    case FourCC("arts"):
    case FourCC("cmmt"):
    case FourCC("drtn"):
    case FourCC("name"):
    case FourCC("purc"):
    case FourCC("soID"):
    case FourCC("vChn"):
        return kLoc_Song;
    case FourCC("Date"):
    case FourCC("tsng"):
        // In a rotation or a singer list, Date and tsng belong to the singer; elsewhere they
        // belong to the settings for the song.
        return ofSingers() ? kLoc_Singer : kLoc_Settings;
    case FourCC("DueS"):
    case FourCC("Duet"):
        return kLoc_SettingsElseSong;
    case FourCC("PICH"):
    case FourCC("TMPO"):
    case FourCC("colr"):
    case FourCC("rtng"):
        return kLoc_Settings;
    case FourCC("SNGR"):
    case FourCC("nick"):
        // The singer's name keys belong to the singer only on a song row that has a singer ID;
        // otherwise the row's type decides below.
        if (i_pliP->GetPLIType() == SDB_kPLItem_SONG && i_pliP->GetSongSingerID() != SDB_kUninitializedID)
            return kLoc_Singer;
        break;
    case FourCC("SNmS"):
        return ofSingers() ? kLoc_Singer : kLoc_Self;
    case FourCC("StrN"): {
        CPlayList* owner = owningList();
        // A row of a music store list keeps its own name; other rows use the song's.
        return owner && owner->GetSourceType() == kSourceDB_MUSIC_STORES ? kLoc_Self : kLoc_Song;
    }
    case FourCC("pStt"):
    case FourCC("piIx"):
    case FourCC("plID"):
    case FourCC("stIx"):
        return kLoc_Self;
    case FourCC("sPLI"):
        return kLoc_SingerPlaylist;
    case FourCC("sURL"):
        // sURL is read from the row, where GetData falls back to the song, but it is set on the
        // song. Only the text SetValue passes forSet as true.
        return forSet ? kLoc_Song : kLoc_Self;
    default:
        if (IsSongFileKey(key)) return kLoc_Song;
        break;
    }
    // Keys not named above follow the row's type; list rows and any other type get none.
    switch (i_pliP->GetPLIType()) {
    case SDB_kPLItem_SONG:
        return kLoc_Song;
    case SDB_kPLItem_SINGER:
        return kLoc_Singer;
    default:
        return kLoc_None;
    }
}

unsigned long CMeta_PLItem::GetSongID(bool idle) {
    if (idle) IdleGraphics_IfMain("get song");
    if (!i_pliP) return SDB_kUninitializedID;
    unsigned long songID = i_pliP->GetSongID(false);
    CPlayList* owner = i_pliP->GetOwningPlaylist(true);
    // In a singer list, a row with no song of its own stands for the singer's first song, index 0.
    if (songID == SDB_kUninitializedID && owner && owner->IsSingerList())
        if (CSinger* singer = i_pliP->GetSinger()) songID = singer->GetIndSongID(0);
    return songID;
}

// ---------------------------------------------------------------------------
// Reads

CData* CMeta_PLItem::GetData(UInt32 key, bool willRelease, char mode) {
    // Without a row, the base container answers.
    if (!i_pliP) return CMeta::GetData(key, willRelease, mode);
    CSongDatabase* db = i_pliP->GetDB();
    const LocationType code = GetMetaType(key, false);
    switch (code) {
    case kLoc_Song: {
        const unsigned long songID = i_pliP->GetSongID(false);
        if (CSong* song = songID != SDB_kUninitializedID && db ? db->GetSong_NoIdle(songID) : nullptr)
            return song->GetMeta()->GetData(key, willRelease, mode);
        // When the song cannot be found, only 'soID' is answered, with the raw ID, which may be
        // the uninitialized value.
        if (key != kKey_SongID) return nullptr;
        // The value is freshly allocated, so a caller that will not release it is flagged.
        if (!willRelease) AssertAlert("will_releaseB", __FILE__, __LINE__);
        return Ephemeral(new CData_Integer(key, long(songID)), this, nullptr);
    }
    case kLoc_Singer: {
        CSinger* singer = i_pliP->GetSinger();
        return singer && singer->GetMeta() ? singer->GetMeta()->GetData(key, willRelease, mode) : nullptr;
    }
    case kLoc_Settings:
    case kLoc_SettingsElseSong: {
        const unsigned long songID = i_pliP->GetSongID(false);
        if (songID == SDB_kUninitializedID) return nullptr;
        // The defaults mode makes a song with no settings of its own read the shared defaults.
        if (CSinger* settings = i_pliP->GetPlSinger(true)) {
            // A song he has no settings for reads the shared defaults.
            if (CMeta* meta = settings->GetSongMeta(songID, kCS_SongMeta_Defaults))
                if (CData* value = meta->GetData(key, willRelease, mode)) return value;
            // kLoc_Settings stops here. kLoc_SettingsElseSong, or any row without a settings
            // singer, falls through to the song.
            if (code == kLoc_Settings) return nullptr;
        }
        CSong* song = db ? db->GetSong_NoIdle(songID) : nullptr;
        return song ? song->GetMeta()->GetData(key, willRelease, mode) : nullptr;
    }
    case kLoc_SingerPlaylist: {
        if (key != kKey_SingerList) {
            AssertAlert("key == CM_Key_SINGER_PLI", __FILE__, __LINE__);
            return nullptr;
        }
        CSinger* singer = i_pliP->GetSinger();
        CPlayList* list = singer ? singer->GetPlayList() : nullptr;
        if (!list) return nullptr;
        if (!willRelease) AssertAlert("will_releaseB", __FILE__, __LINE__);
        return Ephemeral(new CData_Integer(key, long(list->GetID())), this, nullptr);
    }
    case kLoc_Self: {
        CData* value = CMeta::GetData(key, willRelease, mode);
        // Only sURL falls back to the song when the row has no value of its own.
        if (value || key != kKey_StoreURL) return value;
        // The row keeps its own store address only where it differs.
        const unsigned long songID = i_pliP->GetSongID(false);
        CSong* song = songID != SDB_kUninitializedID && db ? db->GetSong_NoIdle(songID) : nullptr;
        return song ? song->GetMeta()->GetData(key, willRelease, mode) : nullptr;
    }
    case kLoc_None:
    default:
        return nullptr;
    }
}

CData* CMeta_PLItem::CB_GetData(UInt32 key, bool, bool* noStoreOut) {
    try {
        // Only the three computed keys are made here; null leaves every other key to the stored
        // values.
        if (key != kKey_PLI && key != kKey_Sort && key != kKey_ListID) return nullptr;
        if (!i_pliP) {
            AssertAlert("i_pliP", __FILE__, __LINE__);
            return nullptr;
        }
        long value = 0;
        if (key == kKey_PLI) {
            value = long(i_pliP->GetPLI_ID());
        } else if (key == kKey_Sort) {
            value = i_pliP->GetIndex_Sort1();
        } else {
            // The list the row stands for, else the one holding it.
            const SDB_kPLItem_Type type = i_pliP->GetPLIType();
            CPlayList* list = type == SDB_kPLItem_SINGER || type == SDB_kPLItem_PLAYLIST
                                  ? i_pliP->GetPlayList()
                                  : i_pliP->GetOwningPlaylist(true);
            if (!list) {
                AssertAlert("plP", __FILE__, __LINE__);
                return nullptr;
            }
            value = long(list->GetID());
        }
        return Ephemeral(new CData_Integer(key, value), this, noStoreOut);
    } catch (...) {
        return nullptr;
    }
}

int CMeta_PLItem::p_Compare(CMeta* otherP, CM_SortSpec& spec) {
    IdleGraphics_IfMain("p_Compare");
    const UInt32 key = spec.GetCurKey();
    if (key != kKey_Sort && key != kKey_PLI) return CMeta::p_Compare(otherP, spec);
    auto* other = dynamic_cast<CMeta_PLItem*>(otherP);
    if (!other || !i_pliP || !other->i_pliP) return CMeta::p_Compare(otherP, spec);
    // The difference in place is passed to ValidateCompare; for example, sort places 3 and 7 give
    // −4.
    if (key == kKey_Sort) return ValidateCompare(i_pliP->GetIndex_Sort1() - other->i_pliP->GetIndex_Sort1());
    return ValidateCompare(long(i_pliP->GetPLI_ID()) - long(other->i_pliP->GetPLI_ID()));
}

// ---------------------------------------------------------------------------
// Writes

template <class SetOn, class SetSelf>
bool CMeta_PLItem::Route(LocationType code, SetOn setOn, SetSelf setSelf) {
    if (!i_pliP) return false;
    CSongDatabase* db = i_pliP->GetDB();
    // Unlike GetData, writes use GetSongID, so a song-less row in a singer list writes to that
    // singer's first song.
    const unsigned long songID = GetSongID(true);
    CSong* song = songID != SDB_kUninitializedID && db ? db->GetSong_NoIdle(songID) : nullptr;
    CSinger* singer = i_pliP->GetSinger();
    switch (code) {
    case kLoc_Song:
        return song && setOn(song->GetMeta());
    case kLoc_Singer:
        return singer && singer->GetMeta() && setOn(singer->GetMeta());
    case kLoc_Settings:
    case kLoc_SettingsElseSong: {
        // Settings can only be written for a row that has a song. The Make mode creates the
        // singer's settings for that song when they are missing.
        if (!song) return false;
        if (CSinger* settings = i_pliP->GetPlSinger(true)) {
            CMeta* meta = settings->GetSongMeta(songID, kCS_SongMeta_Make);
            return meta && setOn(meta);
        }
        // With no settings singer, the value goes to the song itself.
        return setOn(song->GetMeta());
    }
    case kLoc_Self:
        // The row's own container takes the value, but the call still reports no change.
        setSelf();
        return false;
    default:
        return false;
    }
}

bool CMeta_PLItem::SetValue(UInt32 key, CFStringRef text) {
    // 'SRCE' renames the singer when the row has one, otherwise the row's list, and reports no
    // change either way.
    if (key == kKey_SourceName && i_pliP) {
        SuperString name(text);
        name.MakeRecoverable(kCFRecover_All);
        if (CSinger* singer = i_pliP->GetSinger())
            singer->SetUniqueName(name);
        else if (CPlayList* list = i_pliP->GetPlayList())
            list->SetUniqueName(name);
        else
            AssertAlert("plP", __FILE__, __LINE__);
        return false;
    }
    const bool changed = Route(
        GetMetaType(key, true), [&](CMeta* meta) { return meta->SetValue(key, text); },
        [&] { CMeta::SetValue(key, text); });
    // A successful change to a disc field of a row with a song marks the owning CD list dirty, so
    // the list's file is written again.
    if (changed && IsDiscInfoKey(key) && i_pliP && GetSongID(false) != SDB_kUninitializedID)
        if (CPlayList* owner = i_pliP->GetOwningPlaylist(true); owner && owner->Is_CD_PlayList())
            owner->SetDirty(true);
    return changed;
}

bool CMeta_PLItem::SetValue(UInt32 key, long value) {
    return Route(
        GetMetaType(key, false), [&](CMeta* meta) { return meta->SetValue(key, value); },
        [&] { CMeta::SetValue(key, value); });
}

bool CMeta_PLItem::SetValue(UInt32 key, BoolValueType value) {
    return Route(
        GetMetaType(key, false), [&](CMeta* meta) { return meta->SetValue(key, value); },
        [&] { CMeta::SetValue(key, value); });
}

// A value routed to the row itself is dropped, and false is returned.
bool CMeta_PLItem::SetValue(UInt32 key, double value) {
    // The row keeps no float of its own.
    return Route(GetMetaType(key, false), [&](CMeta* meta) { return meta->SetValue(key, value); }, [] {});
}
