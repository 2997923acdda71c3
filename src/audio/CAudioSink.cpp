/*
 * Chooses and builds the audio sink the render thread writes into, and gives the process's
 * monotonic clock in nanoseconds. Create copies the installed maker under a mutex and calls it
 * after the lock is released. With no maker, it falls back to the silent sink when the environment
 * asks for it or no output device is listed, and to Qt's sink otherwise. SetMaker swaps the maker
 * under the same mutex.
 */
#include "audio/CAudioSink.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio/AudioDeviceList.h"
#include "audio/CQtAudioSink.h"
#include "audio/CSilentAudioSink.h"
#include "foundation/Log.h"

namespace {

// Function-local statics are built on first use, so the mutex and the maker exist before any
// caller reaches Create or SetMaker.
std::mutex& MakerMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}

CAudioSink::Maker& InstalledMaker() {
    static CAudioSink::Maker s_maker;
    return s_maker;
}

bool SilentAsked() {
    const char* output = std::getenv("SONVI_AUDIO_OUTPUT");
    // Only the exact value "silent" counts; an unset or other value leaves the choice to the
    // device list.
    return output && std::strcmp(output, "silent") == 0;
}

} // namespace

CAudioSink* CAudioSink::Create(const QAudioDevice& device, const QAudioFormat& format) {
    Maker maker;
    {
        std::lock_guard<std::mutex> lock(MakerMutex());
        // The maker is copied under the lock and called outside it. A maker that calls SetMaker
        // itself cannot deadlock, and a concurrent SetMaker cannot destroy the function while it
        // runs.
        maker = InstalledMaker();
    }
    if (maker) return maker(device, format);
    if (SilentAsked() || getAvailableAudioDevices(QAudioDevice::Output).isEmpty()) {
        const char* capture = std::getenv("SONVI_AUDIO_CAPTURE");
        Log("QAudioSink: no output device in use, the silent output plays");
        return new CSilentAudioSink(format, {}, capture ? capture : "");
    }
    return new CQtAudioSink(device, format);
}

CAudioSink::Maker CAudioSink::SetMaker(Maker maker) {
    std::lock_guard<std::mutex> lock(MakerMutex());
    // The old maker is moved out first so the caller gets it back; an empty one means Create's
    // default choice was in force.
    Maker old = std::move(InstalledMaker());
    InstalledMaker() = std::move(maker);
    return old;
}

int64_t AudioClock_Monotonic() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
