#include "songs/CDataChanges.h"

#include <atomic>

namespace {

// Enough counts that one edit moves the count of few other songs' values of
// the key.
constexpr unsigned kCountBits = 12;
std::atomic<uint64_t> s_counts[size_t(1) << kCountBits];

std::atomic<uint64_t>& CountOf(UInt32 key, const CMeta* owner) {
    const uint64_t mixed = (uint64_t(reinterpret_cast<uintptr_t>(owner)) >> 4) * 0x9E3779B97F4A7C15ull ^
                           uint64_t(key) * 0xC2B2AE3D27D4EB4Full;
    return s_counts[(mixed * 0x9E3779B97F4A7C15ull) >> (64 - kCountBits)];
}

} // namespace

uint64_t CDataChanges::Count(UInt32 key, const CMeta* owner) {
    return CountOf(key, owner).load(std::memory_order_acquire);
}

void CDataChanges::Note(UInt32 key, const CMeta* owner) {
    CountOf(key, owner).fetch_add(1, std::memory_order_acq_rel);
}
