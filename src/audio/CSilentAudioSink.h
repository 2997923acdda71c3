#pragma once
// The output of a machine without a sound device (and of any run that asks
// for it): it consumes 44,100 float stereo frames a second, 352,800 bytes,
// by a clock, through a buffer of one render block, exactly as a device
// would, and can copy what it consumed into a raw file (32-bit float,
// little-endian, stereo, 44,100 Hz). Time the clock gives while the buffer
// is empty is lost, as on a device that runs dry.

#include <QIODevice>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/CAudioSink.h"

class CSilentAudioSink : public CAudioSink {
public:
    static constexpr int64_t kBytesPerSecond = 352800;
    static constexpr int kBytesPerFrame = 8;

    // The clock defaults to the monotonic one; an empty capture path copies
    // nothing. SONVI_AUDIO_CAPTURE names the capture file of the sinks that
    // Create makes.
    explicit CSilentAudioSink(const QAudioFormat& format, CAudioClock clock = {}, std::string capturePath = {},
                              int bufferBytes = kAudioSinkBufferBytes);
    ~CSilentAudioSink() override;

    QIODevice* start() override;
    void resume() override;
    void stop() override;
    QAudio::State state() const override;
    QAudioFormat format() const override { return i_format; }
    qint64 bytesFree() const override;
    qint64 bufferSize() const override;
    bool IsSilent() const override { return true; }

    // Bytes taken by writes so far, and of those the ones the clock has
    // consumed. Any thread.
    int64_t Written() const;
    int64_t Consumed() const;
    // Bytes' worth of time the clock gave while the buffer was empty.
    int64_t Lost() const;

private:
    class Device;

    QAudioFormat i_format;
    std::unique_ptr<Device> i_deviceP;
    QAudio::State i_state = QAudio::StoppedState;
};
