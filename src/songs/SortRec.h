#pragma once
// What a ranking sort moves for one value: the first 16 bytes of its
// collation key as two big-endian words (or its number, ordered as unsigned
// with the sign bit flipped) beside the rest of the key, so that most
// comparisons read memory of the sort's own rather than reach for the key.

#include <algorithm>
#include <cstdint>
#include <cstring>

struct SortRec {
    uint64_t head[2] = {0, 0};
    const char* key = nullptr;
    uint32_t keyLength = 0;
    uint32_t slot = 0;

    static SortRec OfKey(const char* key, uint32_t length, uint32_t slot) {
        SortRec rec;
        rec.slot = slot;
        unsigned char head[16] = {};
        std::memcpy(head, key, std::min<size_t>(length, sizeof head));
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i < 8; ++i) rec.head[half] = (rec.head[half] << 8) | head[half * 8 + i];
        rec.key = key;
        rec.keyLength = length;
        return rec;
    }

    static SortRec OfNumber(long number, uint32_t slot) {
        SortRec rec;
        rec.slot = slot;
        rec.head[0] = uint64_t(number) ^ (uint64_t(1) << 63);
        return rec;
    }

    // As std::string::compare of the keys (or as the numbers compare): the
    // heads, padded with zeros, order as the bytes do; equal heads leave the
    // rest and the lengths to decide.
    static int Compare(const SortRec& a, const SortRec& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? -1 : 1;
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? -1 : 1;
        const uint32_t shorter = std::min(a.keyLength, b.keyLength);
        if (shorter > 16)
            if (const int order = std::memcmp(a.key + 16, b.key + 16, shorter - 16)) return order < 0 ? -1 : 1;
        return a.keyLength < b.keyLength ? -1 : (a.keyLength > b.keyLength ? 1 : 0);
    }
};
