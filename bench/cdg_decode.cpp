// Decoding CD+G as a song plays, beside Debian's ffmpeg on the same work.
//
// One generated 80 s file (24,000 packets: tile blocks normal and XOR, colour
// table loads, presets and scrolls, a quarter of the packets empty) is played
// the way the graphics timer plays it: 30 frames a second, each executing the
// packets due (10) and updating the 32-bit picture and its plain 4x
// enlargement. ffmpeg decodes the same file to rgb24 into nothing; its cost
// is the CPU time of the child process. Goal: a frame in well under 1/30 s,
// and no more CPU for the whole song than ffmpeg needs.
//
// The hq4x enlargement of one 300 x 216 picture, beside ffmpeg's hqx=n=4 on
// the same pictures (rgb24 frames in, nothing out, child CPU time per frame).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

constexpr int kSeconds = 80;
constexpr int kPackets = kSeconds * kCDG_PacketsPerSecond;
constexpr int kPacketsPerFrame = kCDG_PacketsPerSecond / 30;

CDG_SubCode Packet(uint8_t instruction) {
    CDG_SubCode p;
    p.command = kCDG_Command;
    p.instruction = instruction;
    return p;
}

std::vector<CDG_SubCode> Song() {
    std::mt19937 random(80);
    std::vector<CDG_SubCode> packets(kPackets);
    for (int i = 0; i < kPackets; ++i) {
        CDG_SubCode& p = packets[size_t(i)];
        if (i % 3000 < 2) {
            p = Packet(i % 2 ? kCDG_LoadClutHigh : kCDG_LoadClutLow);
            for (uint8_t& d : p.data) d = uint8_t(random() % 64);
        } else if (i % 6000 < 18) {
            p = Packet(kCDG_MemoryPreset);
            p.data[0] = uint8_t(i / 6000 % 16), p.data[1] = uint8_t(i % 6000 - 2);
        } else if (i % 1500 == 700) {
            p = Packet(i % 3000 == 700 ? kCDG_ScrollCopy : kCDG_ScrollPreset);
            p.data[0] = 3, p.data[1] = 0x20, p.data[2] = 0x10;
        } else if (random() % 4) {
            p = Packet(random() % 5 ? kCDG_TileBlock : kCDG_TileBlockXOR);
            p.data[0] = uint8_t(random() % 16), p.data[1] = uint8_t(random() % 16);
            p.data[2] = uint8_t(random() % 18), p.data[3] = uint8_t(random() % 50);
            for (int y = 4; y < 16; ++y) p.data[y] = uint8_t(random() % 64);
        }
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

const std::string& SongFile() {
    static const std::string s_path = [] {
        const std::vector<CDG_SubCode> packets = Song();
        const std::string path = TempFolder() + "/song.cdg";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(packets.data()), std::streamsize(packets.size() * 24));
        return path;
    }();
    return s_path;
}

// One frame of the graphics timer: the packets due, then the update.
void BM_CdgFrame(benchmark::State& state) {
    Prepare();
    std::vector<CDG_SubCode> song = Song();
    CGraphics player(nullptr);
    size_t at = 0;
    std::vector<CDG_SubCode> due(kPacketsPerFrame);
    for (auto _ : state) {
        if (at + kPacketsPerFrame > song.size()) at = 0;
        std::copy_n(song.begin() + long(at), kPacketsPerFrame, due.begin());
        at += kPacketsPerFrame;
        player.DrawRecords(due, false);
        benchmark::DoNotOptimize(player.GetHQXPix()->GetBaseAddr());
    }
    state.SetItemsProcessed(state.iterations() * kPacketsPerFrame);
}
BENCHMARK(BM_CdgFrame);

// The whole song, frame by frame, for the comparison with ffmpeg.
void BM_CdgSong(benchmark::State& state) {
    Prepare();
    const std::vector<CDG_SubCode> song = Song();
    for (auto _ : state) {
        CGraphics player(nullptr);
        std::vector<CDG_SubCode> due(kPacketsPerFrame);
        for (size_t at = 0; at < song.size(); at += kPacketsPerFrame) {
            std::copy_n(song.begin() + long(at), kPacketsPerFrame, due.begin());
            player.DrawRecords(due, false);
        }
        benchmark::DoNotOptimize(player.GetHQXPix()->GetBaseAddr());
    }
    state.counters["frames"] = double(song.size() / kPacketsPerFrame);
}
BENCHMARK(BM_CdgSong)->Unit(benchmark::kMillisecond)->Iterations(5);

// The frames ffmpeg makes of the song: one per packet that changes the
// picture.
double FfmpegFrames(const std::string& path) {
    const std::string list = TempFolder() + "/frames.txt";
    if (ChildCpuSeconds({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-fps_mode", "passthrough", "-f",
                         "framecrc", "-"},
                        list) < 0)
        return 0;
    std::ifstream in(list);
    double frames = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') ++frames;
    return frames;
}

// ffmpeg decoding the same song to rgb24, child CPU time.
void BM_FfmpegSong(benchmark::State& state) {
    const std::string& path = SongFile();
    state.counters["frames"] = FfmpegFrames(path);
    for (auto _ : state) {
        const double cpu =
            ChildCpuSeconds({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-fps_mode",
                             "passthrough", "-pix_fmt", "rgb24", "-f", "null", "-"});
        if (cpu < 0) {
            state.SkipWithError("ffmpeg did not run");
            return;
        }
        state.SetIterationTime(cpu);
    }
}
BENCHMARK(BM_FfmpegSong)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
BENCHMARK(BM_Hq4x);

// ffmpeg's hqx=n=4 over the same pictures, repeated to 300 frames; the
// time is per frame.
void BM_FfmpegHqx4(benchmark::State& state) {
    const std::vector<CPixels*>& pictures = Pictures();
    const std::string path = TempFolder() + "/pictures.rgb";
    constexpr int kFrames = 300;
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
BENCHMARK(BM_FfmpegHqx4)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
