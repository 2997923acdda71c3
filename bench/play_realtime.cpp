// What playing costs the machine: a song played through the whole play chain
// (the copy filling the ring from the PCM cache, the pitch/tempo/volume layer
// at +2 semitones and 1.1 times the tempo, the render callback, the render
// thread and the silent output) in real time on the monotonic clock, as a
// venue plays it: a minute playing, then a minute paused. Figures: the
// process's CPU seconds (user + system, all threads) over each minute, as a
// share of one core, the render thread's share beside it; and soundstretch
// doing the same to the same minute of song as a WAV file (-pitch=+2
// -tempo=+10), its CPU time taken from the child's usage. Min and median of
// the runs. Goal: playing under 2 % of one core, paused under 0.5 %.
// Beside them the floor of a loop woken every 2 ms on this machine: a thread
// that does nothing but sleep to the next 2 ms beat, its own CPU share.
//
//   bench_play_realtime [SECONDS [RUNS]]   (default 60 seconds, 3 runs)

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPlayerSong.h"
#include "BenchSupport.h"
#include "audio/CAPlayThroughController.h"
#include "audio/CAudioPlayer.h"
#include "audio/CSilentAudioSink.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

bool WritePcm(const std::vector<CAS_StereoRecI>& frames, const std::string& pcm) {
    std::ofstream out(pcm, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size() * sizeof frames[0]));
    return bool(out);
}

bool PcmToWav(const std::string& pcm, const std::string& wav) {
    QProcess sox;
    sox.start("sox", {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", QString::fromStdString(pcm),
                      QString::fromStdString(wav)});
    return sox.waitForFinished(60000) && sox.exitCode() == 0;
}

// CPU seconds of the process's thread of that name (0 when there is none).
double ThreadCpuSeconds(const std::string& name) {
    double seconds = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // The fields after the name in parentheses: utime and stime are the
        // 12th and 13th of them.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::vector<std::string> fields;
        std::string field;
        for (char c : stat.substr(close + 2)) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        if (fields.size() > 12)
            seconds += (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// Runs the main thread's event loop, as the program does, for that long: it
// sleeps until an event comes.
void IdleFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(std::max(1, int(seconds * 1000)), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Minute {
    double cpu = 0;    // the process's CPU seconds
    double render = 0; // of them, the render thread's
    double wall = 0;
};

Minute Measure(double seconds) {
    const double cpu0 = CpuSeconds(RUSAGE_SELF), render0 = ThreadCpuSeconds("CT_AudioRender"), wall0 = Now();
    IdleFor(seconds);
    return {CpuSeconds(RUSAGE_SELF) - cpu0, ThreadCpuSeconds("CT_AudioRender") - render0, Now() - wall0};
}

struct Run {
    Minute playing, paused;
    double heard = 0; // seconds of output while playing
};

Run PlayAndPause(const std::string& pcm, double seconds) {
    CSilentAudioSink* sink = nullptr;
    CAudioSink::SetMaker([&sink](const QAudioDevice&, const QAudioFormat& format) {
        return sink = new CSilentAudioSink(format);
    });
    BenchSong song(2);
    CAS_File* file = StartCopy(pcm, &song);
    auto* player = new CAudioPlayer(&song);
    player->SetParams(2, 1.1f, 0, static_cast<KT_SuppressTrackType>(-1));
    player->SetDone(false);
    // The output and the ring settle first: their start is not the minute's.
    IdleFor(1.0);
    player->PlayPause(kCAP_Play);
    IdleFor(1.0);
    Run run;
    const int64_t written0 = sink ? sink->Written() : 0;
    run.playing = Measure(seconds);
    run.heard = double((sink ? sink->Written() : 0) - written0) / CSilentAudioSink::kBytesPerSecond;
    player->PlayPause(kCAP_Pause);
    IdleFor(1.0);
    run.paused = Measure(seconds);
    player->Release();
    while (file->IsSpooling()) IdleFor(0.05);
    file->Release();
    CAudioSink::SetMaker({});
    return run;
}

double SoundStretch(const std::string& wav, const std::string& out) {
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    QProcess child;
    child.start("soundstretch", {QString::fromStdString(wav), QString::fromStdString(out), "-pitch=+2", "-tempo=+10"});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "soundstretch failed: %s\n", child.readAllStandardError().constData());
        return -1;
    }
    return CpuSeconds(RUSAGE_CHILDREN) - cpu0;
}

// CPU share of a thread that only sleeps from one 2 ms beat to the next for
// that long: what the wakes alone cost, whatever a loop does at them.
double BeatFloor(double seconds) {
    double share = 0;
    std::thread sleeper([&] {
        timespec cpu0, cpu1, beat;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        clock_gettime(CLOCK_MONOTONIC, &beat);
        const long beats = long(seconds * 500);
        for (long k = 0; k < beats; ++k) {
            beat.tv_nsec += 2'000'000;
            if (beat.tv_nsec >= 1'000'000'000) {
                beat.tv_nsec -= 1'000'000'000;
                ++beat.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &beat, nullptr);
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        share = 100.0 * (double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9) / seconds;
    });
    sleeper.join();
    return share;
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void PrintLine(const char* what, std::vector<double> cpu, std::vector<double> render, double seconds, double goal) {
    std::sort(cpu.begin(), cpu.end());
    std::sort(render.begin(), render.end());
    const auto share = [seconds](double s) { return 100.0 * s / seconds; };
    std::printf("  %-8s %.3f / %.3f CPU s = %.2f / %.2f %% of a core (render thread %.2f / %.2f %%)   goal under "
                "%.1f %%\n",
                what, cpu.front(), Median(cpu), share(cpu.front()), share(Median(cpu)), share(render.front()),
                share(Median(render)), goal);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [SECONDS [RUNS]]\n", argv[0]);
        return 2;
    }
    CFSetLogging(false);
    BenchApp bench(argc, argv);
    CAPlayThroughController::PreAllocate();

    char pattern[] = "/tmp/sonvi-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string pcm = dir + "/song.pcm", minutePcm = dir + "/minute.pcm", wav = dir + "/minute.wav",
                      out = dir + "/stretched.wav";
    // Long enough for the playing minute at 1.1 times the tempo, and more.
    const std::vector<CAS_StereoRecI> song = ChordFrames(size_t((seconds * 1.5 + 10) * kFramesPerSecond));
    const std::vector<CAS_StereoRecI> minute(song.begin(), song.begin() + long(seconds * kFramesPerSecond));
    if (!WritePcm(song, pcm) || !WritePcm(minute, minutePcm) || !PcmToWav(minutePcm, wav)) {
        std::fprintf(stderr, "the song's files could not be written\n");
        return 1;
    }

    const double load = LoadAverage();
    std::vector<double> playing, playingRender, paused, pausedRender, heard, stretch, floor;
    for (int run = 0; run < runs; ++run) {
        const Run r = PlayAndPause(pcm, seconds);
        playing.push_back(r.playing.cpu);
        playingRender.push_back(r.playing.render);
        paused.push_back(r.paused.cpu);
        pausedRender.push_back(r.paused.render);
        heard.push_back(r.heard);
        stretch.push_back(SoundStretch(wav, out));
        floor.push_back(BeatFloor(std::min(seconds, 10.0)));
    }
    std::sort(floor.begin(), floor.end());
    std::sort(stretch.begin(), stretch.end());
    std::printf("%.0f s on the silent output in real time, +2 semitones at 1.1 times the tempo, min / median of %d "
                "(load average %.2f at the start, %.2f at the end):\n",
                seconds, runs, load, LoadAverage());
    PrintLine("playing:", playing, playingRender, seconds, 2.0);
    PrintLine("paused:", paused, pausedRender, seconds, 0.5);
    std::printf("  a thread that only sleeps from one 2 ms beat to the next: %.2f / %.2f %% of a core\n",
                floor.front(), Median(floor));
    std::printf("  output while playing: %.1f s of sound (median)\n", Median(heard));
    std::printf("  soundstretch -pitch=+2 -tempo=+10 on that much song as WAV: %.3f / %.3f CPU s = %.2f / %.2f %% of "
                "a core's time\n",
                stretch.front(), Median(stretch), 100.0 * stretch.front() / seconds,
                100.0 * Median(stretch) / seconds);

    CAPlayThroughController::PostDispose();
    std::filesystem::remove_all(dir);
    delete bench.state;
    return 0;
}
