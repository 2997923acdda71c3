/*
 * Runs each read of the pitch, tempo and volume layer: the records from the layer beneath are
 * reused in place as float frames, passed through SoundTouch when pitch or tempo differ from 0 and
 * 1.0, then muted, scaled or vocal-suppressed. Settings arrive through atomics from other threads.
 * ApplyPitchTempo hands at most one changed value to SoundTouch per read. A seek to the start only
 * raises a flag that the next read acts on, so SoundTouch stays on the reading thread.
 * PrepareForReading must run before the first read.
 */
#include "audio/CAS_PitchTempoVolume.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cstring>

#include "audio/PitchTempoSettings.h"
#include "threads/CThreads.h"

// The record buffer is handed to SoundTouch as float pointers, so its sample type must be float.
static_assert(sizeof(soundtouch::SAMPLETYPE) == sizeof(float), "SoundTouch must be the float-sample build");

CAS_PitchTempoVolume::CAS_PitchTempoVolume() : i_soundTouch(std::make_unique<soundtouch::SoundTouch>()) {}

CAS_PitchTempoVolume::~CAS_PitchTempoVolume() = default;

void CAS_PitchTempoVolume::PrepareForReading() {
    i_soundTouch->setSampleRate(kFramesPerSecond);
    i_soundTouch->setChannels(2);
    ConfigureSoundTouch(*i_soundTouch);
}

void CAS_PitchTempoVolume::SeekingTo(float position) {
    if (position == 0.0f) i_clearB.store(true);
}

void CAS_PitchTempoVolume::ApplyPitchTempo() {
    if (i_clearB.exchange(false)) i_soundTouch->clear();
    const int16_t pitch = i_pitch.load();
    // i_appliedPitch starts at -128, so the first read always gives SoundTouch the pitch (0 for an
    // unchanged song), and the tempo follows at the second read.
    if (pitch != i_appliedPitch.load()) {
        i_soundTouch->setPitchSemiTones(static_cast<int>(pitch));
        i_appliedPitch.store(pitch);
        // One change per read: a tempo change waits for the next.
        return;
    }
    const float tempo = i_tempo.load();
    if (tempo != i_appliedTempo.load()) {
        i_soundTouch->setTempo(tempo);
        i_appliedTempo.store(tempo);
    }
}

int CAS_PitchTempoVolume::ProcessRead(CAS_StereoRecI* records, int* ioCount, ReadBelow readBelow, void* context,
                                      uint64_t* framesOut) {
    const int count = std::max(*ioCount, 0);
    // Two records a frame: 1,024 records ask for 512 frames.
    const unsigned want = static_cast<unsigned>(count) / kRecordsPerFrameF;
    auto* frames = reinterpret_cast<CAS_StereoRecF*>(records);
    unsigned got = 0;
    int status = 0;
    try {
        ApplyPitchTempo();
        // The current settings, not the applied ones, choose between SoundTouch and a straight
        // read.
        if (i_pitch.load() != 0 || i_tempo.load() != 1.0f) {
            for (;;) {
                if (i_soundTouch->numSamples() >= want) {
                    got = i_soundTouch->receiveSamples(reinterpret_cast<float*>(frames), want);
                    status = 0;
                    break;
                }
                int n = count;
                int below = readBelow(context, records, &n);
                // -39, the end of data, counts as an empty read, so it leads to silence and never
                // ends the stream here.
                if (below == -39) below = 0;
                if (below) {
                    status = below;
                    got = 0;
                    break;
                }
                // A short read is only what the layer beneath gives at once
                // (the integer layer a block at a time): it goes in as it is.
                // Only a read that brings nothing, at the end of the data or
                // while a ring waits for its feed, is made up with silence,
                // which brings out the tail SoundTouch holds.
                n = std::max(n, 0);
                // For example, 300 records read in become 150 frames; an odd last record is not
                // put in, because of the division.
                if (n >= static_cast<int>(kRecordsPerFrameF)) {
                    const unsigned read = static_cast<unsigned>(n) / kRecordsPerFrameF;
                    i_soundTouch->putSamples(reinterpret_cast<const float*>(frames), read);
                    continue;
                }
                // The whole buffer is zeroed and a full request of silent frames goes in, so a
                // later pass can take want frames out.
                std::memset(records, 0, static_cast<size_t>(count) * sizeof(CAS_StereoRecI));
                i_soundTouch->putSamples(reinterpret_cast<const float*>(frames), want);
            }
        } else {
            int n = count;
            status = readBelow(context, records, &n);
            got = n > 0 ? static_cast<unsigned>(n) / kRecordsPerFrameF : 0;
        }
    } catch (...) {
        status = MapCurrentException();
        got = 0;
    }
    // framesOut gets the frames produced; *ioCount, in records, is 0 on any failure.
    if (framesOut) *framesOut = got;
    *ioCount = status ? 0 : static_cast<int>(got * kRecordsPerFrameF);
    OutputStage(frames, got);
    return status;
}

void CAS_PitchTempoVolume::OutputStage(CAS_StereoRecF* frames, size_t count) {
    if (i_muteB.load()) {
        std::fill_n(frames, count, CAS_StereoRecF{0.0f, 0.0f});
        return;
    }
    const float gain = i_gain.load();
    switch (i_suppressTrack.load()) {
    case kSuppress_None:
        if (gain == 1.0f) return;
        for (size_t k = 0; k < count; ++k) frames[k] = {frames[k].left * gain, frames[k].right * gain};
        break;
    case kSuppress_Left:
        for (size_t k = 0; k < count; ++k) frames[k].left = frames[k].right = gain * frames[k].right;
        break;
    case kSuppress_Right:
        for (size_t k = 0; k < count; ++k) frames[k].left = frames[k].right = gain * frames[k].left;
        break;
    case kSuppress_Center:
        // Right minus left cancels what is equal in both channels: left 0.3 and right 0.5 give 0.2
        // on both at gain 1.
        for (size_t k = 0; k < count; ++k) frames[k].left = frames[k].right = gain * (frames[k].right - frames[k].left);
        break;
    default:
        break;
    }
}
