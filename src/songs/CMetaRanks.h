#pragma once
// Records ranked once under a sort order: each record's values of the
// order's keys are read once (one look-up under its lock each, the tie-break
// keys' only for the records still tied) and compared as they are held:
// texts by the collation keys their values keep, integers as numbers, any
// other value by its own comparison. Two records' ranks then order them
// exactly as CMeta::Compare under the order does (no direction: ascending),
// where comparing record by record took both records' locks, looked both
// values up, retained and released them and collated them again at every
// one of the n log n comparisons.
//
// The values are those the records had while they were ranked; a record
// changed afterwards keeps its rank. What a ranking read of each record's
// value of a key is kept for the next ranking by the key, which takes it as
// it stands while the record's count of changes to the key (CDataChanges)
// and the text order's options stand.

#include <cstddef>
#include <cstdint>
#include <vector>

class CMeta;
class CM_SortSpec;

class CMetaRanks {
public:
    // A null record ranks as one without any value.
    CMetaRanks(const std::vector<CMeta*>& records, const CM_SortSpec& spec);
    CMetaRanks(const CMetaRanks&) = delete;
    CMetaRanks& operator=(const CMetaRanks&) = delete;

    // The rank of records[i]: equal ranks compare equal, a lower rank first.
    uint32_t Rank(size_t i) const { return i_ranks[i]; }
    // The positions of the records in their order; equal records in the
    // order they were given.
    const std::vector<uint32_t>& Order() const { return i_order; }

    // Puts records into the order of spec, ascending, equal records keeping
    // their order (std::stable_sort by CMeta::Compare).
    static void Sort(std::vector<CMeta*>& records, const CM_SortSpec& spec);

private:
    std::vector<uint32_t> i_order;
    std::vector<uint32_t> i_ranks;
};
