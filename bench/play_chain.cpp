// The whole play chain on a minute of song: the copy thread filling the
// ring from the PCM cache, the pitch/tempo/volume layer (at +6 semitones and
// 1.5 times the tempo, and at +2 and 1.1 times), the render callback, the
// render thread and the silent output, on a clock of the benchmark's own
// that never makes it wait. Beside it, in the same run, soundstretch doing
// the same to the same minute as a WAV file (-pitch=+6 -tempo=+50, and
// -pitch=+2 -tempo=+10), its CPU time taken from the child's usage (sox
// makes the WAV file). Figures: CPU seconds (user + system, all threads) per
// minute of audio, min and median of five runs each; the wall time beside
// them.
// Goal: the chain well within real time, and in the same range as
// soundstretch, whose work it mostly is.

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

constexpr size_t kFrames = 60 * kFramesPerSecond;

// The PCM cache, and the same frames as a WAV file for soundstretch.
bool WriteFiles(const std::vector<CAS_StereoRecI>& frames, const std::string& pcm, const std::string& wav) {
    std::ofstream(pcm, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()),
               std::streamsize(frames.size() * sizeof frames[0]));
    QProcess sox;
    sox.start("sox", {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2",
                      QString::fromStdString(pcm), QString::fromStdString(wav)});
    return sox.waitForFinished(60000) && sox.exitCode() == 0;
}

// Lets the main thread's posted work run without spinning.
void Idle() {
    IdleDuration(0.0f, kWait_PostedAndTimers);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Figures {
    double cpu = 0;
    double wall = 0;
    double heard = 0; // seconds of output
};

Figures PlayChain(const std::string& pcm, SInt16 semitones, float tempo) {
    int64_t clock = 0;
    CSilentAudioSink* sink = nullptr;
    // Every look at the clock finds a second gone: the output never waits.
    CAudioSink::SetMaker([&clock, &sink](const QAudioDevice&, const QAudioFormat& format) {
        return sink = new CSilentAudioSink(format, [&clock] { return clock += 1'000'000'000; });
    });
    BenchSong song;
    const double cpu0 = CpuSeconds(RUSAGE_SELF), wall0 = Now();

    CAS_File* file = StartCopy(pcm, &song);
    auto* player = new CAudioPlayer(&song);
    player->SetParams(semitones, tempo, 0, static_cast<KT_SuppressTrackType>(-1));
    player->SetDone(false);
    player->PlayPause(kCAP_Play);
    while (!player->IsDone()) {
        // Nothing more comes once the copy has read the whole cache.
        const CPW_ProgData copied = file->GetProgData();
        if (copied.size && copied.read >= copied.size) song.i_endOfAudioB.Set(true);
        Idle();
    }
    Figures figures{CpuSeconds(RUSAGE_SELF) - cpu0, Now() - wall0};
    figures.heard = double(sink->Written()) / CSilentAudioSink::kBytesPerSecond;
    player->Release();
    while (file->IsSpooling()) Idle();
    file->Release();
    CAudioSink::SetMaker({});
    return figures;
}

Figures SoundStretch(const std::string& wav, const std::string& out, const QString& pitch,
                     const QString& tempo) {
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN), wall0 = Now();
    QProcess child;
    child.start("soundstretch", {QString::fromStdString(wav), QString::fromStdString(out), pitch, tempo});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "soundstretch failed: %s\n", child.readAllStandardError().constData());
        return {-1, -1};
    }
    return {CpuSeconds(RUSAGE_CHILDREN) - cpu0, Now() - wall0};
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    BenchApp bench(argc, argv);
    CAPlayThroughController::PreAllocate();

    char pattern[] = "/tmp/sonvi-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string pcm = dir + "/song.pcm", wav = dir + "/song.wav", out = dir + "/stretched.wav";
    if (!WriteFiles(ChordFrames(kFrames), pcm, wav)) {
        std::fprintf(stderr, "sox could not write the WAV file\n");
        return 1;
    }

    struct Setting {
        SInt16 semitones;
        float tempo;
        const char* pitchArg;
        const char* tempoArg;
    };
    for (const Setting setting :
         {Setting{6, 1.5f, "-pitch=+6", "-tempo=+50"}, Setting{2, 1.1f, "-pitch=+2", "-tempo=+10"}}) {
        std::vector<double> chainCpu, chainWall, stretchCpu, stretchWall, heard;
        for (int run = 0; run < 5; ++run) {
            const Figures chain = PlayChain(pcm, setting.semitones, setting.tempo);
            const Figures stretch = SoundStretch(wav, out, setting.pitchArg, setting.tempoArg);
            chainCpu.push_back(chain.cpu);
            chainWall.push_back(chain.wall);
            heard.push_back(chain.heard);
            stretchCpu.push_back(stretch.cpu);
            stretchWall.push_back(stretch.wall);
        }
        const auto min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        std::printf("One minute of song at %+d semitones and %.1f times the tempo, min / median of 5:\n",
                    int(setting.semitones), double(setting.tempo));
        std::printf(
            "  play chain (ring fill, pitch/tempo, render, silent output, unpaced): %.3f / %.3f CPU s (wall "
            "%.3f s, %.1f s of output)\n",
            min(chainCpu), Median(chainCpu), Median(chainWall), Median(heard));
        std::printf(
            "  soundstretch %s %s on the same minute as WAV:        %.3f / %.3f CPU s (wall %.3f s)\n",
            setting.pitchArg, setting.tempoArg, min(stretchCpu), Median(stretchCpu), Median(stretchWall));
    }

    CAPlayThroughController::PostDispose();
    std::filesystem::remove_all(dir);
    delete bench.state;
    return 0;
}
