// The audio path's per-block work, one second of song (44,100 frames) at a
// time: the sample conversions, the playback ring's write and read, and the
// pitch/tempo/volume layer. Goal: each far below one second per second of
// song (the render thread reads a block every few milliseconds), and the
// layer bypassing SoundTouch without a pitch or tempo change.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/CAS_Adapters.h"
#include "audio/CAS_Deque.h"
#include "audio/CAS_Ring.h"
#include "audio/CAS_SampleConvert.h"

namespace {

std::vector<CAS_StereoRecI> OneSecond() {
    std::vector<CAS_StereoRecI> frames(kFramesPerSecond);
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto v = static_cast<int16_t>(12000 * std::sin(k * 0.0627));
        frames[k] = {v, static_cast<int16_t>(-v)};
    }
    return frames;
}

void BM_IntToFloatSecond(benchmark::State& state) {
    const std::vector<CAS_StereoRecI> in = OneSecond();
    std::vector<CAS_StereoRecF> out(in.size());
    for (auto _ : state) {
        ConvertItoF(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_IntToFloatSecond);

void BM_FloatToIntSecond(benchmark::State& state) {
    std::vector<CAS_StereoRecF> in(kFramesPerSecond);
    ConvertItoF(OneSecond().data(), in.data(), in.size());
    std::vector<CAS_StereoRecI> out(in.size());
    for (auto _ : state) {
        ConvertFtoI(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FloatToIntSecond);

// One second of float records through the ring, a copy pass in and a
// render-sized read out at a time.
void BM_RingSecond(benchmark::State& state) {
    auto* ring = new CAS_Ring;
    std::vector<CAS_StereoRecI> pass(kSamplesAtATime);
    std::vector<CAS_StereoRecI> render(4410 * kRecordsPerFrameF);
    const size_t second = FramesToFloatRecords(kFramesPerSecond);
    for (auto _ : state) {
        size_t in = 0, out = 0;
        while (out < second) {
            if (in < second) {
                ring->write(pass.data(), pass.size());
                in += pass.size();
            }
            int n = static_cast<int>(render.size());
            ring->read(render.data(), &n);
            out += static_cast<size_t>(n);
        }
        int n = static_cast<int>(ring->size());
        std::vector<CAS_StereoRecI> rest(static_cast<size_t>(n));
        ring->read(rest.data(), &n);
    }
    ring->Release();
}
BENCHMARK(BM_RingSecond);

// One second of float frames through the layer; argument 0 is the bypass,
// 1 a pitch shift of three semitones.
void BM_PitchTempoVolumeSecond(benchmark::State& state) {
    auto* layer = new CAS_Adapt_PitchTempoVolume<CAS_Deque>;
    int size = 0;
    layer->open(false, &size);
    layer->i_pitch = static_cast<int16_t>(state.range(0) ? 3 : 0);
    layer->i_gain = 0.8f;
    std::vector<CAS_StereoRecF> second(kFramesPerSecond);
    ConvertItoF(OneSecond().data(), second.data(), second.size());
    std::vector<CAS_StereoRecI> block(4410 * kRecordsPerFrameF);
    for (auto _ : state) {
        layer->cas_write(reinterpret_cast<CAS_StereoRecI*>(second.data()), second.size() * kRecordsPerFrameF);
        for (size_t got = 0; got < kFramesPerSecond; got += 4410) {
            int n = static_cast<int>(block.size());
            layer->read(block.data(), &n);
        }
    }
    layer->Release();
}
BENCHMARK(BM_PitchTempoVolumeSecond)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
