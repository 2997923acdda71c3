#pragma once
// The reference both sort benchmarks measure against: std::sort of byte
// strings made beforehand (ICU sort keys), each pass on a fresh copy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using KeyedItem = std::pair<std::string, uint32_t>;

inline void SortPrecomputedKeys(benchmark::State& state, const std::vector<KeyedItem>& keys) {
    std::vector<KeyedItem> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = keys;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}
