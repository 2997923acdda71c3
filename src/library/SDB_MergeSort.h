#pragma once
// The stable bottom-up merge sort of a selection's IDs. The comparison is
// called once for every comparison made (it reports progress and may throw
// to cancel the sort), so it is never asked twice for the same answer.
//
// Runs of width 1, 2, 4, ... are merged pairwise. A merge wants a buffer as
// long as its right run; a buffer that cannot be had is halved until one
// can (the right run is then merged piece by piece), and with none at all
// the runs are merged in place by rotations: slower, never a failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace sdb_merge {

using Iter = std::vector<uint64_t>::iterator;

// Merges the sorted runs [first, middle) and [middle, last) without memory.
template <class Less>
void MergeInPlace(Iter first, Iter middle, Iter last, ptrdiff_t len1, ptrdiff_t len2, Less& less) {
    if (len1 == 0 || len2 == 0) return;
    if (len1 + len2 == 2) {
        if (less(*middle, *first)) std::iter_swap(first, middle);
        return;
    }
    Iter cut1, cut2;
    ptrdiff_t len11, len22;
    if (len1 > len2) {
        len11 = len1 / 2;
        cut1 = first + len11;
        cut2 = std::lower_bound(middle, last, *cut1, [&](uint64_t a, uint64_t b) { return less(a, b); });
        len22 = cut2 - middle;
    } else {
        len22 = len2 / 2;
        cut2 = middle + len22;
        cut1 = std::upper_bound(first, middle, *cut2, [&](uint64_t a, uint64_t b) { return less(a, b); });
        len11 = cut1 - first;
    }
    Iter newMiddle = std::rotate(cut1, middle, cut2);
    MergeInPlace(first, cut1, newMiddle, len11, len22, less);
    MergeInPlace(newMiddle, cut2, last, len1 - len11, len2 - len22, less);
}

// Merges [first, middle) with the right run [middle, last), which fits the
// buffer, from the back: equal IDs keep the left one first.
template <class Less>
void MergeWithBuffer(Iter first, Iter middle, Iter last, uint64_t* buffer, Less& less) {
    const ptrdiff_t rightLen = last - middle;
    std::copy(middle, last, buffer);
    ptrdiff_t i = (middle - first) - 1; // last of the left run
    ptrdiff_t j = rightLen - 1;         // last of the buffered run
    ptrdiff_t out = (last - first) - 1;
    while (j >= 0) {
        if (i >= 0 && less(buffer[j], first[i]))
            first[out--] = first[i--];
        else
            first[out--] = buffer[j--];
    }
}

} // namespace sdb_merge

// bufferLimit caps the buffer a merge may have, as if memory above it could
// not be had.
template <class Less>
void SDB_StableMergeSort(std::vector<uint64_t>& ids, Less& less,
                         size_t bufferLimit = std::numeric_limits<size_t>::max()) {
    using namespace sdb_merge;
    const size_t n = ids.size();
    for (size_t width = 1; width < n; width *= 2) {
        // The longest right run of this pass.
        size_t want = std::min(width, n - width);
        std::unique_ptr<uint64_t[]> buffer;
        while (want > 0) {
            if (want <= bufferLimit) buffer.reset(new (std::nothrow) uint64_t[want]);
            if (buffer) break;
            want /= 2;
        }
        for (size_t first = 0; first + width < n; first += 2 * width) {
            const Iter begin = ids.begin() + ptrdiff_t(first);
            Iter middle = begin + ptrdiff_t(width);
            const Iter end = ids.begin() + ptrdiff_t(std::min(first + 2 * width, n));
            // Runs already in order need no merge.
            if (!less(*middle, *(middle - 1))) continue;
            if (!buffer) {
                MergeInPlace(begin, middle, end, middle - begin, end - middle, less);
                continue;
            }
            // The right run in pieces the buffer holds, each merged into the
            // part already sorted before it.
            while (middle != end) {
                const Iter pieceEnd = middle + std::min<ptrdiff_t>(ptrdiff_t(want), end - middle);
                MergeWithBuffer(begin, middle, pieceEnd, buffer.get(), less);
                middle = pieceEnd;
            }
        }
    }
}
