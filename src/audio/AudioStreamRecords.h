#pragma once
// The plain records the audio code exchanges with the output chain and the
// decoders: a stream description, a buffer list, a time stamp, the render
// action flags and the render-callback signature. Our own definitions with
// the fields and values the audio code uses; no system header stands behind
// them.

#include <cstdint>

// Four-character format code of linear PCM.
constexpr uint32_t kAudioFormatLinearPCM = 0x6c70636d; // 'lpcm'

// Format flag bits.
enum : uint32_t {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagIsNonMixable = 1u << 6,
};

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;

    bool operator==(const AudioStreamBasicDescription&) const = default;
};

struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// The output chain hands one interleaved buffer.
struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};

struct SMPTETime {
    int16_t mSubframes = 0;
    int16_t mSubframeDivisor = 0;
    uint32_t mCounter = 0;
    uint32_t mType = 0;
    uint32_t mFlags = 0;
    int16_t mHours = 0;
    int16_t mMinutes = 0;
    int16_t mSeconds = 0;
    int16_t mFrames = 0;
};

struct AudioTimeStamp {
    double mSampleTime = 0;
    uint64_t mHostTime = 0;
    double mRateScalar = 0;
    uint64_t mWordClockTime = 0;
    SMPTETime mSMPTETime;
    uint32_t mFlags = 0;
    uint32_t mReserved = 0;
};

// Render action flags.
using AudioUnitRenderActionFlags = uint32_t;
enum : uint32_t {
    kAudioUnitRenderAction_OutputIsSilence = 0x10,
};

// A render callback: user data, action flags, time stamp, bus number, frame
// count, buffer list; answers a status.
using AURenderCallback = int (*)(void* userData, AudioUnitRenderActionFlags* ioActionFlags,
                                 const AudioTimeStamp* timeStamp, uint32_t busNumber, uint32_t numberFrames,
                                 AudioBufferList* ioData);
