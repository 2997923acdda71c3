#pragma once
// What the play benchmarks share: the song as the player sees it, the copy
// that fills its playback stream from a PCM cache, and the chord they play.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/CAS_File.h"
#include "audio/CAudioPlayer.h"
#include "platform/files/FSRef.h"
#include "threads/CMutex.h"

// The song as the player sees it; nothing but the flags.
class BenchSong : public CAudioPlayerSong {
public:
    explicit BenchSong(long unpackCount = 0) : i_unpackCount(unpackCount) {}
    bool SetPaused(bool) override { return true; }
    float GetPlayingVolume(bool* muted) override {
        *muted = false;
        return 1.0f;
    }
    CQtVideoFile* GetVideo_File() override { return nullptr; }
    void Video_PlayPause(bool) override {}
    void ZoomOnPlayPause(CAP_ActionType) override {}
    void Editor_PlayPause(bool) override {}
    int GetStopStatus() override { return 0; }
    long GetUnpackCount() override { return i_unpackCount; }
    bool IsCooperative() override { return false; }
    int32_t GetTrim(bool, bool) override { return 0; }
    void SetProgress_Percent(float) override {}
    bool IsPlayingPreview(bool*) override { return false; }

private:
    long i_unpackCount;
};

// Frames of a three-note chord that swells and fades each second.
inline std::vector<CAS_StereoRecI> ChordFrames(size_t frames) {
    std::vector<CAS_StereoRecI> out(frames);
    for (size_t k = 0; k < frames; ++k) {
        const double t = double(k) / kFramesPerSecond;
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * t);
        const double v = swell * (std::sin(2 * M_PI * 440 * t) + std::sin(2 * M_PI * 554.37 * t) +
                                  std::sin(2 * M_PI * 659.25 * t));
        const auto left = static_cast<int16_t>(7000 * v);
        out[k] = {left, static_cast<int16_t>(-left)};
    }
    return out;
}

// Starts the copy of a PCM cache into a new playback stream of the song, as
// the song's load does; the caller releases the file once it has stopped
// spooling.
inline CAS_File* StartCopy(const std::string& pcm, BenchSong* song) {
    auto* file = new CAS_File(CAS_Spooler_FILE_AUDIO);
    FSRef ref;
    FSPathMakeRef(pcm, &ref);
    file->SetParams(ref);
    file->SetSizeOrigin(0);
    file->SetCanSeek(true);
    auto* stream = new CAP_PlaybackStream(nullptr, nullptr, false, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex);
    song->i_audioP = stream;
    file->Fork_Spool(stream, false);
    return file;
}
