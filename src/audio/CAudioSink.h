#pragma once
// The output the render thread pushes its blocks into: Qt's audio sink on an
// output device, or the silent output when there is no device to play on.
// Either way a write takes what the output's buffer has room for, so the
// render loop is paced by the output's clock, and a song plays, times and
// ends the same.
//
// Made, used and deleted on the render thread.

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>

#include <cstdint>
#include <functional>

class QIODevice;

// The output's buffer: one render block, 9,792 float frames (0.111 s).
constexpr int kAudioSinkBufferBytes = 39168;

class CAudioSink {
public:
    virtual ~CAudioSink() = default;
    CAudioSink(const CAudioSink&) = delete;
    CAudioSink& operator=(const CAudioSink&) = delete;

    // Starts in push mode: the device to write into, null when the output
    // cannot start. The device stays the sink's.
    virtual QIODevice* start() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudioFormat format() const = 0;
    // Bytes a write would take now. An output that cannot tell says its
    // whole buffer: its device's write takes what it can.
    virtual qint64 bytesFree() const { return kAudioSinkBufferBytes; }
    // The output's whole buffer, which a device may choose smaller than
    // asked.
    virtual qint64 bufferSize() const { return kAudioSinkBufferBytes; }
    // True for the silent output.
    virtual bool IsSilent() const { return false; }

    // Makes the sink for the device: the silent output when the environment
    // asks for it (SONVI_AUDIO_OUTPUT=silent) or the system has no output
    // device, else Qt's sink (a null device meaning the default). A maker
    // installed with SetMaker decides instead.
    static CAudioSink* Create(const QAudioDevice& device, const QAudioFormat& format);

    using Maker = std::function<CAudioSink*(const QAudioDevice& device, const QAudioFormat& format)>;
    // Any thread; an empty maker restores the default choice. Answers the
    // maker it replaces.
    static Maker SetMaker(Maker maker);

protected:
    CAudioSink() = default;
};

// Nanoseconds of a monotonic clock; the silent output is paced by one.
using CAudioClock = std::function<int64_t()>;
// The steady clock of the process.
int64_t AudioClock_Monotonic();
