#pragma once
// What the pitch, tempo and volume layer of a chain (CAS_Adapt_
// PitchTempoVolume) adds: its settings and the processing of each read,
// apart from the template so that any chain's layer is reached by a dynamic
// cast to this class.
//
// The settings are written by other threads (the chain's builder, the
// player, the song's pitch and tempo changes, the render callback) and read
// once at each read, so each is atomic; SoundTouch itself is touched only by
// the reading thread (and by the open for reading, before the first read).

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/CAS_Units.h"

namespace soundtouch {
class SoundTouch;
}

// The channel the lead vocal is in, taken out during playback.
enum KT_SuppressTrackType : int32_t {
    kSuppress_None = 0,
    kSuppress_Left = 1,   // keep the right channel, on both
    kSuppress_Right = 2,  // keep the left channel, on both
    kSuppress_Center = 3, // right minus left, on both
};

class CAS_PitchTempoVolume {
public:
    CAS_PitchTempoVolume();
    virtual ~CAS_PitchTempoVolume();
    CAS_PitchTempoVolume(const CAS_PitchTempoVolume&) = delete;
    CAS_PitchTempoVolume& operator=(const CAS_PitchTempoVolume&) = delete;

    // Semitones; -6..6 for a song.
    std::atomic<int16_t> i_pitch{0};
    // 0.5..1.5; 1.0 unchanged.
    std::atomic<float> i_tempo{1.0f};
    // Fine tuning stored with each parameter change; not processed.
    std::atomic<float> i_cents{0.0f};
    // What SoundTouch was last given; -128 for none yet.
    std::atomic<int16_t> i_appliedPitch{-128};
    std::atomic<float> i_appliedTempo{-128.0f};
    std::atomic<float> i_gain{1.0f};
    std::atomic<bool> i_muteB{false};
    // Empty the pipeline before the next read (a seek to the start).
    std::atomic<bool> i_clearB{false};
    std::atomic<int32_t> i_suppressTrack{kSuppress_None};

    // The base read beneath the layer.
    using ReadBelow = int (*)(void* context, CAS_StereoRecI* records, int* ioCount);

protected:
    // Opening for reading: 44,100 Hz stereo and the stored parameters.
    void PrepareForReading();
    // One read of *ioCount float records (two a frame). While pitch or tempo
    // change the sound it never reports the end: past the data beneath it
    // feeds silence, so SoundTouch's tail comes out. Frames delivered go to
    // *framesOut (the read_pitch count).
    int ProcessRead(CAS_StereoRecI* records, int* ioCount, ReadBelow readBelow, void* context,
                    uint64_t* framesOut);
    // A seek to the very start empties SoundTouch at the next read.
    void SeekingTo(float position);

private:
    void ApplyPitchTempo();
    void OutputStage(CAS_StereoRecF* frames, size_t count);

    std::unique_ptr<soundtouch::SoundTouch> i_soundTouch;
};
