#pragma once
// The output chain of one playing song: its units (exactly one here, the
// player's source unit) and the render thread that pulls the source's
// render callback and pushes the blocks into the audio sink every 2 ms.
// Platform audio units have no counterpart: asking for one adds nothing.
//
// Start runs on the song's playback thread, Stop on the main thread (or on
// the playback thread when the player's construction fails).

#include <QIODevice>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/AudioStreamRecords.h"
#include "foundation/SuperString.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"

class CAudioUnit;
class CT_AudioRender;

// Audio output failures.
constexpr int kAudioErr_TooManyStreams = -10865;
constexpr int kAudioErr_OutputFailed = -10875;
constexpr int kAudioErr_OutputInit = -10876;

// One render pass: 9,792 records, 0.111 s of float stereo.
constexpr int kRenderBlockBytes = 39168;
// The least room in the output that a write waits for (unless the block's
// rest is smaller): a quarter of a block, 28 ms, so that a block goes out in
// a few writes rather than one at every wake.
constexpr int kRenderWriteBytes = kRenderBlockBytes / 4;

class CAudioUnitChain {
public:
    CAudioUnitChain();
    // Stop, then "finished playing".
    virtual ~CAudioUnitChain();
    CAudioUnitChain(const CAudioUnitChain&) = delete;
    CAudioUnitChain& operator=(const CAudioUnitChain&) = delete;

    // The chain owns the unit from now on.
    void AddUnit(CAudioUnit* unit);
    // Platform units have no counterpart: adds nothing.
    void AddAppleUnit(const char*, uint32_t, uint32_t) {}
    // The time-pitch unit; there is none.
    CAudioUnit* GetTimePitch();
    // Arms the "audio render stopped" semaphore and, while logging, writes
    // the stream-format table; false when writing it failed.
    bool InitChain();
    // Starts the render thread when the last unit is a source without a
    // generator; logs "Play has started".
    void Start();
    // Ends the render thread and waits for it; then the units are deleted
    // (those whose output is released) and the list emptied.
    void Stop();
    void Dispose() {}

    // Shows the alert of -10865, -10875 or -10876 (queued); answers the
    // status.
    static int PostError(int status);

    // 0, or the status with which the output failed to start or failed
    // while playing.
    int GetStartErr() { return i_startErr.Get(); }
    void SetStartErr(int err) { i_startErr.Set(err); }

    // Called on the render thread when the output fails while playing, after
    // the loop has ended: the player marks itself done.
    using FailProc = void (*)(void* userData, int status);
    void SetFailProc(FailProc proc, void* userData) {
        i_failProc = proc;
        i_failUserDataP = userData;
    }

    // Asked by the render loop before it renders a block: true while the
    // source has nothing to play (the player is paused). The loop then
    // renders nothing and sleeps until Wake; whoever ends the idleness
    // calls Wake after it.
    using IdleProc = bool (*)(void* userData);
    void SetIdleProc(IdleProc proc, void* userData) {
        i_idleProc = proc;
        i_idleUserDataP = userData;
    }
    // Tells the render loop that the source may no longer be idle.
    void Wake();
    // Bytes rendered that the output has not played yet: what is left of
    // the block to write and what the output's buffer still holds. Set by
    // the render loop at every beat; any thread.
    int64_t GetQueuedBytes() const { return i_queuedBytes.load(); }

    // ---- The render thread's side.
    // The render loop: wakes every 2 ms until the stop request; renders a
    // block through the last unit's generator when the last one is all out
    // and the source is not idle, and writes what is left of it once the
    // output has room for a good part of it. An idle source is waited for.
    // A render error drops its block; a device that refuses a write ends
    // the loop with -10875.
    void render(QIODevice* device);
    CAudioUnit* GetOutputUnit() const { return i_units.empty() ? nullptr : i_units.back(); }
    void SignalRenderStopped() { i_renderStopped.signal(); }
    bool IsStopRequested() { return i_stopRequestB.Get(); }

private:
    CMutexT<int> i_startErr{0};
    std::vector<CAudioUnit*> i_units;
    bool i_runningB = false;
    CMutex_bool i_stopRequestB{false};
    CSemaphore i_renderStopped{"audio render stopped"};
    CT_AudioRender* i_threadP = nullptr;
    FailProc i_failProc = nullptr;
    void* i_failUserDataP = nullptr;
    IdleProc i_idleProc = nullptr;
    void* i_idleUserDataP = nullptr;
    // True when the source was idle, after waiting until it is no longer.
    bool WaitWhileIdle();
    std::mutex i_wakeMutex;
    std::condition_variable i_wakeCv;
    std::atomic<int64_t> i_queuedBytes{0};
};

// Platform units have no counterpart.
inline int GetAppleUnit(uint32_t, uint32_t) {
    return 0;
}
inline int GetAUProp(CAudioUnit*, uint32_t) {
    return 0;
}

// One row of the stream-format table: "in " or "out", the unit's name and
// the description (null logs "Can't print a NULL desc!").
void LogStreamFormatRow(const char* io, const SuperString& name, const AudioStreamBasicDescription* asbd);
// The seven flag letters of a description.
SuperString StreamFormatFlags(uint32_t flags);
