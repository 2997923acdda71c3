// Decoding a three-minute MP3 into the engine's records: the decoded-audio
// stream (Qt Multimedia's decoder on its own thread, the temporary copy of
// the file, the memory stream, the reads of a spool copy) read to the end on
// a worker. Beside it, in the same run, ffmpeg decoding the same file to raw
// 16-bit samples (`ffmpeg -i x.mp3 -f s16le -`), its CPU time taken from the
// child's usage. Figures: CPU seconds (user + system, all threads) for the
// three minutes, the median of three runs each; the wall time beside them.
// Goal: the same range as ffmpeg, and far within real time.

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "audio/CAS_QtAudio.h"
#include "foundation/Log.h"
#include "platform/files/FSRef.h"
#include "songs/SongStreamHooks.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"

namespace {

bool Run(const QString& tool, const QStringList& arguments) {
    QProcess child;
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(tool, arguments);
    return child.waitForFinished(600000) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

struct Figures {
    double cpu = 0;
    double wall = 0;
    double seconds = 0; // of audio delivered
};

class ReadWork : public CT_Preemptive {
public:
    ReadWork(CAS_QtAudio* stream, std::atomic<size_t>* frames, std::atomic<bool>* done)
        : i_streamP(stream), i_framesP(frames), i_doneP(done) {}
    int operator()(int) override {
        int size = 0;
        if (i_streamP->open(false, &size) == 0) {
            std::vector<CAS_StereoRecI> block(kSamplesAtATime);
            for (;;) {
                int n = static_cast<int>(block.size());
                if (i_streamP->read(block.data(), &n) != 0) break;
                *i_framesP += static_cast<size_t>(n);
            }
            i_streamP->close(false);
        }
        i_doneP->store(true);
        return 0;
    }

private:
    CAS_QtAudio* i_streamP;
    std::atomic<size_t>* i_framesP;
    std::atomic<bool>* i_doneP;
};

Figures DecodedStream(const std::string& mp3) {
    const double cpu0 = CpuSeconds(RUSAGE_SELF), wall0 = Now();
    auto* stream = new CAS_QtAudio(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr);
    stream->SetParams(4u);
    FSRef ref;
    FSPathMakeRef(mp3, &ref);
    stream->SetParams(ref);
    std::atomic<size_t> frames{0};
    std::atomic<bool> done{false};
    if (!(new ReadWork(stream, &frames, &done))->call("bench reader")) return {-1, -1, 0};
    while (!done.load()) {
        IdleDuration(0.0f, kWait_PostedAndTimers);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stream->Release();
    return {CpuSeconds(RUSAGE_SELF) - cpu0, Now() - wall0, double(frames.load()) / kFramesPerSecond};
}

Figures FFmpeg(const std::string& mp3) {
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN), wall0 = Now();
    if (!Run("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", QString::fromStdString(mp3),
                        "-f", "s16le", "-"}))
        return {-1, -1, 0};
    return {CpuSeconds(RUSAGE_CHILDREN) - cpu0, Now() - wall0, 180};
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    BenchApp bench(argc, argv);
    InstallSongStreamHooks();

    char pattern[] = "/tmp/sonvi-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    // Temporary copies go to the bench's own folder.
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    const std::string wav = dir + "/song.wav", mp3 = dir + "/song.mp3";
    // Three minutes of a chord that swells and fades each second, at 128 kb/s.
    if (!Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", QString::fromStdString(wav), "synth", "180",
                     "sine", "440", "sine", "554.37", "tremolo", "1", "60", "vol", "0.4"}) ||
        !Run("lame", {"--quiet", "-b", "128", QString::fromStdString(wav), QString::fromStdString(mp3)})) {
        std::fprintf(stderr, "sox or lame could not make the MP3 file\n");
        return 1;
    }

    std::vector<double> streamCpu, streamWall, streamSeconds, ffmpegCpu, ffmpegWall;
    for (int run = 0; run < 3; ++run) {
        const Figures decoded = DecodedStream(mp3);
        const Figures ffmpeg = FFmpeg(mp3);
        streamCpu.push_back(decoded.cpu);
        streamWall.push_back(decoded.wall);
        streamSeconds.push_back(decoded.seconds);
        ffmpegCpu.push_back(ffmpeg.cpu);
        ffmpegWall.push_back(ffmpeg.wall);
    }
    std::printf("A three-minute MP3 (128 kb/s) decoded to 44.1 kHz stereo 16-bit, median of 3:\n");
    std::printf("  decoded-audio stream (Qt decoder, memory stream, reads): %.3f CPU s (wall %.3f s, %.1f s "
                "of audio)\n",
                Median(streamCpu), Median(streamWall), Median(streamSeconds));
    std::printf("  ffmpeg -i song.mp3 -f s16le -:                            %.3f CPU s (wall %.3f s)\n",
                Median(ffmpegCpu), Median(ffmpegWall));

    std::filesystem::remove_all(dir);
    delete bench.state;
    return 0;
}
