// Playing CD+G as a song plays, beside Debian's ffmpeg on the same file.
//
// One generated 3-minute file shaped like a karaoke disc's graphics: pages
// of four lines of lyrics, each page opened by a memory preset (or by scroll
// presets or scroll copies, with display offsets), its colour table loaded,
// its lines drawn tile by tile and then coloured in by XOR tiles as they are
// sung, one colour flash a page, and the packets between them empty. It is
// played as the graphics timer plays it: 30 pictures a second, each
// executing the 10 packets due and updating the 32-bit picture and its 1200
// x 864 enlargement (plain 4 x 4 blocks, or hq4x). ffmpeg plays the same
// file at 30 pictures a second into 32-bit pictures:
//   ffmpeg -i song.cdg -filter_threads 1 -vf fps=30,format=rgb32 -f null -
// its cost being the CPU time of the child, per picture (picture_us), and
// without its start-up (picture_us_marginal: the time over a one-second
// file's, per picture more). Goal: at most half of ffmpeg's time per
// picture. Every benchmark runs five times and reports min and median.
//
// The hq4x enlargement of one whole 300 x 216 picture, beside ffmpeg's
// hqx=n=4 on the same pictures (rgb24 frames in, nothing out, child CPU time
// per frame). Goal: below ffmpeg's.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display/CGraphics.h"
#include "display/CPixels.h"
#include "display/DisplayHooks.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

extern char** environ;

namespace {

constexpr int kSeconds = 180;
constexpr int kPacketsPerPicture = kCDG_PacketsPerSecond / 30;
constexpr int kPagePackets = 12 * kCDG_PacketsPerSecond;
constexpr int kRepetitions = 5;

CDG_SubCode Packet(uint8_t instruction, std::initializer_list<uint8_t> data = {}) {
    CDG_SubCode p;
    p.command = kCDG_Command;
    p.instruction = instruction;
    size_t i = 0;
    for (uint8_t d : data) p.data[i++] = d;
    return p;
}

CDG_SubCode Tile(bool xorB, uint8_t c0, uint8_t c1, int row, int col, std::mt19937& random) {
    CDG_SubCode p = Packet(xorB ? kCDG_TileBlockXOR : kCDG_TileBlock, {c0, c1, uint8_t(row), uint8_t(col)});
    for (int y = 4; y < 16; ++y) p.data[size_t(y)] = uint8_t(random() % 64);
    return p;
}

CDG_SubCode Clut(bool high, int page, std::mt19937& random) {
    CDG_SubCode p = Packet(high ? kCDG_LoadClutHigh : kCDG_LoadClutLow);
    for (uint8_t& d : p.data) d = uint8_t((random() + unsigned(page)) % 64);
    return p;
}

// A karaoke disc's graphics, page by page (see the top of the file).
std::vector<CDG_SubCode> Song(int seconds = kSeconds) {
    std::mt19937 random(180);
    std::vector<CDG_SubCode> packets(size_t(seconds * kCDG_PacketsPerSecond));
    const auto put = [&](size_t at, const CDG_SubCode& p) {
        if (at < packets.size()) packets[at] = p;
    };
    for (size_t page = 0; page * kPagePackets < packets.size(); ++page) {
        const size_t first = page * kPagePackets;
        const uint8_t paper = uint8_t(page % 2), ink = uint8_t(2 + page % 3), sung = 7;
        switch (page % 3) {
        case 0: // a new page: the memory preset as discs send it, sixteen times
            for (uint8_t k = 0; k < 16; ++k) put(first + k, Packet(kCDG_MemoryPreset, {paper, k}));
            break;
        case 1: // the lines scroll up out of sight, the fill colour coming in
            put(first, Packet(kCDG_ScrollPreset, {paper, 0x00, 0x25}));
            put(first + 10, Packet(kCDG_ScrollPreset, {paper, 0x03, 0x25}));
            break;
        default: // the page goes round once left and once up
            put(first, Packet(kCDG_ScrollCopy, {0, 0x22, 0x00}));
            put(first + 10, Packet(kCDG_ScrollCopy, {0, 0x00, 0x20}));
            break;
        }
        put(first + 16, Packet(kCDG_BorderPreset, {paper}));
        put(first + 17, Clut(false, int(page), random));
        put(first + 18, Clut(true, int(page), random));
        size_t at = first + 30;
        for (int line = 0; line < 4; ++line)
            for (int col = 5; col < 45; ++col)
                for (int half = 0; half < 2; ++half, at += 3)
                    put(at, Tile(false, paper, ink, 3 + 4 * line + half, col, random));
        put(first + 2001, Clut(false, int(page) + 1, random));
        at = first + 1100;
        for (int line = 0; line < 4; ++line)
            for (int col = 5; col < 45; ++col)
                for (int pass = 0; pass < 4; ++pass, at += 3)
                    put(at, Tile(true, 0, uint8_t(ink ^ sung), 3 + 4 * line + pass % 2, col, random));
    }
    return packets;
}

std::string TempFolder() {
    static const std::string s_folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonvi-bench-cdg-XXXXXX";
        std::string folder = mkdtemp(pattern.data()) ? pattern : "/tmp";
        static std::string s_remove = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_remove, ignored);
        });
        return folder;
    }();
    return s_folder;
}

void Prepare() {
    static const bool s_done = [] {
        CFSetLogging(false);
        CThreads::Preallocate();
        CGraphics::PreAllocate();
        DisplayHooks().graphicChannels = [](CSong*) -> uint16_t { return 0xFFFF; };
        return true;
    }();
    (void)s_done;
}

// Runs a program with no shell, its output into a file (or nowhere);
// answers its user and system CPU seconds, or -1 when it failed.
double ChildCpuSeconds(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Min(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

std::string WriteSong(const std::string& name, int seconds) {
    const std::vector<CDG_SubCode> packets = Song(seconds);
    const std::string path = TempFolder() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(packets.data()), std::streamsize(packets.size() * 24));
    return path;
}

// One picture of the graphics timer: the packets due, then the update.
void BM_CdgPicture(benchmark::State& state) {
    Prepare();
    const std::vector<CDG_SubCode> song = Song();
    CGraphics player(nullptr);
    player.SetUseHQX(state.range(0) != 0, false);
    size_t at = 0;
    std::vector<CDG_SubCode> due(kPacketsPerPicture);
    for (auto _ : state) {
        if (at + kPacketsPerPicture > song.size()) at = 0;
        std::copy_n(song.begin() + long(at), kPacketsPerPicture, due.begin());
        at += kPacketsPerPicture;
        player.DrawRecords(due, false);
        benchmark::DoNotOptimize(player.GetHQXPix()->GetBaseAddr());
    }
}
BENCHMARK(BM_CdgPicture)->ArgName("hq4x")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole song, picture by picture, from a new player: the comparison
// with ffmpeg.
void BM_CdgSong(benchmark::State& state) {
    Prepare();
    const std::vector<CDG_SubCode> song = Song();
    const double pictures = double(song.size() / kPacketsPerPicture);
    double cpu = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        CGraphics player(nullptr);
        player.SetUseHQX(state.range(0) != 0, false);
        std::vector<CDG_SubCode> due(kPacketsPerPicture);
        for (size_t at = 0; at < song.size(); at += kPacketsPerPicture) {
            std::copy_n(song.begin() + long(at), kPacketsPerPicture, due.begin());
            player.DrawRecords(due, false);
        }
        benchmark::DoNotOptimize(player.GetHQXPix()->GetBaseAddr());
        cpu += double(std::clock() - start) / CLOCKS_PER_SEC;
    }
    state.counters["picture_us"] = cpu / double(state.iterations()) / pictures * 1e6;
}
BENCHMARK(BM_CdgSong)
    ->ArgName("hq4x")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Min);

std::vector<std::string> FfmpegPlay(const std::string& path) {
    return {"ffmpeg", "-nostdin", "-loglevel",           "error", "-i",   path, "-filter_threads",
            "1",      "-vf",      "fps=30,format=rgb32", "-f",    "null", "-"};
}

// ffmpeg playing the same song at 30 pictures a second into 32-bit
// pictures, child CPU time; per picture with and without its start-up.
void BM_FfmpegSong(benchmark::State& state) {
    static const std::string s_song = WriteSong("song.cdg", kSeconds);
    static const std::string s_second = WriteSong("second.cdg", 1);
    const double pictures = double(kSeconds * 30);
    double total = 0, marginal = 0;
    for (auto _ : state) {
        const double cpu = ChildCpuSeconds(FfmpegPlay(s_song));
        const double startup = ChildCpuSeconds(FfmpegPlay(s_second));
        if (cpu < 0 || startup < 0) {
            state.SkipWithError("ffmpeg did not run");
            return;
        }
        state.SetIterationTime(cpu);
        total += cpu;
        marginal += cpu - startup;
    }
    const double runs = double(state.iterations());
    state.counters["picture_us"] = total / runs / pictures * 1e6;
    state.counters["picture_us_marginal"] = marginal / runs / (pictures - 30) * 1e6;
}
BENCHMARK(BM_FfmpegSong)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Min);

// Pictures to enlarge: the song's pictures at 30 points.
const std::vector<CPixels*>& Pictures() {
    static const std::vector<CPixels*> s_pictures = [] {
        Prepare();
        std::vector<CPixels*> out;
        std::vector<CDG_SubCode> song = Song();
        CGraphics player(nullptr);
        const size_t step = song.size() / 30;
        for (size_t at = 0; at + step <= song.size(); at += step) {
            std::vector<CDG_SubCode> due(song.begin() + long(at), song.begin() + long(at + step));
            player.DrawRecords(due, false);
            out.push_back(new CPixels(*player.GetRGBPix()));
        }
        return out;
    }();
    return s_pictures;
}

void BM_Hq4x(benchmark::State& state) {
    const std::vector<CPixels*>& pictures = Pictures();
    CPixels large(CGraphics::i_hqxR, k32BitPixelFormat);
    size_t i = 0;
    for (auto _ : state) {
        CGraphics::Upscale(pictures[i++ % pictures.size()], &large);
        benchmark::DoNotOptimize(large.GetBaseAddr());
    }
}
BENCHMARK(BM_Hq4x)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ComputeStatistics("min", Min);

// ffmpeg's hqx=n=4 over the same pictures, repeated to 120 frames; the
// time is per frame.
void BM_FfmpegHqx4(benchmark::State& state) {
    const std::vector<CPixels*>& pictures = Pictures();
    const std::string path = TempFolder() + "/pictures.rgb";
    constexpr int kFrames = 120;
    {
        std::ofstream out(path, std::ios::binary);
        for (int f = 0; f < kFrames; ++f) {
            const CPixels& pix = *pictures[size_t(f) % pictures.size()];
            for (int y = 0; y < kCDG_Height; ++y)
                for (int x = 0; x < kCDG_Width; ++x) {
                    const QRgb p = pix.pixel(x, y);
                    const char rgb[3] = {char(qRed(p)), char(qGreen(p)), char(qBlue(p))};
                    out.write(rgb, 3);
                }
        }
    }
    for (auto _ : state) {
        const double cpu =
            ChildCpuSeconds({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                             "rgb24", "-s", "300x216", "-i", path, "-vf", "hqx=n=4", "-f", "null", "-"});
        if (cpu < 0) {
            state.SkipWithError("ffmpeg did not run");
            return;
        }
        state.SetIterationTime(cpu / kFrames);
    }
}
BENCHMARK(BM_FfmpegHqx4)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Min);

} // namespace

BENCHMARK_MAIN();
