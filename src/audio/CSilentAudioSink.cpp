/*
 * Stands in for an audio device without hardware: the render thread writes into Device, whose byte
 * counters advance against a clock instead of a sound card. Consumption is worked out lazily by
 * Drain whenever a counter or the free room is asked for, so nothing runs in the background. start
 * opens the device and zeroes the counters, stop closes it and any capture file, and the outer
 * class only tracks the Qt state the caller sees.
 */
#include "audio/CSilentAudioSink.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Log.h"

// The device the render thread writes into. The counters are read by other
// threads (tests, benchmarks), hence the lock.
class CSilentAudioSink::Device : public QIODevice {
public:
    Device(CAudioClock clock, std::string capturePath, int bufferBytes)
        : i_clock(clock ? std::move(clock) : CAudioClock(&AudioClock_Monotonic)),
          i_capturePath(std::move(capturePath)), i_bufferBytes(bufferBytes) {}
    ~Device() override { Close(); }

    bool Start() {
        if (!open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        if (!i_capturePath.empty()) {
            i_captureP = std::fopen(i_capturePath.c_str(), "wb");
            // A capture file that cannot be opened is logged and playback goes on without one.
            if (!i_captureP) Logf("Silent audio output: cannot write %s\n", i_capturePath.c_str());
        }
        std::lock_guard<std::mutex> lock(i_mutex);
        // The counters reset on every start, so a restarted sink measures from zero.
        i_startNs = i_clock();
        i_startedB = true;
        i_written = i_consumed = i_lostBytes = 0;
        return true;
    }

    void Close() {
        if (i_captureP) std::fclose(i_captureP);
        i_captureP = nullptr;
        if (isOpen()) close();
    }

    bool isSequential() const override { return true; }

    int64_t Written() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_written;
    }
    int64_t Consumed() {
        std::lock_guard<std::mutex> lock(i_mutex);
        Drain();
        return i_consumed;
    }
    int64_t Lost() {
        std::lock_guard<std::mutex> lock(i_mutex);
        Drain();
        return i_lostBytes;
    }
    int BufferBytes() const { return i_bufferBytes; }
    int64_t Room() {
        std::lock_guard<std::mutex> lock(i_mutex);
        Drain();
        return std::max<int64_t>(i_bufferBytes - (i_written - i_consumed), 0);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 len) override {
        std::lock_guard<std::mutex> lock(i_mutex);
        Drain();
        const int64_t room = i_bufferBytes - (i_written - i_consumed);
        // Takes only what fits: with a 4,096-byte buffer, 3,000 written and 1,000 consumed, room
        // is 2,096 and a longer write is cut to that.
        const qint64 n = std::clamp<qint64>(room, 0, len);
        if (n == 0) return 0;
        // A failing capture file is closed and dropped; the bytes still count as written.
        if (i_captureP && std::fwrite(data, 1, static_cast<size_t>(n), i_captureP) != static_cast<size_t>(n)) {
            Logf("Silent audio output: writing %s failed\n", i_capturePath.c_str());
            std::fclose(i_captureP);
            i_captureP = nullptr;
        }
        i_written += n;
        return n;
    }

private:
    // Moves the consumed count on to what the clock allows, in whole frames.
    void Drain() {
        // The clock counts from the start.
        if (!i_startedB) return;
        // 128-bit so that elapsed nanoseconds times 44,100 cannot overflow; a clock that goes
        // backwards counts as no time.
        const __int128 elapsed = std::max<int64_t>(i_clock() - i_startNs, 0);
        // Whole frames only: 1 ms gives 44.1, so 44 frames, 352 bytes.
        const auto frames = static_cast<int64_t>(elapsed * 44100 / 1000000000);
        // Time already lost is taken off, so the target stays comparable with the bytes actually
        // written.
        int64_t target = frames * kBytesPerFrame - i_lostBytes;
        if (target > i_written) {
            // Ran dry: that time played silence and is gone.
            i_lostBytes += target - i_written;
            target = i_written;
        }
        // The consumed count never moves backwards.
        i_consumed = std::max(i_consumed, target);
    }

    CAudioClock i_clock;
    std::string i_capturePath;
    const int i_bufferBytes;
    std::FILE* i_captureP = nullptr;
    std::mutex i_mutex;
    bool i_startedB = false;
    int64_t i_startNs = 0;
    int64_t i_written = 0;
    int64_t i_consumed = 0;
    int64_t i_lostBytes = 0;
};

CSilentAudioSink::CSilentAudioSink(const QAudioFormat& format, CAudioClock clock, std::string capturePath,
                                   int bufferBytes)
    : i_format(format), i_deviceP(std::make_unique<Device>(std::move(clock), std::move(capturePath), bufferBytes)) {}

CSilentAudioSink::~CSilentAudioSink() = default;

QIODevice* CSilentAudioSink::start() {
    // A second start first closes the running device; Start then resets the counters.
    if (i_state != QAudio::StoppedState) stop();
    if (!i_deviceP->Start()) return nullptr;
    i_state = QAudio::IdleState;
    return i_deviceP.get();
}

void CSilentAudioSink::resume() {
    if (i_state != QAudio::StoppedState) i_state = QAudio::ActiveState;
}

void CSilentAudioSink::stop() {
    i_deviceP->Close();
    i_state = QAudio::StoppedState;
}

QAudio::State CSilentAudioSink::state() const {
    return i_state;
}

int64_t CSilentAudioSink::Written() const {
    return i_deviceP->Written();
}

int64_t CSilentAudioSink::Consumed() const {
    return i_deviceP->Consumed();
}

int64_t CSilentAudioSink::Lost() const {
    return i_deviceP->Lost();
}

qint64 CSilentAudioSink::bytesFree() const {
    // A stopped sink offers no room.
    return i_state == QAudio::StoppedState ? 0 : i_deviceP->Room();
}

qint64 CSilentAudioSink::bufferSize() const {
    return i_deviceP->BufferBytes();
}
