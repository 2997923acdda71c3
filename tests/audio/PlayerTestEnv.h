#pragma once
// What the player and output tests share: the song as the player sees it,
// sinks that misbehave, a song's playback set up as its playback thread
// does it (PCM cache, copy thread, ring, player), and the analysis of what
// an output consumed.

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "AudioTestEnv.h"
#include "audio/AudioHooks.h"
#include "audio/CAPlayThroughController.h"
#include "audio/CAS_File.h"
#include "audio/CAudioPlayer.h"
#include "audio/CAudioSink.h"
#include "audio/CSilentAudioSink.h"
#include "prefs/CPreferences.h"

// The song as its player sees it; what the player asks is recorded.
class PlayerSongDouble : public CAudioPlayerSong {
public:
    bool SetPaused(bool paused) override { return i_songPausedB.exchange(paused); }
    float GetPlayingVolume(bool* muted) override {
        if (muted) *muted = i_mutedB.load();
        return i_volume.load();
    }
    CQtVideoFile* GetVideo_File() override { return nullptr; }
    void Video_PlayPause(bool) override {}
    void ZoomOnPlayPause(CAP_ActionType action) override { i_zooms.push_back(action); }
    void Editor_PlayPause(bool play) override { i_editorPlays.push_back(play); }
    int GetStopStatus() override { return i_stopStatus; }
    long GetUnpackCount() override { return 0; }
    bool IsCooperative() override { return false; }
    int32_t GetTrim(bool start, bool) override { return start ? i_trimStart : 0; }
    void SetProgress_Percent(float fraction) override {
        i_seeks.push_back(fraction);
        if (i_audioPlayerP) i_audioPlayerP->SetProgress(fraction);
    }
    bool IsPlayingPreview(bool* streamingP) override {
        if (streamingP) *streamingP = false;
        return false;
    }

    std::atomic<bool> i_songPausedB{true};
    std::atomic<float> i_volume{1.0f};
    std::atomic<bool> i_mutedB{false};
    std::vector<CAP_ActionType> i_zooms;
    std::vector<bool> i_editorPlays;
    std::vector<float> i_seeks;
    int i_stopStatus = 0;
    int32_t i_trimStart = 0;
};

// An output whose device takes nothing and whose state stays stopped: the
// render loop never calls the player, so a test may.
class HeldSink : public CAudioSink {
public:
    explicit HeldSink(const QAudioFormat& format) : i_format(format) {}
    QIODevice* start() override {
        i_device.open(QIODevice::WriteOnly);
        return &i_device;
    }
    void resume() override {}
    void stop() override { i_device.close(); }
    QAudio::State state() const override { return QAudio::StoppedState; }
    QAudioFormat format() const override { return i_format; }

private:
    class Device : public QIODevice {
    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64) override { return 0; }
    };
    QAudioFormat i_format;
    Device i_device;
};

// An output whose device refuses every write.
class FailingSink : public CAudioSink {
public:
    explicit FailingSink(const QAudioFormat& format) : i_format(format) {}
    QIODevice* start() override {
        i_device.open(QIODevice::WriteOnly);
        return &i_device;
    }
    void resume() override {}
    void stop() override { i_device.close(); }
    QAudio::State state() const override { return QAudio::ActiveState; }
    QAudioFormat format() const override { return i_format; }

    static std::atomic<int> s_writes;

private:
    class Device : public QIODevice {
    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64) override {
            ++s_writes;
            return -1;
        }
    };
    QAudioFormat i_format;
    Device i_device;
};
inline std::atomic<int> FailingSink::s_writes{0};

// Installs a maker of sinks for its scope.
class ScSinkMaker {
public:
    explicit ScSinkMaker(CAudioSink::Maker maker) : i_old(CAudioSink::SetMaker(std::move(maker))) {}
    ~ScSinkMaker() { CAudioSink::SetMaker(std::move(i_old)); }
    ScSinkMaker(const ScSinkMaker&) = delete;
    ScSinkMaker& operator=(const ScSinkMaker&) = delete;

private:
    CAudioSink::Maker i_old;
};

template <class Sink>
CAudioSink::Maker MakerOf() {
    return [](const QAudioDevice&, const QAudioFormat& format) { return new Sink(format); };
}

// Silent outputs that copy into a file, on the monotonic clock; the last
// one made is kept for the test to read its counters.
class CapturingSinks {
public:
    explicit CapturingSinks(std::string path) : i_path(std::move(path)) {}
    CAudioSink::Maker Maker() {
        return [this](const QAudioDevice&, const QAudioFormat& format) {
            auto* sink = new CSilentAudioSink(format, {}, i_path);
            i_lastP.store(sink);
            return sink;
        };
    }
    CSilentAudioSink* Last() { return i_lastP.load(); }
    // Before the next player: the last sink goes with its player.
    void Forget() { i_lastP.store(nullptr); }

private:
    std::string i_path;
    std::atomic<CSilentAudioSink*> i_lastP{nullptr};
};

constexpr double kPi = 3.14159265358979323846;

// 16-bit stereo frames of a tone (silence where hz is 0).
inline std::vector<CAS_StereoRecI> Tone(double hz, size_t frames, double amplitude = 16000) {
    std::vector<CAS_StereoRecI> out(frames);
    for (size_t k = 0; k < frames; ++k) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * k / kFramesPerSecond)));
        out[k] = {v, v};
    }
    return out;
}

inline std::vector<CAS_StereoRecI> Join(std::vector<CAS_StereoRecI> a, const std::vector<CAS_StereoRecI>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The float frames of a capture file.
inline std::vector<CAS_StereoRecF> ReadCapture(const std::string& path) {
    std::vector<CAS_StereoRecF> frames;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        CAS_StereoRecF frame;
        while (std::fread(&frame, sizeof frame, 1, file) == 1) frames.push_back(frame);
        std::fclose(file);
    }
    return frames;
}

// Rising zero crossings of the left channel per second over [from, to).
inline double Frequency(const std::vector<CAS_StereoRecF>& frames, size_t from, size_t to) {
    int crossings = 0;
    for (size_t k = from + 1; k < to && k < frames.size(); ++k)
        if (frames[k - 1].left < 0 && frames[k].left >= 0) ++crossings;
    return to > from ? crossings * double(kFramesPerSecond) / double(to - from) : 0;
}

// Rising zero crossings of the left channel over whole periods, each placed
// between its two samples.
inline double ToneFrequency(const std::vector<CAS_StereoRecF>& frames, size_t from, size_t count) {
    double first = -1;
    double last = -1;
    long periods = -1;
    for (size_t n = from + 1; n < from + count && n < frames.size(); ++n) {
        const float a = frames[n - 1].left;
        const float b = frames[n].left;
        if (a < 0 && b >= 0) {
            const double at = double(n - 1) + double(-a) / double(b - a);
            if (first < 0) first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? double(periods) * double(kFramesPerSecond) / (last - first) : -1;
}

// The sounding stretches of a capture: [first, last] frames louder than
// a small threshold, stretches apart where silence lasts over 100 frames.
inline std::vector<std::pair<size_t, size_t>> Sounding(const std::vector<CAS_StereoRecF>& frames) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t quiet = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const bool loud = std::fabs(frames[k].left) > 1e-4f || std::fabs(frames[k].right) > 1e-4f;
        if (!loud) {
            ++quiet;
            continue;
        }
        if (runs.empty() || quiet > 100)
            runs.push_back({k, k});
        else
            runs.back().second = k;
        quiet = 0;
    }
    return runs;
}

// sox's rough frequency of the left channel of raw audio (whole hertz); -1
// when sox cannot tell. kind is sox's sample type ("f32" or "s16").
inline double SoxFrequency(const std::string& raw, const char* kind, size_t fromFrame, size_t frames) {
    QProcess sox;
    sox.start("sox", {"-t", kind, "-r", "44100", "-c", "2", QString::fromStdString(raw), "-n", "trim",
                      QString("%1s").arg(fromFrame), QString("%1s").arg(frames), "remix", "1", "stat"});
    if (!sox.waitForFinished(60000)) return -1;
    const QString text = QString::fromUtf8(sox.readAllStandardError());
    for (const QString& line : text.split('\n'))
        if (line.startsWith("Rough   frequency:")) return line.section(':', 1).trimmed().toDouble();
    return -1;
}

// A song's playback as its playback thread sets it up: the PCM cache read
// by a file stream and copied by a spool thread into the playback stream,
// which the player plays. Everything is in the ring before play starts,
// and nothing more comes after: the song's end-of-audio flag is set.
class PlayerTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        i_prefsP = new CPreferences;
        CAPlayThroughController::PreAllocate();
    }
    void TearDown() override {
        if (i_playerP) i_playerP->Release();
        i_playerP = nullptr;
        if (i_fileP) {
            EXPECT_TRUE(PumpUntil([&] { return !i_fileP->IsSpooling(); }));
            i_fileP->Release();
        }
        i_fileP = nullptr;
        CAPlayThroughController::PostDispose();
        delete i_prefsP;
        i_prefsP = nullptr;
        StreamTest::TearDown();
    }

    // Builds the stream and the player; false when it could not.
    bool Load(const std::vector<CAS_StereoRecI>& frames) {
        i_fileP = new CAS_File(CAS_Spooler_FILE_AUDIO);
        i_fileP->SetParams(Ref(MakeRecordFile("song.pcm", frames)));
        i_fileP->SetSizeOrigin(0);
        i_fileP->SetCanSeek(true);
        i_streamP = new CAP_PlaybackStream(nullptr, nullptr, false, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex);
        i_song.i_audioP = i_streamP;
        if (i_fileP->Fork_Spool(i_streamP, false) != 0) return false;
        if (!PumpUntil([&] { return i_streamP->size() == 2 * frames.size(); })) return false;
        i_playerP = new CAudioPlayer(&i_song);
        i_playerP->SetParams(0, 1.0f, 0, static_cast<KT_SuppressTrackType>(-1));
        i_playerP->SetDone(false);
        return true;
    }

    PlayerSongDouble i_song;
    CPreferences* i_prefsP = nullptr;
    CAS_File* i_fileP = nullptr;
    CAP_PlaybackStream* i_streamP = nullptr;
    CAudioPlayer* i_playerP = nullptr;
};
