// Correcting CD+G packs as a song plays: 300 packs a second must be checked,
// most of them clean, a few with a scratch. Goal: far below 1/300 s a pack.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "discs/CSubChannels.h"

namespace {

std::vector<CDG_SubCode> Packs(int errors) {
    std::mt19937 random(11);
    CSubChannels encoder;
    std::vector<CDG_SubCode> packs(300);
    for (CDG_SubCode& p : packs) {
        p.command = kCDG_Command;
        p.instruction = uint8_t(random() % 64);
        for (uint8_t& d : p.data) d = uint8_t(random() % 64);
        encoder.EncodeErrorCorrection(&p);
        for (int e = 0; e < errors; ++e) p.data[e * 5] ^= uint8_t(1 + random() % 63);
    }
    return packs;
}

// One second of a song's packs, with 0, 1 or 2 wrong symbols each.
void BM_CorrectOneSecond(benchmark::State& state) {
    const std::vector<CDG_SubCode> packs = Packs(int(state.range(0)));
    CSubChannels channels;
    channels.SetParams(kCSC_InOrder);
    for (auto _ : state) {
        for (CDG_SubCode pack : packs) {
            channels.DetectAndCorrectErrors(&pack);
            benchmark::DoNotOptimize(pack);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(packs.size()));
}
BENCHMARK(BM_CorrectOneSecond)->Arg(0)->Arg(1)->Arg(2);

// Raw subcode of one second (75 sectors) de-interleaved and corrected.
void BM_DeinterleaveOneSecond(benchmark::State& state) {
    std::vector<CDG_SubCode> packs = Packs(0);
    CSubChannels writer;
    writer.SetParams(kCSC_NoCorrection);
    std::vector<CDG_SubCode> onDisc(packs.size());
    for (size_t i = 0; i < packs.size(); ++i) {
        writer.push_back(&packs[i]);
        writer.pop_front(&onDisc[i]);
    }
    for (auto _ : state) {
        CSubChannels reader;
        CDG_SubCode pack;
        for (size_t at = 0; at + 4 <= onDisc.size(); at += 4) {
            reader.push_back4(&onDisc[at]);
            while (reader.size() >= 8 && reader.pop_front(&pack)) benchmark::DoNotOptimize(pack);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(onDisc.size()));
}
BENCHMARK(BM_DeinterleaveOneSecond);

} // namespace

BENCHMARK_MAIN();
