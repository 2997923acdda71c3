#include "playlists/CP_SortKeys.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>
#include <typeinfo>

#include "foundation/FourCharCodes.h"
#include "foundation/StringCompareOptions.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CData.h"
#include "songs/CDataChanges.h"
#include "songs/CMeta_PLItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "threads/CAppState.h"

namespace {

constexpr UInt32 kKey_PLI = FourCC("piIx");
constexpr UInt32 kKey_Sort = FourCC("stIx");

thread_local CP_SortKeys* t_keys = nullptr;

// A value present, not held: only its rank is wanted.
CData* const kPresent = reinterpret_cast<CData*>(uintptr_t(1));

// Keys whose true values come first.
bool IsTrueFirstKey(UInt32 key) {
    return key == FourCC("PSNT") || key == FourCC("sgKJ") || key == FourCC("pStt");
}

bool IsPlaceKey(UInt32 key) {
    return key == kKey_Sort || key == kKey_PLI;
}

int Sign(long difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

} // namespace

// What sorts of the list by the key read of each song item: the value
// object (retained) with its owner, and what it was when the song's count of
// changes to the key (CDataChanges) stood at `changes`.
struct CP_SortKeys::Column {
    struct Cell {
        CPlayListItem* item = nullptr;
        CMeta* owner = nullptr;
        CData* data = nullptr;
        std::shared_ptr<const std::string> key;
        // The key's bytes, or the integer.
        const char* bytes = nullptr;
        long number = 0;
        unsigned long songID = 0;
        uint64_t changes = 0;
        CFOptionFlags options = 0;
        uint32_t keyLength = 0;
        Kind kind = kUnread;
        bool caseSensitiveB = false;
    };
    const CPlayList* list = nullptr;
    unsigned long listID = 0;
    UInt32 key = 0;
    uint64_t lastUse = 0;
    // By item ID.
    std::vector<Cell> cells;

    Column(const CPlayList* forList, UInt32 forKey) : list(forList), listID(forList->GetID()), key(forKey) {}
    ~Column() {
        for (Cell& cell : cells)
            if (cell.data) cell.data->Release();
    }
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    Cell& At(uint64_t id) {
        if (id >= cells.size()) cells.resize(size_t(id) + 1);
        return cells[size_t(id)];
    }
    // The cell of the item while it holds the same song, else null.
    Cell* Of(uint64_t id, CPlayListItem* item) {
        if (id >= cells.size()) return nullptr;
        Cell& cell = cells[size_t(id)];
        return cell.data && cell.item == item && cell.songID == item->GetSongID(false) ? &cell : nullptr;
    }
    // Nothing of the key changed in the song since the cell was read: it is
    // the value as it stands, with no need to look at the value.
    bool Unchanged(const Cell& cell, const CFOptionFlags options[2]) const {
        return cell.kind != kUnread && cell.options == options[cell.caseSensitiveB] &&
               cell.changes == CDataChanges::Count(key, cell.owner);
    }
    // The song still owns the value: a value taken out of its song (or the
    // song's values cleared) has no owner, and a song keeps one value object
    // per key while it has the key.
    static bool Owned(const Cell& cell) { return cell.data->GetOwner() == cell.owner; }
};

// The kept columns of every list, at most kKeptCells cells in all: the
// columns used longest ago go first.
struct CP_SortKeys::Kept {
    std::mutex mutex;
    std::vector<Column*> columns;
    uint64_t clock = 0;
};

namespace {
// Some 9 MB for each column of a list of 100,000 items (beyond the keys,
// which the values keep until they change).
constexpr size_t kKeptCells = size_t(1) << 19;
} // namespace

CP_SortKeys::Kept& CP_SortKeys::TheKept() {
    // Never destroyed: at the process's end the values may be gone.
    static Kept* kept = new Kept;
    return *kept;
}

CP_SortKeys::Column* CP_SortKeys::TakeColumn(const CPlayList* list, UInt32 key) {
    Column* found = nullptr;
    {
        Kept& kept = TheKept();
        std::lock_guard<std::mutex> lock(kept.mutex);
        for (size_t i = 0; i < kept.columns.size(); ++i) {
            if (kept.columns[i]->list == list && kept.columns[i]->key == key) {
                found = kept.columns[i];
                kept.columns.erase(kept.columns.begin() + ptrdiff_t(i));
                break;
            }
        }
    }
    // Another list where a gone one was.
    if (found && found->listID != list->GetID()) {
        delete found;
        found = nullptr;
    }
    return found ? found : new Column(list, key);
}

void CP_SortKeys::GiveColumn(Column* column) {
    std::vector<Column*> gone;
    {
        Kept& kept = TheKept();
        std::lock_guard<std::mutex> lock(kept.mutex);
        column->lastUse = ++kept.clock;
        // A sort of the same list by the same key on another thread gave
        // its column meanwhile: this one is newer.
        for (size_t i = 0; i < kept.columns.size(); ++i) {
            if (kept.columns[i]->list == column->list && kept.columns[i]->key == column->key) {
                gone.push_back(kept.columns[i]);
                kept.columns.erase(kept.columns.begin() + ptrdiff_t(i));
                break;
            }
        }
        kept.columns.push_back(column);
        size_t cells = 0;
        for (Column* c : kept.columns) cells += c->cells.size();
        while (cells > kKeptCells && !kept.columns.empty()) {
            auto oldest = std::min_element(kept.columns.begin(), kept.columns.end(),
                                           [](Column* a, Column* b) { return a->lastUse < b->lastUse; });
            cells -= (*oldest)->cells.size();
            gone.push_back(*oldest);
            kept.columns.erase(oldest);
        }
    }
    for (Column* c : gone) delete c;
}

void CP_SortKeys::Forget(const CPlayList* list) {
    std::vector<Column*> gone;
    {
        Kept& kept = TheKept();
        std::lock_guard<std::mutex> lock(kept.mutex);
        auto end = std::stable_partition(kept.columns.begin(), kept.columns.end(),
                                         [list](Column* c) { return c->list != list; });
        gone.assign(end, kept.columns.end());
        kept.columns.erase(end, kept.columns.end());
    }
    for (Column* c : gone) delete c;
}

// A sort of 100,000 items needs some 13 MB of work space: allocated afresh
// each time, its pages are first touched (and faulted in) by every sort, at
// a cost beyond that of the comparisons. A thread keeps the last sort's
// buffers, emptied, for its next one.
struct CP_SortKeys::Spare {
    std::vector<Hot> hot;
    std::vector<Entry> entries;
    std::vector<Value> rankValues;
    std::vector<uint32_t> order;
    std::vector<uint8_t> starts;
    std::vector<Rec> recs;
    std::vector<std::shared_ptr<const std::string>> heldKeys;
    bool takenB = false;
};

CP_SortKeys::Spare& CP_SortKeys::ThreadSpare() {
    thread_local Spare spare;
    return spare;
}

void CP_SortKeys::SwapSpare(Spare& spare) {
    i_hot.swap(spare.hot);
    i_entries.swap(spare.entries);
    i_rankValues.swap(spare.rankValues);
    i_order.swap(spare.order);
    i_starts.swap(spare.starts);
    i_recs.swap(spare.recs);
    i_heldKeys.swap(spare.heldKeys);
}

void CP_SortKeys::TakeSpare() {
    Spare& spare = ThreadSpare();
    // A sort within a sort makes its own.
    if (spare.takenB) return;
    spare.takenB = true;
    i_tookSpareB = true;
    SwapSpare(spare);
    i_hot.clear();
    i_entries.clear();
    i_rankValues.clear();
    i_order.clear();
    i_starts.clear();
    i_recs.clear();
    i_heldKeys.clear();
}

void CP_SortKeys::GiveSpare() {
    if (!i_tookSpareB) return;
    Spare& spare = ThreadSpare();
    spare.takenB = false;
    // A list of more than a million items keeps nothing.
    if (i_entries.capacity() > (size_t(1) << 20)) return;
    SwapSpare(spare);
}

CP_SortKeys::CP_SortKeys(CPlayList* list, const CM_SortSpec& spec, const std::vector<uint64_t>& ids)
    : i_list(list), i_spec(&spec), i_keys(spec.GetKeys()), i_outer(t_keys) {
    TakeSpare();
    uint64_t end = 0;
    for (uint64_t id : ids) end = std::max(end, id + 1);
    i_hot.resize(size_t(end));
    uint32_t slots = 0;
    for (uint64_t id : ids)
        if (!i_hot[size_t(id)].slot) i_hot[size_t(id)].slot = ++slots;
    i_entries.resize(slots);
    for (uint64_t id : ids) i_entries[i_hot[size_t(id)].slot - 1].id = id;
    i_values.resize(i_keys.size());
    i_columns.assign(i_keys.size(), nullptr);
    i_options[0] = CFStringCompareOptions(false);
    i_options[1] = CFStringCompareOptions(true);
    if (list)
        for (size_t k = 0; k < i_keys.size(); ++k)
            if (!IsPlaceKey(i_keys[k])) {
                i_columns[k] = TakeColumn(list, i_keys[k]);
                // Grown to every item at once: cell by cell, each growth
                // moved all the cells before it.
                if (i_columns[k]->cells.size() < end) i_columns[k]->cells.resize(size_t(end));
            }
    if (list && !i_keys.empty() && !Rank()) {
        for (Hot& hot : i_hot) hot.rank = 0;
    }
    i_heldKeys.clear();
    t_keys = this;
}

CP_SortKeys::~CP_SortKeys() {
    t_keys = i_outer;
    for (std::vector<Value>& values : i_values)
        for (Value& value : values)
            if (value.data) value.data->Release();
    i_heldKeys.clear();
    for (Column* column : i_columns)
        if (column) GiveColumn(column);
    GiveSpare();
}

CP_SortKeys* CP_SortKeys::For(const CPlayList* list, const CM_SortSpec* spec) {
    for (CP_SortKeys* keys = t_keys; keys; keys = keys->i_outer)
        if (keys->i_list == list && keys->i_spec == spec) return keys;
    return nullptr;
}

CP_SortKeys::Entry& CP_SortKeys::EntryAt(uint32_t slot) {
    Entry& entry = i_entries[slot];
    if (!entry.readB) {
        entry.readB = true;
        entry.item = i_list->GetItemVec()[static_cast<unsigned long>(entry.id)];
        entry.meta = entry.item ? entry.item->GetMeta() : nullptr;
        entry.placedB = entry.meta && entry.meta->GetItem();
    }
    return entry;
}

bool CP_SortKeys::ReadKept(Entry& entry, size_t keyIndex, Value& value, bool needData) {
    Column* column = i_columns[keyIndex];
    if (!column || entry.item->GetPLIType() != SDB_kPLItem_SONG) return false;
    const Column::Cell* cell = column->Of(entry.id, entry.item);
    if (!cell || !column->Unchanged(*cell, i_options)) return false;
    if (entry.meta->GetMetaType(i_keys[keyIndex], false) != CMeta_PLItem::kLoc_Song) return false;
    value.kind = cell->kind;
    value.number = cell->number;
    value.key = cell->bytes;
    value.keyLength = cell->keyLength;
    value.caseSensitiveB = cell->caseSensitiveB;
    value.data = needData ? cell->data->Retain() : kPresent;
    return true;
}

void CP_SortKeys::Read(Entry& entry, size_t keyIndex, Value& value, bool needData) {
    if (ReadKept(entry, keyIndex, value, needData)) return;
    const UInt32 key = i_keys[keyIndex];
    CData* data = nullptr;
    bool asked = false;
    Column::Cell* cell = nullptr;
    // The count of the song's changes to the key, taken before its value is
    // read: a change after it moves it on.
    uint64_t changes = 0;
    if (entry.meta->GetMetaType(key, false) == CMeta_PLItem::kLoc_Song) {
        Column* column = i_columns[keyIndex];
        if (column && entry.item->GetPLIType() == SDB_kPLItem_SONG) {
            cell = column->Of(entry.id, entry.item);
            if (cell) changes = CDataChanges::Count(key, cell->owner);
            if (cell && Column::Owned(*cell)) {
                data = cell->data->Retain();
                asked = true;
            } else {
                cell = &column->At(entry.id);
                if (cell->data) cell->data->Release();
                *cell = Column::Cell();
                cell->item = entry.item;
                cell->songID = entry.item->GetSongID(false);
            }
        }
        if (!asked) {
            // The song's own value, as the row's metadata would answer it,
            // with the song looked up once for all its keys.
            if (!entry.songReadB) {
                entry.songReadB = true;
                entry.song = entry.item->GetSong(false);
            }
            if (entry.song) {
                CMeta* songMeta = entry.song->GetMeta();
                changes = CDataChanges::Count(key, songMeta);
                data = songMeta->CopyData(key, CMeta::kRead_IfCalc);
                asked = true;
                // Only a value the song keeps is known again by its owner.
                if (cell && data && !data->IsEphemeral() && data->GetOwner() == songMeta) {
                    cell->data = data->Retain();
                    cell->owner = songMeta;
                }
            }
        }
    }
    if (!asked) data = entry.meta->CopyData(key, CMeta::kRead_IfCalc);
    if (cell && (!data || cell->data != data)) cell = nullptr;
    value.data = data;
    if (!data) {
        value.kind = kNone;
    } else if (typeid(*data) == typeid(CData_Integer)) {
        value.kind = kInteger;
        value.number = static_cast<CData_Integer*>(data)->Get();
    } else if (typeid(*data) == typeid(CData_String)) {
        auto* text = static_cast<CData_String*>(data);
        value.caseSensitiveB = text->IsCaseSensitive();
        // The value keeps its key until it changes: a sort after the first
        // makes none.
        std::shared_ptr<const std::string> collationKey = text->GetCollationKey(i_options[value.caseSensitiveB]);
        if (!collationKey) {
            // No text: the value's own comparison knows what that means.
            value.kind = kOther;
        } else {
            value.kind = kText;
            value.key = collationKey->data();
            value.keyLength = uint32_t(collationKey->size());
            // Held while the bytes are compared: the value lets go of its
            // key when it changes.
            if (cell)
                cell->key = std::move(collationKey);
            else
                i_heldKeys.push_back(std::move(collationKey));
        }
    } else {
        value.kind = kOther;
    }
    if (cell) {
        cell->kind = value.kind;
        cell->number = value.number;
        cell->bytes = value.key;
        cell->keyLength = value.keyLength;
        cell->caseSensitiveB = value.caseSensitiveB;
        cell->options = i_options[value.caseSensitiveB];
        cell->changes = changes;
    }
    if (!needData && data) {
        data->Release();
        value.data = kPresent;
    }
}

CP_SortKeys::Value& CP_SortKeys::ValueAt(uint32_t slot, size_t keyIndex) {
    std::vector<Value>& values = i_values[keyIndex];
    if (values.empty()) values.resize(i_entries.size());
    Value& value = values[slot];
    if (value.kind == kUnread) Read(i_entries[slot], keyIndex, value, true);
    return value;
}

int CP_SortKeys::CompareValues(const Value& a, const Value& b) const {
    if (!a.data) return b.data ? -1 : 0;
    if (!b.data) return 1;
    if (a.kind == kText && b.kind == kText && a.caseSensitiveB == b.caseSensitiveB) {
        // As std::string::compare of the two keys.
        const int order = std::memcmp(a.key, b.key, std::min(a.keyLength, b.keyLength));
        if (order) return order < 0 ? -1 : 1;
        return a.keyLength < b.keyLength ? -1 : (a.keyLength > b.keyLength ? 1 : 0);
    }
    if (a.kind == kInteger && b.kind == kInteger) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    return a.data->CompareTo(*b.data);
}

CP_SortKeys::Rec CP_SortKeys::MakeRec(const Value& value, uint32_t slot) {
    return value.kind == kText ? SortRec::OfKey(value.key, value.keyLength, slot) : SortRec::OfNumber(value.number, slot);
}

bool CP_SortKeys::Refine(std::vector<uint32_t>& order, size_t begin, size_t end, size_t keyIndex,
                         std::vector<Value>& values, std::vector<uint8_t>& starts) {
    if (keyIndex == i_keys.size() || end - begin < 2) return true;
    const UInt32 key = i_keys[keyIndex];
    const bool place = IsPlaceKey(key);
    // The values of this key, read in the order the items are in now (the
    // main key's may have been read with the items).
    Kind kind = kNone;
    bool caseSensitive = false;
    for (size_t i = begin; i < end; ++i) {
        Value& value = values[order[i]];
        if (keyIndex > 0) value = Value();
        Entry& entry = i_entries[order[i]];
        if (place) {
            value.kind = kInteger;
            value.data = nullptr;
            value.number = key == kKey_Sort ? entry.item->GetIndex_Sort1() : long(entry.item->GetPLI_ID());
            continue;
        }
        // Only the ranks are kept.
        if (value.kind == kUnread) Read(entry, keyIndex, value, false);
        if (value.kind == kNone) continue;
        if (kind == kNone) {
            kind = value.kind;
            caseSensitive = value.caseSensitiveB;
        }
        // Ranks stand only for values ordered as bytes or numbers.
        if (value.kind != kind || (kind != kText && kind != kInteger) || value.caseSensitiveB != caseSensitive)
            return false;
    }
    // The items without a value first (last for a key whose true values come
    // first), then the others sorted as records that hold the heads of their
    // keys: the sort moves and mostly compares memory of its own rather than
    // reaching for every item's key.
    const bool reversed = IsTrueFirstKey(key);
    auto none = [&](uint32_t slot) { return values[slot].kind == kNone; };
    auto first = order.begin() + ptrdiff_t(begin);
    auto last = order.begin() + ptrdiff_t(end);
    const auto split = reversed ? std::partition(first, last, [&](uint32_t slot) { return !none(slot); })
                                : std::partition(first, last, none);
    const size_t mid = size_t(split - order.begin());
    const size_t valuesBegin = reversed ? begin : mid;
    const size_t valuesEnd = reversed ? mid : end;
    std::vector<Rec>& recs = i_recs;
    recs.clear();
    for (size_t i = valuesBegin; i < valuesEnd; ++i) recs.push_back(MakeRec(values[order[i]], order[i]));
    if (reversed)
        std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return CompareRecs(b, a) < 0; });
    else
        std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return CompareRecs(a, b) < 0; });
    // The runs of equal values: the items without one are one.
    std::vector<std::pair<size_t, size_t>> runs;
    if (mid != begin && mid != end) starts[mid] = 1;
    const size_t nonesBegin = reversed ? mid : begin;
    const size_t nonesEnd = reversed ? end : mid;
    if (nonesEnd - nonesBegin > 1) runs.emplace_back(nonesBegin, nonesEnd);
    size_t runStart = valuesBegin;
    for (size_t i = valuesBegin; i < valuesEnd; ++i) {
        const size_t r = i - valuesBegin;
        order[i] = recs[r].slot;
        if (r == 0 || CompareRecs(recs[r - 1], recs[r]) == 0) continue;
        starts[i] = 1;
        if (i - runStart > 1) runs.emplace_back(runStart, i);
        runStart = i;
    }
    if (valuesEnd - runStart > 1) runs.emplace_back(runStart, valuesEnd);
    if (place) return true;
    for (const auto& [from, to] : runs)
        if (!Refine(order, from, to, keyIndex + 1, values, starts)) return false;
    return true;
}

bool CP_SortKeys::Rank() {
    // Items without a row, metadata or a row its metadata knows compare
    // through their entries. The main key's values the list kept as they
    // stand are taken in the same pass; the other items' songs are looked up
    // after it in the order of their IDs: neighbouring look-ups walk the same
    // part of the library's song map, where the items' own order would reach
    // all over it for every item.
    std::vector<uint32_t>& order = i_order;
    order.reserve(i_entries.size());
    std::vector<Value>& values = i_rankValues;
    values.assign(i_entries.size(), Value());
    const bool byValue = !i_keys.empty() && !IsPlaceKey(i_keys[0]);
    std::vector<std::pair<unsigned long, uint32_t>> bySong;
    for (uint32_t slot = 0; slot < i_entries.size(); ++slot) {
        Entry& entry = EntryAt(slot);
        if (!(entry.item && entry.meta && entry.placedB)) continue;
        order.push_back(slot);
        if (!byValue || ReadKept(entry, 0, values[slot], false)) continue;
        if (entry.item->GetPLIType() != SDB_kPLItem_SONG ||
            entry.meta->GetMetaType(i_keys[0], false) != CMeta_PLItem::kLoc_Song)
            continue;
        // A value its song still owns is reached without the song.
        if (const Column::Cell* cell = i_columns[0] ? i_columns[0]->Of(entry.id, entry.item) : nullptr)
            if (Column::Owned(*cell)) continue;
        bySong.emplace_back(entry.item->GetSongID(false), slot);
    }
    std::sort(bySong.begin(), bySong.end());
    for (const auto& [songID, slot] : bySong) {
        Entry& entry = i_entries[slot];
        entry.songReadB = true;
        entry.song = entry.item->GetSong(false);
    }
    std::vector<uint8_t>& starts = i_starts;
    starts.assign(order.size(), 0);
    if (!order.empty()) starts[0] = 1;
    if (!Refine(order, 0, order.size(), 0, values, starts)) return false;
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        rank += starts[i];
        i_hot[size_t(i_entries[order[i]].id)].rank = rank;
    }
    return true;
}

int CP_SortKeys::CompareEntries(uint32_t a, uint32_t b, Entry& ea, Entry& eb) {
    if (!ea.meta || !eb.meta) return 0;
    IdleGraphics_IfMain("p_Compare");
    for (size_t k = 0; k < i_keys.size(); ++k) {
        const UInt32 key = i_keys[k];
        if (key == kKey_Sort) return Sign(ea.item->GetIndex_Sort1() - eb.item->GetIndex_Sort1());
        if (key == kKey_PLI) return Sign(long(ea.item->GetPLI_ID()) - long(eb.item->GetPLI_ID()));
        const int order = CompareValues(ValueAt(a, k), ValueAt(b, k));
        if (order != 0) return IsTrueFirstKey(key) ? -order : order;
    }
    return 0;
}

bool CP_SortKeys::Compare(uint64_t a, uint64_t b, int* result) {
    if (a >= i_hot.size() || b >= i_hot.size()) return false;
    const Hot hotA = i_hot[size_t(a)];
    const Hot hotB = i_hot[size_t(b)];
    if (!hotA.slot || !hotB.slot) return false;
    if (hotA.rank && hotB.rank) {
        IdleGraphics_IfMain("p_Compare");
        *result = hotA.rank < hotB.rank ? -1 : (hotA.rank > hotB.rank ? 1 : 0);
        return true;
    }
    Entry& ea = EntryAt(hotA.slot - 1);
    Entry& eb = EntryAt(hotB.slot - 1);
    if (!ea.item || !eb.item) {
        *result = eb.item ? -1 : (ea.item ? 1 : 0);
        return true;
    }
    // Metadata that does not know its row compares places as values: the
    // item's own comparison does that.
    if (ea.meta && eb.meta && (!ea.placedB || !eb.placedB)) return false;
    *result = CompareEntries(hotA.slot - 1, hotB.slot - 1, ea, eb);
    return true;
}
