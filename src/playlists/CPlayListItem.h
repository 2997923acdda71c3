#pragma once
// One entry of a playlist: a song, a singer (with the song the singer sings
// next) or a reference to another playlist. The item vector of its playlist
// deals its PLI ID (the slot index, from 1) and its place in the manual
// order. Its metadata reaches each key where it lives (the song, the singer,
// the singer's settings for the song, or the item's own place keys), and the
// item answers what the browser, the rotation, the summary and the saver ask
// of an entry.
//
// Items are made, changed and destroyed on the main thread; workers may read
// the IDs and look the song up without idling.

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/CAS_PitchTempoVolume.h"
#include "playlists/CMutex_PLIVec.h"
#include "playlists/CPlayList.h"
#include "songs/CMeta_PLItem.h"

class CPixels;
class CPlaylistSummary;
class QMenu;
class CM_SortSpec;
class CSinger;
class CSong;
class CSongDatabase;

// How a row is written for the clipboard and the exports.
enum CopyTextType : int {
    kCopyText_ColumnsTab = 0,
    kCopyText_ColumnsComma = 1,
    kCopyText_Songs = 2,
    kCopyText_Singers = 3,
};

// A rating ('rtng'), 0 to 100.
using BW_Ratings_Type = SInt32;

class CPlayListItem {
public:
    // pliID must be SDB_kOrphanID: an item is made in no list.
    CPlayListItem(CSongDatabase* db, unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                  unsigned long songID);
    // Main thread.
    ~CPlayListItem();
    CPlayListItem(const CPlayListItem&) = delete;
    CPlayListItem& operator=(const CPlayListItem&) = delete;

    // Resets every field, destroying nothing.
    void clear();
    // Logs "PLI Leaks: n"; a count above 0 is also asserted.
    static void ReportNumPliLeaks();
    static long LiveCount();

    // ---- Identity. PLI ID and sort index are -2 until the vector deals them.
    unsigned long GetPLI_ID(bool = false) const { return i_pliID; }
    void SetPLI_ID(unsigned long pliID);
    // The song, singer or playlist ID.
    unsigned long GetItemID(bool = false) const { return i_itemID; }
    void SetItemID(unsigned long itemID) { i_itemID = itemID; }
    // Raw: the stored song ID field. Otherwise a song item's item ID, a
    // singer item's next song, a reference's first song in its manual order;
    // -2 when none.
    unsigned long GetSongID(bool raw = false) const;
    void SetSongID(unsigned long songID) { i_songID = songID; }
    SDB_kPLItem_Type GetPLIType() const { return i_type; }
    void SetPLIType(SDB_kPLItem_Type type);
    // The 1-based position in the manual order; a change is mirrored into
    // the SQL song store once start-up is over.
    long GetIndex_Sort1() const { return i_sortIndex.load(); }
    void SetIndex_Sort1(long index);
    long GetPreSortIndex() const { return i_preSortIndex; }
    void SetPreSortIndex(long index) { i_preSortIndex = index; }
    CSongDatabase* GetDB() const { return i_dbP; }
    // Made when first asked, on any thread: a load makes 100,000 library
    // items, most of which are never asked.
    CMeta_PLItem* GetMeta() const {
        CMeta_PLItem* meta = i_metaP.load(std::memory_order_acquire);
        return meta ? meta : MakeMeta();
    }
    bool IsStoreItem() const { return i_storeB; }
    UInt16 GetAlbumMenuIndex() const { return i_albumMenuIndex; }
    void SetAlbumMenuIndex(UInt16 index) { i_albumMenuIndex = index; }

    // ---- Relations.
    // A missing owner is a caller error unless allowNull.
    CPlayList* GetOwningPlaylist(bool allowNull = true) const;
    // Clearing the owner of its current item clears the owner's current item.
    void SetOwningPlaylist(CPlayList* list);
    // idle: the library may let the screen update (main thread only).
    CSong* GetSong(bool idle = true) const;
    // The singer of a singer item, or of a song item with a song-singer.
    CSinger* GetSinger() const;
    // GetSinger, else the singer owning the item's playlist.
    CSinger* GetPlSinger(bool allowNoOwner);
    // A singer item's own list; a reference's list.
    CPlayList* GetPlayList() const;
    bool IsSelected() const;
    // A singer item whose Tonight list is the target.
    bool IsTarget() const;
    // The meta records compared under spec (null: the owner's sort).
    long Compare(CPlayListItem* other, CM_SortSpec* spec);
    void SetRecent();
    // Exchanges item and song IDs.
    bool Swap(CPlayListItem* other);

    // ---- Per-item settings.
    float GetTempo();
    void SetTempo(float tempo);
    short GetPitch();
    void SetPitch(short pitch);
    BW_Ratings_Type GetRating();
    void SetRating(BW_Ratings_Type rating);
    // The track list's cell while the owner is shown, else the stored value.
    KT_SuppressTrackType GetVocalTrack();
    void SetVocalTrack(KT_SuppressTrackType track);

    // ---- The singer of a song item.
    unsigned long GetSongSingerID() const { return i_songSingerID; }
    void SetSongSingerID(unsigned long singerID);

    // ---- Texts.
    // The display text from the "Messenger Rotation Template".
    SuperString GetString();
    SuperString GetLogString();
    // One UTF-8 line: the fields of the type, each followed by its separator,
    // the last one turned into a newline.
    void AppendInfoText(std::vector<unsigned char>& buffer, CopyTextType type);
    // Sets the editable visible columns from one tab-separated line; missing
    // fields become "-".
    void PasteLine(const SuperString& line);

    // The item's song goes into a running summary: its playlist's own, or
    // the one given (a search adds up its matches apart).
    void Summary_Add(CPlaylistSummary* into = nullptr);

    // ---- Its cells in the track table (main thread). The popups: the
    // song-name cell picks which of the singer's Tonight songs he sings now
    // (menu 232), the album cell the same song on another album (menu 204),
    // the singer cell who sings a song item, a value cell its value.
    // The menu of the key's cell through out; answers the 1-based entry to
    // mark.
    UInt16 UpdatePopupMenu(UInt32 key, QMenu** out);
    bool SwitchableSongs_UpdateMenu(QMenu** out, UInt16* marked);
    bool SwitchableAlbums_UpdateMenu(QMenu** out, UInt16* marked);
    // Applies the 1-based entry chosen in the key's popup.
    void SetPopupMenuItem(UInt32 key, UInt16 index);
    // The two switchable lists as the list files keep them with the item
    // ("ID" the marked entry, "Tracks" or "Albums" the texts); empty when
    // there is nothing to switch to. +1.
    CFMutableDictionaryRef SwitchableSongs_CopyAs_Dict() const;
    CFMutableDictionaryRef SwitchableAlbums_CopyAs_Dict() const;
    // The cell's tooltip; empty for none.
    SuperString CopyHelpTag(UInt32 key);
    bool HasIcon(UInt32 key);
    // The cell's icon with one reference for the caller (CFReleaseIcon), or
    // null.
    CPixels* CopyIconRef(UInt32 key);

private:
    CMeta_PLItem* MakeMeta() const;
    // The singer of a singer item, or the singer of a song item.
    CSinger* GetItemSinger() const;
    // The entry texts of the song-name popup; marked receives the entry of
    // the item's own song (0 when none).
    std::vector<SuperString> SwitchableSongs(UInt16* marked) const;
    // Whether a change of the item's song interrupts the song playing: the
    // item is the current one of the playing rotation and its song plays.
    bool InterruptsPlaying();
    // The fields of one copied row, in order.
    std::vector<UInt32> CopyKeys(CopyTextType type) const;
    void AppendField(std::vector<unsigned char>& buffer, UInt32 key, bool comma);

    unsigned long i_pliID;
    std::atomic<long> i_sortIndex;
    long i_preSortIndex;
    CPlayList* i_myPlP;
    mutable std::atomic<CMeta_PLItem*> i_metaP;
    CSongDatabase* i_dbP;
    unsigned long i_itemID;
    unsigned long i_songID;
    unsigned long i_songSingerID;
    SDB_kPLItem_Type i_type;
    bool i_storeB;
    UInt16 i_albumMenuIndex;
};

// Before a double-clicked item plays: a playing rotation without a current
// song stops being the playing list.
void CorrectNullCurItem(CPlayList* list);

// Makes an orphan item (pliID must be SDB_kOrphanID).
CPlayListItem* new_CPLItemP(CSongDatabase* db, unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                            unsigned long songID);
// Destroys the item, if any, and nulls the pointer.
void DeletePliP(CPlayListItem*& item);
inline bool is_null_CPLItemP(CPlayListItem*& item) {
    return item == nullptr;
}
inline CPlayListItem* get_CPLItemP(CPlayListItem* item) {
    return item;
}
inline void set_CPLItemP(CPlayListItem*& item, CPlayListItem* value) {
    item = value;
}
