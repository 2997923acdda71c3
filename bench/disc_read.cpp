// Reading a 74-minute BIN image with its sheet as the CD stream does: 27
// sectors a call (the stream's buffer), from the first sector to the last.
// Goal: far above the 75 sectors a second that playing needs. The image is
// sparse: the reader's own work and the file reads, not the disk, are timed.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "discs/CDiscReader.h"
#include "platform/files/FSRef.h"
#include "threads/CThreads.h"

namespace {

constexpr uint64_t kSectors = 74ull * 60 * 75;
constexpr short kBatch = 27;

struct Image {
    std::string dir, bin;
    Image() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/sonvi-disc-read-XXXXXX";
        dir = mkdtemp(pattern.data()) ? pattern : std::string();
        if (dir.empty()) std::abort();
        std::ofstream(dir + "/Disc.cue") << "FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n";
        bin = dir + "/Disc.bin";
        std::ofstream(bin, std::ios::binary).close();
        std::filesystem::resize_file(bin, kSectors * kCDR_BytesPerRawSector);
    }
    ~Image() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_ReadWholeImage(benchmark::State& state) {
    static Image image;
    ScKeepShortcutExt_Alloc();
    FSRef ref;
    if (FSPathMakeRef(image.bin, &ref) != 0) {
        state.SkipWithError("no image");
        return;
    }
    std::vector<unsigned char> buffer(size_t(kBatch) * kCDR_BytesPerRawSector);
    for (auto _ : state) {
        CDiscReader reader;
        if (reader.Open(ref) != 0) {
            state.SkipWithError("the image did not open");
            return;
        }
        CPW_ProgData progress;
        progress.size = kSectors;
        reader.SetReadProgress(progress);
        reader.StartRead();
        for (uint64_t at = 0; at < kSectors; at += kBatch) {
            const short n = short(std::min<uint64_t>(kBatch, kSectors - at));
            if (reader.ReadSector_Buf(at, buffer.data(), n) != 0) {
                state.SkipWithError("a read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSectors));
    state.counters["sectors/s"] =
        benchmark::Counter(double(state.iterations()) * double(kSectors), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadWholeImage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
