#include "playlists/CPlayList.h"

#include <algorithm>

#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"

namespace {

bool IsStoreType(SDB_SourceType type) {
    return type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST;
}

unsigned long IdFor(CSongDatabase* db, SDB_SourceType type, unsigned long id) {
    if (type == kSourceDB_LIBRARY) return 1;
    if (type == kSourceDB_SOURCES) return SDB_kSourcesID;
    if (id == static_cast<unsigned long>(-1)) return db ? db->NewID() : SDB_kUninitializedID;
    return id;
}

} // namespace

CPlayList::CPlayList() = default;

CPlayList::CPlayList(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id)
    : i_id(IdFor(db, type, id)), i_sourceType(type), i_name(name ? SuperString(name) : SuperString()), i_db(db) {
    if (type == kSourceDB_SOURCES) i_name = SSLocalize("Source");
}

CPlayList::~CPlayList() {
    i_deletingB = true;
    if (i_db) i_db->RemovePlayList(this);
    for (CPlayListItem* item : i_slots) delete item;
}

SuperString CPlayList::GetLogStr() const {
    SuperString text;
    text.ssprintf("playlist %lu (type %d) %s", i_id, int(i_sourceType), i_name.utf8_cstr());
    return text;
}

bool CPlayList::IsRotation(bool withManual) const {
    return i_sourceType == kSourceDB_ROTATION || i_sourceType == kSourceDB_KJ_ROTATION ||
           (withManual && i_sourceType == kSourceDB_MANUAL_ROTATION);
}

bool CPlayList::IsMusicStore(bool) const {
    return IsStoreType(i_sourceType);
}

bool CPlayList::Is_Shadowed_Playlist() const {
    return IsRotation(true) || i_sourceType == kSourceDB_VENUE;
}

bool CPlayList::IsKaraokeHostList() const {
    switch (i_sourceType) {
    case kSourceDB_ROTATION:
    case kSourceDB_VENUE:
    case kSourceDB_KJ_ROTATION:
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER_PL_HISTORY:
    case kSourceDB_SINGER:
    case kSourceDB_SINGER_PL_OTHER:
    case kSourceDB_MANUAL_ROTATION:
        return true;
    default:
        return false;
    }
}

bool CPlayList::IsSaving() {
    return false;
}

int CPlayList::Save(bool*) {
    return 0;
}

void CPlayList::SetDirty(CPlayList* list, bool dirty, const char* because) {
    if (list) list->SetDirty(dirty, because);
}

void CPlayList::SetDirty(bool dirty, const char* because) {
    i_dirtyB = dirty;
    if (dirty && i_db) i_db->SetDirty(true, because);
}

CPlayListItem* CPlayList::AddItem1(unsigned long itemID, unsigned long, SDB_kPLItem_Type type, unsigned long,
                                   unsigned long, bool) {
    ScMutex lock(&i_itemMutex);
    const unsigned long songID = type == SDB_kPLItem_SONG ? itemID : SDB_kUninitializedID;
    auto* item = new CPlayListItem(this, i_slots.size() + 1, type, itemID, songID);
    i_slots.push_back(item);
    return item;
}

CPlayListItem* CPlayList::GetPLItem(uint64_t pliID) const {
    ScMutex lock(&i_itemMutex);
    if (pliID == 0 || pliID > i_slots.size()) return nullptr;
    return i_slots[pliID - 1];
}

uint64_t CPlayList::GetPLI_ID(unsigned long itemID, bool) const {
    ScMutex lock(&i_itemMutex);
    for (CPlayListItem* item : i_slots)
        if (item && item->GetItemID() == itemID) return item->GetPLI_ID();
    return SDB_kUninitializedID;
}

void CPlayList::RemoveItemThruSelection(unsigned long songID) {
    ScMutex lock(&i_itemMutex);
    for (CPlayListItem*& item : i_slots) {
        if (!item || item->GetType() != SDB_kPLItem_SONG || item->GetSongID() != songID) continue;
        if (item == i_curPliP) i_curPliP = nullptr;
        delete item;
        item = nullptr;
    }
}

void CPlayList::RemoveAll() {
    ScMutex lock(&i_itemMutex);
    for (CPlayListItem*& item : i_slots) {
        delete item;
        item = nullptr;
    }
    i_curPliP = nullptr;
}

size_t CPlayList::size() const {
    ScMutex lock(&i_itemMutex);
    size_t n = 0;
    for (CPlayListItem* item : i_slots) n += item != nullptr;
    return n;
}

CPlayListItem* CPlayList::GetIndSortedItem(long index) const {
    ScMutex lock(&i_itemMutex);
    if (index < 0) return nullptr;
    for (CPlayListItem* item : i_slots) {
        if (!item) continue;
        if (index-- == 0) return item;
    }
    return nullptr;
}

int CPlayList::GetItemSlots(std::vector<CPlayListItem*>& out) const {
    ScMutex lock(&i_itemMutex);
    if (int err = i_itemMutex.GetError()) return err;
    out = i_slots;
    return 0;
}

std::vector<CPlayListItem*> CPlayList::GetSortedList(UInt32 key) const {
    std::vector<CPlayListItem*> sorted;
    {
        ScMutex lock(&i_itemMutex);
        for (CPlayListItem* item : i_slots)
            if (item) sorted.push_back(item);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [key](CPlayListItem* a, CPlayListItem* b) {
        CSong* songA = a->GetSong();
        CSong* songB = b->GetSong();
        if (!songA || !songB) return songA && !songB;
        return songA->Compare(songB, key) < 0;
    });
    return sorted;
}

int CPlayList::Compare(uint64_t pliA, uint64_t pliB, CM_SortSpec&) {
    return pliA < pliB ? -1 : (pliA > pliB ? 1 : 0);
}

short CPlayList::GetRepeatSetting() const {
    return 0;
}

CPlayList* new_CPlayLstP(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id) {
    return new CPlayList(db, type, name, id);
}

void delete_CPlayLstP(CPlayList*& list) {
    delete list;
    list = nullptr;
}
