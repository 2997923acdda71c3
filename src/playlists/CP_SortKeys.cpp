#include "playlists/CP_SortKeys.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <typeinfo>

#include "foundation/FourCharCodes.h"
#include "foundation/StringCompareOptions.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CData.h"
#include "songs/CMeta_PLItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "threads/CAppState.h"

namespace {

constexpr UInt32 kKey_PLI = FourCC("piIx");
constexpr UInt32 kKey_Sort = FourCC("stIx");

thread_local CP_SortKeys* t_keys = nullptr;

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
    std::string collationKeys;
    bool takenB = false;
};

CP_SortKeys::Spare& CP_SortKeys::ThreadSpare() {
    thread_local Spare spare;
    return spare;
}

void CP_SortKeys::TakeSpare() {
    Spare& spare = ThreadSpare();
    // A sort within a sort makes its own.
    if (spare.takenB) return;
    spare.takenB = true;
    i_tookSpareB = true;
    i_hot.swap(spare.hot);
    i_entries.swap(spare.entries);
    i_rankValues.swap(spare.rankValues);
    i_order.swap(spare.order);
    i_starts.swap(spare.starts);
    i_collationKeys.swap(spare.collationKeys);
    i_hot.clear();
    i_entries.clear();
    i_rankValues.clear();
    i_order.clear();
    i_starts.clear();
    i_collationKeys.clear();
}

void CP_SortKeys::GiveSpare() {
    if (!i_tookSpareB) return;
    Spare& spare = ThreadSpare();
    spare.takenB = false;
    // A list of more than a million items keeps nothing.
    if (i_entries.capacity() > (size_t(1) << 20)) return;
    i_hot.swap(spare.hot);
    i_entries.swap(spare.entries);
    i_rankValues.swap(spare.rankValues);
    i_order.swap(spare.order);
    i_starts.swap(spare.starts);
    i_collationKeys.swap(spare.collationKeys);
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
    if (list && !i_keys.empty() && !Rank()) {
        for (Hot& hot : i_hot) hot.rank = 0;
    }
    i_collationKeys.clear();
    t_keys = this;
}

CP_SortKeys::~CP_SortKeys() {
    t_keys = i_outer;
    for (std::vector<Value>& values : i_values)
        for (Value& value : values)
            if (value.data) value.data->Release();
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

void CP_SortKeys::Read(Entry& entry, UInt32 key, Value& value) {
    CData* data = nullptr;
    bool asked = false;
    if (entry.meta->GetMetaType(key, false) == CMeta_PLItem::kLoc_Song) {
        // The song's own value, as the row's metadata would answer it, with
        // the song looked up once for all its keys.
        if (!entry.songReadB) {
            entry.songReadB = true;
            entry.song = entry.item->GetSong(false);
        }
        if (entry.song) {
            data = entry.song->GetMeta()->CopyData(key, CMeta::kRead_IfCalc);
            asked = true;
        }
    }
    if (!asked) data = entry.meta->CopyData(key, CMeta::kRead_IfCalc);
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
        const std::shared_ptr<const std::string> key =
            text->GetCollationKey(CFStringCompareOptions(value.caseSensitiveB));
        if (!key) {
            // No text: the value's own comparison knows what that means.
            value.kind = kOther;
            return;
        }
        value.kind = kText;
        value.keyOffset = uint32_t(i_collationKeys.size());
        value.keyLength = uint32_t(key->size());
        i_collationKeys += *key;
    } else {
        value.kind = kOther;
    }
}

CP_SortKeys::Value& CP_SortKeys::ValueAt(uint32_t slot, size_t keyIndex) {
    std::vector<Value>& values = i_values[keyIndex];
    if (values.empty()) values.resize(i_entries.size());
    Value& value = values[slot];
    if (value.kind == kUnread) Read(i_entries[slot], i_keys[keyIndex], value);
    return value;
}

int CP_SortKeys::CompareValues(const Value& a, const Value& b) const {
    if (!a.data) return b.data ? -1 : 0;
    if (!b.data) return 1;
    if (a.kind == kText && b.kind == kText && a.caseSensitiveB == b.caseSensitiveB) {
        // As std::string::compare of the two keys.
        const char* keys = i_collationKeys.data();
        const int order = std::memcmp(keys + a.keyOffset, keys + b.keyOffset, std::min(a.keyLength, b.keyLength));
        if (order) return order < 0 ? -1 : 1;
        return a.keyLength < b.keyLength ? -1 : (a.keyLength > b.keyLength ? 1 : 0);
    }
    if (a.kind == kInteger && b.kind == kInteger) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    return a.data->CompareTo(*b.data);
}

bool CP_SortKeys::Refine(std::vector<uint32_t>& order, size_t begin, size_t end, size_t keyIndex,
                         std::vector<Value>& values, std::vector<uint8_t>& starts) {
    if (keyIndex == i_keys.size() || end - begin < 2) return true;
    const UInt32 key = i_keys[keyIndex];
    const bool place = IsPlaceKey(key);
    // The values of this key, read in the order the items are in now.
    Kind kind = kNone;
    bool caseSensitive = false;
    for (size_t i = begin; i < end; ++i) {
        Value& value = values[order[i]];
        value = Value();
        Entry& entry = i_entries[order[i]];
        if (place) {
            value.kind = kInteger;
            value.data = nullptr;
            value.number = key == kKey_Sort ? entry.item->GetIndex_Sort1() : long(entry.item->GetPLI_ID());
            continue;
        }
        Read(entry, key, value);
        // Only the ranks are kept.
        if (value.data) {
            value.data->Release();
            value.data = reinterpret_cast<CData*>(uintptr_t(1));
        }
        if (value.kind == kNone) continue;
        if (kind == kNone) {
            kind = value.kind;
            caseSensitive = value.caseSensitiveB;
        }
        // Ranks stand only for values ordered as bytes or numbers.
        if (value.kind != kind || (kind != kText && kind != kInteger) || value.caseSensitiveB != caseSensitive)
            return false;
    }
    const bool reversed = IsTrueFirstKey(key);
    auto compare = [&](uint32_t a, uint32_t b) {
        const Value& va = values[a];
        const Value& vb = values[b];
        // The places end the chain by their difference.
        if (place) return Sign(va.number - vb.number);
        const int order = CompareValues(va, vb);
        return reversed ? -order : order;
    };
    std::sort(order.begin() + ptrdiff_t(begin), order.begin() + ptrdiff_t(end),
              [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    // The runs of equal values, found before the next key overwrites them.
    std::vector<std::pair<size_t, size_t>> runs;
    size_t runStart = begin;
    for (size_t i = begin + 1; i <= end; ++i) {
        if (i < end && compare(order[i - 1], order[i]) == 0) continue;
        if (i < end) starts[i] = 1;
        if (i - runStart > 1) runs.emplace_back(runStart, i);
        runStart = i;
    }
    if (place) return true;
    for (const auto& [from, to] : runs)
        if (!Refine(order, from, to, keyIndex + 1, values, starts)) return false;
    return true;
}

bool CP_SortKeys::Rank() {
    // Items without a row, metadata or a row its metadata knows compare
    // through their entries.
    std::vector<uint32_t>& order = i_order;
    order.reserve(i_entries.size());
    for (uint32_t slot = 0; slot < i_entries.size(); ++slot) {
        const Entry& entry = EntryAt(slot);
        if (entry.item && entry.meta && entry.placedB) order.push_back(slot);
    }
    // The items' songs, looked up in the order of their IDs: neighbouring
    // look-ups walk the same part of the library's song map, where the
    // items' own order would reach all over it for every item.
    if (!i_keys.empty() && !IsPlaceKey(i_keys[0])) {
        std::vector<std::pair<unsigned long, uint32_t>> bySong;
        bySong.reserve(order.size());
        for (uint32_t slot : order) {
            const Entry& entry = i_entries[slot];
            if (entry.item->GetPLIType() == SDB_kPLItem_SONG &&
                entry.meta->GetMetaType(i_keys[0], false) == CMeta_PLItem::kLoc_Song)
                bySong.emplace_back(entry.item->GetSongID(false), slot);
        }
        std::sort(bySong.begin(), bySong.end());
        for (const auto& [songID, slot] : bySong) {
            Entry& entry = i_entries[slot];
            entry.songReadB = true;
            entry.song = entry.item->GetSong(false);
        }
    }
    std::vector<Value>& values = i_rankValues;
    values.assign(i_entries.size(), Value());
    i_collationKeys.reserve(order.size() * 48);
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
