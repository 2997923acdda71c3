#include "songs/CMetaRanks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "foundation/FourCharCodes.h"
#include "foundation/StringCompareOptions.h"
#include "songs/CData.h"
#include "songs/CDataChanges.h"
#include "songs/CMeta.h"
#include "songs/CSortSpec.h"
#include "songs/SortRec.h"

namespace {

// The key compared when an order has none: the playlist order.
constexpr UInt32 kKey_PLI = FourCC("piIx");

// Keys whose true values come first (a false value is never stored).
bool IsTrueFirstKey(UInt32 key) {
    return key == FourCC("PSNT") || key == FourCC("sgKJ") || key == FourCC("pStt");
}

enum Kind : uint8_t { kNone, kText, kInteger, kOther };

// One record's value of one key, held while its records are ranked.
struct Value {
    CData* data = nullptr; // retained when ownsB
    // A text's collation key, which its value keeps until it changes.
    std::shared_ptr<const std::string> key;
    long number = 0;
    Kind kind = kNone;
    bool caseSensitiveB = false;
    bool ownsB = true;
    // The key's bytes and the value's sort record (its slot aside), as the
    // cell that holds the value for the ranking has them.
    const std::string* keyP = nullptr;
    const SortRec* recP = nullptr;

    Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() {
        if (data && ownsB) data->Release();
    }
};

void Read(CMeta* meta, UInt32 key, const CFOptionFlags options[2], Value& value) {
    CData* data = meta ? meta->CopyData(key, CMeta::kRead_IfCalc) : nullptr;
    value.data = data;
    value.ownsB = true;
    if (!data) {
        value.kind = kNone;
    } else if (typeid(*data) == typeid(CData_Integer)) {
        value.kind = kInteger;
        value.number = static_cast<CData_Integer*>(data)->Get();
    } else if (typeid(*data) == typeid(CData_String)) {
        auto* text = static_cast<CData_String*>(data);
        value.caseSensitiveB = text->IsCaseSensitive();
        value.key = text->GetCollationKey(options[value.caseSensitiveB]);
        // No text: the value's own comparison knows what that means.
        value.kind = value.key ? kText : kOther;
    } else {
        value.kind = kOther;
    }
}

// What the last rankings by a key read of each record: the value (retained)
// with its owner, and what it was while the record's count of changes to the
// key (CDataChanges) stood at `changes`. A later ranking by the key takes it
// as it stands while that count and the text order's options stand and the
// record still owns the value (a value taken out of its record, or a record
// gone, loses its owner), instead of looking the value up under the
// record's lock again.
struct Cell {
    CMeta* owner = nullptr;
    CData* data = nullptr; // retained; null: the record had no value
    std::shared_ptr<const std::string> key;
    long number = 0;
    uint64_t changes = 0;
    CFOptionFlags options = 0;
    SortRec rec;
    Kind kind = kNone;
    bool caseSensitiveB = false;
    bool keptB = false;

    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    Cell(Cell&& other) noexcept { *this = std::move(other); }
    Cell& operator=(Cell&& other) noexcept {
        if (this == &other) return *this;
        if (data) data->Release();
        owner = other.owner;
        data = std::exchange(other.data, nullptr);
        key = std::move(other.key);
        number = other.number;
        changes = other.changes;
        options = other.options;
        rec = other.rec;
        kind = other.kind;
        caseSensitiveB = other.caseSensitiveB;
        keptB = std::exchange(other.keptB, false);
        return *this;
    }
    ~Cell() {
        if (data) data->Release();
    }
};

// The cells of one key, in the order of the records last ranked by it.
struct Column {
    UInt32 key = 0;
    uint64_t lastUse = 0;
    std::vector<Cell> cells;
    // The cells by record, made when the records come in another order.
    std::unordered_map<const CMeta*, uint32_t> at;
    bool atMadeB = false;

    Cell* Of(const CMeta* record, size_t position) {
        if (!record) return nullptr;
        if (position < cells.size() && cells[position].owner == record) return &cells[position];
        if (!atMadeB) {
            at.clear();
            for (uint32_t i = 0; i < cells.size(); ++i)
                if (cells[i].keptB) at.emplace(cells[i].owner, i);
            atMadeB = true;
        }
        const auto it = at.find(record);
        return it == at.end() ? nullptr : &cells[it->second];
    }
};

// Every key's kept column, at most kKeptCells cells in all: the columns used
// longest ago go first. A ranking takes its keys' columns out while it runs.
struct Kept {
    std::mutex mutex;
    std::vector<Column*> columns;
    uint64_t clock = 0;
};

// Some 10 MB for each column of 100,000 records (beyond the keys, which the
// values keep until they change).
constexpr size_t kKeptCells = size_t(1) << 19;

Kept& TheKept() {
    // Never destroyed: at the process's end the values may be gone.
    static Kept* kept = new Kept;
    return *kept;
}

Column* TakeColumn(UInt32 key) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (size_t i = 0; i < kept.columns.size(); ++i)
        if (kept.columns[i]->key == key) {
            Column* found = kept.columns[i];
            kept.columns.erase(kept.columns.begin() + ptrdiff_t(i));
            return found;
        }
    auto* made = new Column;
    made->key = key;
    return made;
}

void GiveColumn(Column* column) {
    std::vector<Column*> dropped;
    {
        Kept& kept = TheKept();
        std::lock_guard<std::mutex> lock(kept.mutex);
        column->lastUse = ++kept.clock;
        kept.columns.push_back(column);
        size_t cells = 0;
        for (const Column* c : kept.columns) cells += c->cells.size();
        while (cells > kKeptCells && !kept.columns.empty()) {
            auto oldest = std::min_element(kept.columns.begin(), kept.columns.end(),
                                           [](const Column* a, const Column* b) { return a->lastUse < b->lastUse; });
            cells -= (*oldest)->cells.size();
            dropped.push_back(*oldest);
            kept.columns.erase(oldest);
        }
    }
    // The values are released outside the lock.
    for (Column* c : dropped) delete c;
}

// As CData::CompareTo of the two values (CMeta::p_Compare's step for one
// key, before a true-first key turns it round).
int CompareValues(const Value& a, const Value& b) {
    if (!a.data) return b.data ? -1 : 0;
    if (!b.data) return 1;
    if (a.kind == kText && b.kind == kText && a.caseSensitiveB == b.caseSensitiveB) {
        const int order = a.keyP->compare(*b.keyP);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    if (a.kind == kInteger && b.kind == kInteger)
        return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    return a.data->CompareTo(*b.data);
}

SortRec MakeRec(const Value& value, uint32_t at) {
    if (value.recP) {
        SortRec rec = *value.recP;
        rec.slot = at;
        return rec;
    }
    return value.kind == kText ? SortRec::OfKey(value.keyP->data(), uint32_t(value.keyP->size()), at)
                               : SortRec::OfNumber(value.number, at);
}

class Ranker {
public:
    Ranker(const std::vector<CMeta*>& records, const CM_SortSpec& spec, std::vector<uint32_t>& order,
           std::vector<uint8_t>& starts)
        : i_records(records), i_keys(spec.GetKeys()), i_order(order), i_starts(starts) {
        if (i_keys.empty()) i_keys.push_back(kKey_PLI);
        i_options[0] = CFStringCompareOptions(false);
        i_options[1] = CFStringCompareOptions(true);
        for (UInt32 key : i_keys) i_columns.push_back(TakeColumn(key));
        i_next.resize(i_keys.size());
    }
    // The cells read replace the columns' cells, in the records' order; a
    // record not read by a key keeps the cell it had.
    ~Ranker() {
        for (size_t k = 0; k < i_keys.size(); ++k) {
            Column* column = i_columns[k];
            std::vector<Cell>& next = i_next[k];
            next.resize(i_records.size());
            for (size_t i = 0; i < next.size(); ++i) {
                if (next[i].owner) continue;
                if (Cell* old = column->Of(i_records[i], i); old && old->keptB) next[i] = std::move(*old);
            }
            for (Cell& cell : next)
                if (!cell.keptB && cell.data) {
                    cell.data->Release();
                    cell.data = nullptr;
                }
            column->cells.swap(next);
            column->at.clear();
            column->atMadeB = false;
            GiveColumn(column);
        }
    }
    Ranker(const Ranker&) = delete;
    Ranker& operator=(const Ranker&) = delete;

    // The value of the record at a position by the key at keyIndex: the kept
    // cell while it stands, else read from the record (and kept).
    void ReadAt(uint32_t position, size_t keyIndex, Value& value) {
        CMeta* record = i_records[position];
        const UInt32 key = i_keys[keyIndex];
        std::vector<Cell>& next = i_next[keyIndex];
        if (next.empty()) next.resize(i_records.size());
        Cell& cell = next[position];
        Cell* old = i_columns[keyIndex]->Of(record, position);
        if (old && old->keptB && old->changes == CDataChanges::Count(key, record) &&
            (old->kind != kText || old->options == i_options[old->caseSensitiveB])) {
            cell = std::move(*old);
        } else {
            // The count before the value: a change meanwhile shows next time.
            const uint64_t changes = record ? CDataChanges::Count(key, record) : 0;
            Value read;
            Read(record, key, i_options, read);
            cell = Cell();
            cell.owner = record;
            cell.data = std::exchange(read.data, nullptr);
            cell.key = std::move(read.key);
            cell.number = read.number;
            cell.changes = changes;
            cell.kind = read.kind;
            cell.caseSensitiveB = read.caseSensitiveB;
            cell.options = i_options[read.caseSensitiveB];
            // Only a value the record holds itself, as bytes or a number: a
            // computed value or one of another container follows no count.
            cell.keptB = record && cell.data && !cell.data->IsEphemeral() && cell.data->GetOwner() == record &&
                         (cell.kind == kText || cell.kind == kInteger);
            if (cell.kind == kText)
                cell.rec = SortRec::OfKey(cell.key->data(), uint32_t(cell.key->size()), 0);
            else if (cell.kind == kInteger)
                cell.rec = SortRec::OfNumber(cell.number, 0);
        }
        // The cell holds the value for the rest of the ranking.
        value.data = cell.data;
        value.ownsB = false;
        value.keyP = cell.key.get();
        value.number = cell.number;
        value.kind = cell.kind;
        value.caseSensitiveB = cell.caseSensitiveB;
        value.recP = (cell.kind == kText || cell.kind == kInteger) ? &cell.rec : nullptr;
    }

    // Orders i_order[begin, end), records equal by the keys before keyIndex,
    // by the key at keyIndex and those after it; marks where a record
    // differs from the one before it.
    void Refine(size_t begin, size_t end, size_t keyIndex) {
        if (end - begin < 2 || keyIndex == i_keys.size()) return;
        const UInt32 key = i_keys[keyIndex];
        const size_t count = end - begin;
        std::vector<Value> values(count);
        bool byRecs = true;
        Kind kind = kNone;
        bool caseSensitive = false;
        for (size_t j = 0; j < count; ++j) {
            Value& value = values[j];
            ReadAt(i_order[begin + j], keyIndex, value);
            if (value.kind == kNone) continue;
            if (kind == kNone) {
                kind = value.kind;
                caseSensitive = value.caseSensitiveB;
            }
            // Only values that order as bytes or as numbers, all alike.
            if (value.kind != kind || (kind != kText && kind != kInteger) ||
                value.caseSensitiveB != caseSensitive)
                byRecs = false;
        }
        const bool reversed = IsTrueFirstKey(key);
        // Positions in [0, count), stably ordered by the values.
        std::vector<uint32_t> at(count);
        std::iota(at.begin(), at.end(), 0u);
        const auto compare = [&](uint32_t a, uint32_t b) {
            const int order = CompareValues(values[a], values[b]);
            return reversed ? -order : order;
        };
        // Whether the record at a position equals the one before it.
        std::vector<uint8_t> same(count, 0);
        if (byRecs) {
            // The records without a value first (last for a true-first key),
            // then the others by their heads.
            const auto none = [&](uint32_t j) { return values[j].kind == kNone; };
            const auto split =
                reversed ? std::stable_partition(at.begin(), at.end(), [&](uint32_t j) { return !none(j); })
                         : std::stable_partition(at.begin(), at.end(), none);
            const auto first = reversed ? at.begin() : split;
            const auto last = reversed ? split : at.end();
            std::vector<SortRec> recs;
            recs.reserve(size_t(last - first));
            for (auto it = first; it != last; ++it) recs.push_back(MakeRec(values[*it], *it));
            if (reversed)
                std::stable_sort(recs.begin(), recs.end(),
                                 [](const SortRec& a, const SortRec& b) { return SortRec::Compare(b, a) < 0; });
            else
                std::stable_sort(recs.begin(), recs.end(),
                                 [](const SortRec& a, const SortRec& b) { return SortRec::Compare(a, b) < 0; });
            // Equal neighbours are told by the records in hand, not by the
            // keys all over memory.
            const size_t valuesFrom = size_t(first - at.begin());
            const size_t nones = count - recs.size();
            for (size_t j = 1; j < nones; ++j) same[reversed ? recs.size() + j : j] = 1;
            for (size_t r = 0; r < recs.size(); ++r) {
                first[ptrdiff_t(r)] = recs[r].slot;
                if (r > 0) same[valuesFrom + r] = SortRec::Compare(recs[r - 1], recs[r]) == 0;
            }
        } else {
            std::stable_sort(at.begin(), at.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
            for (size_t j = 1; j < count; ++j) same[j] = compare(at[j - 1], at[j]) == 0;
        }
        // The new order, and the runs of records equal by this key.
        std::vector<uint32_t> records(count);
        for (size_t j = 0; j < count; ++j) records[j] = i_order[begin + at[j]];
        std::vector<std::pair<size_t, size_t>> runs;
        size_t runStart = begin;
        for (size_t j = 0; j < count; ++j) {
            i_order[begin + j] = records[j];
            if (j == 0 || same[j]) continue;
            i_starts[begin + j] = 1;
            if (begin + j - runStart > 1) runs.emplace_back(runStart, begin + j);
            runStart = begin + j;
        }
        if (end - runStart > 1) runs.emplace_back(runStart, end);
        // This key's values go before the next key's are read.
        values.clear();
        for (const auto& [from, to] : runs) Refine(from, to, keyIndex + 1);
    }

private:
    const std::vector<CMeta*>& i_records;
    std::vector<UInt32> i_keys;
    std::vector<uint32_t>& i_order;
    std::vector<uint8_t>& i_starts;
    CFOptionFlags i_options[2] = {0, 0};
    std::vector<Column*> i_columns;
    // Per key, per record position: the cells this ranking read.
    std::vector<std::vector<Cell>> i_next;
};

} // namespace

CMetaRanks::CMetaRanks(const std::vector<CMeta*>& records, const CM_SortSpec& spec) {
    const size_t n = records.size();
    i_order.resize(n);
    std::iota(i_order.begin(), i_order.end(), 0u);
    std::vector<uint8_t> starts(n, 0);
    if (n) starts[0] = 1;
    Ranker(records, spec, i_order, starts).Refine(0, n, 0);
    i_ranks.assign(n, 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < n; ++i) {
        rank += starts[i];
        i_ranks[i_order[i]] = rank;
    }
}

void CMetaRanks::Sort(std::vector<CMeta*>& records, const CM_SortSpec& spec) {
    const CMetaRanks ranks(records, spec);
    std::vector<CMeta*> sorted;
    sorted.reserve(records.size());
    for (uint32_t i : ranks.Order()) sorted.push_back(records[i]);
    records.swap(sorted);
}
