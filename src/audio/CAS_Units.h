#pragma once
// The two units of audio counts. Every count a stream takes or answers is in
// records: 4 bytes, one 16-bit stereo frame (CAS_StereoRecI). Float stereo
// frames (CAS_StereoRecF, 8 bytes) travel as two records each, so wherever
// float data flows - the pitch/tempo/volume layer and the playback ring -
// a count of records is twice the count of frames. Frames are what a
// listener hears: 44,100 a second, whatever their sample format.

#include <cstdint>

// One 16-bit stereo frame, left then right: the record.
struct CAS_StereoRecI {
    int16_t left;
    int16_t right;
};
static_assert(sizeof(CAS_StereoRecI) == 4);

// One float stereo frame, left then right, full scale -1.0 to 1.0: two records.
struct CAS_StereoRecF {
    float left;
    float right;
};
static_assert(sizeof(CAS_StereoRecF) == 2 * sizeof(CAS_StereoRecI));

// Bytes of a record on disk and in memory.
constexpr uint32_t kSampleSize = sizeof(CAS_StereoRecI);
// Records a frame takes.
constexpr uint32_t kRecordsPerFrameI = 1;
constexpr uint32_t kRecordsPerFrameF = sizeof(CAS_StereoRecF) / sizeof(CAS_StereoRecI);

// A CD sector: 588 audio records and 24 subcode records (four CD+G packets).
constexpr uint32_t kSamplesPerCDSector_Audio = 588;
constexpr uint32_t kSamplesPerCDSector_SubChan = 24;
constexpr uint32_t kSamplesPerCDSector = kSamplesPerCDSector_Audio + kSamplesPerCDSector_SubChan;
// No song runs longer than this: a graphics file of more sectors is no
// song's, and is refused rather than read for hours.
constexpr uint64_t kMostSongSeconds = 6 * 3600;
constexpr uint64_t kMostSongSectors = kMostSongSeconds * 75;
// The largest block one copy pass or one conversion call handles: 16 sectors.
constexpr uint32_t kSamplesAtATime = 16 * kSamplesPerCDSector;

// Frames a second, and in the graphics clock's 1/300 s tick.
constexpr uint32_t kFramesPerSecond = 44100;
constexpr uint32_t kFramesPerTick300 = kFramesPerSecond / 300;
// The playback ring counts float records: 294 of them a tick.
constexpr uint32_t kFloatRecordsPerTick300 = kFramesPerTick300 * kRecordsPerFrameF;

// Conversions between the units of float data.
constexpr uint64_t FloatRecordsToFrames(uint64_t records) {
    return records / kRecordsPerFrameF;
}
constexpr uint64_t FramesToFloatRecords(uint64_t frames) {
    return frames * kRecordsPerFrameF;
}
