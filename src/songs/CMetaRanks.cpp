#include "songs/CMetaRanks.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <typeinfo>

#include "foundation/FourCharCodes.h"
#include "foundation/StringCompareOptions.h"
#include "songs/CData.h"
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
    CData* data = nullptr; // retained
    // A text's collation key, which its value keeps until it changes.
    std::shared_ptr<const std::string> key;
    long number = 0;
    Kind kind = kNone;
    bool caseSensitiveB = false;

    Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() {
        if (data) data->Release();
    }
};

void Read(CMeta* meta, UInt32 key, const CFOptionFlags options[2], Value& value) {
    CData* data = meta ? meta->CopyData(key, CMeta::kRead_IfCalc) : nullptr;
    value.data = data;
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

// As CData::CompareTo of the two values (CMeta::p_Compare's step for one
// key, before a true-first key turns it round).
int CompareValues(const Value& a, const Value& b) {
    if (!a.data) return b.data ? -1 : 0;
    if (!b.data) return 1;
    if (a.kind == kText && b.kind == kText && a.caseSensitiveB == b.caseSensitiveB) {
        const int order = a.key->compare(*b.key);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    if (a.kind == kInteger && b.kind == kInteger)
        return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    return a.data->CompareTo(*b.data);
}

SortRec MakeRec(const Value& value, uint32_t at) {
    return value.kind == kText ? SortRec::OfKey(value.key->data(), uint32_t(value.key->size()), at)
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
            Read(i_records[i_order[begin + j]], key, i_options, value);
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
