#include "songs/CDataChanges.h"

#include <atomic>

namespace {

// One cache line per count: a load setting many keys' values on several
// threads does not have them fight over one line.
struct alignas(64) Counter {
    std::atomic<uint64_t> count{0};
};

constexpr size_t kCounters = 256;
Counter s_counters[kCounters];

Counter& CounterOf(UInt32 key) {
    return s_counters[(key * 2654435761u) >> 24];
}

} // namespace

uint64_t CDataChanges::Count(UInt32 key) {
    return CounterOf(key).count.load(std::memory_order_acquire);
}

void CDataChanges::Note(UInt32 key) {
    CounterOf(key).count.fetch_add(1, std::memory_order_acq_rel);
}
