/*
 * Plays one song by pulling float frames through a render callback into an output chain. The
 * constructor opens the song's playback stream, starts the chain paused and registers itself on
 * the song. The render thread calls CB_RenderProc for each block, which reads from the stream
 * while not paused and marks the player done when the audio ends. Main-thread calls (seek, auto
 * cue, dispose) coordinate with that thread through i_renderMutex and the paused flag. Release
 * deletes the player when the last reference goes; Dispose stops the chain before it closes the
 * stream.
 */
#include "audio/CAudioPlayer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "audio/AudioHooks.h"
#include "audio/CAudioUnit.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// Returned to the chain when a stream read throws, so the exception never leaves the render
// thread.
constexpr int kRenderCallbackException = -230;
// Starting size in bytes of the render buffer; CB_RenderProc grows it to any larger request and
// never shrinks it.
constexpr size_t kRenderBufferStart = 4096;
// Auto cue scans in blocks of 1,024 float frames.
constexpr int kScanRecords = 2048;
// One scan block: 2,048 records hold 1,024 float frames. The found position is stepped back by
// this much because the stream's position is already past the block just read.
constexpr unsigned long kScanFrames = 1024;

// Answers the fallback when there is no preferences object.
bool PrefBool(const char* key, bool fallback) {
    CPreferences* prefs = CPreferences::Get();
    return prefs ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// Answers the fallback when there is no preferences object or the key has no value, so a stored 0
// is kept.
float PrefFloat(const char* key, float fallback) {
    CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Float(key) : fallback;
}

// Zeroes the requested bytes and points the output buffer at them, flagged as silence.
void Silence(AudioUnitRenderActionFlags* actionFlags, AudioBuffer& buffer, std::vector<uint8_t>& renderBuf,
             uint32_t bytes) {
    *actionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    std::memset(renderBuf.data(), 0, bytes);
    buffer.mData = renderBuf.data();
}

// What auto cue changes for its scan, put back however the scan ends.
class ScAutoCueScan {
public:
    // Full gain and no mute, so the volume cannot hide sound from the threshold, and no video
    // seeking while the scan reads. The destructor restores all three on every return path of
    // GetFirstSound.
    ScAutoCueScan(CAudioPlayerSong* song, CAP_PlaybackStream* adapter) : i_songP(song), i_adapterP(adapter) {
        if (const auto begin = AudioHooks().beginScrubbing) i_scrubbingP = begin();
        i_gain = adapter->i_gain.load();
        i_muteB = adapter->i_muteB.load();
        adapter->i_gain = 1.0f;
        adapter->i_muteB = false;
        i_followsB = song->i_videoFollowsSeekB;
        song->i_videoFollowsSeekB = false;
    }
    ~ScAutoCueScan() {
        i_adapterP->i_gain = i_gain;
        i_adapterP->i_muteB = i_muteB;
        i_songP->i_videoFollowsSeekB = i_followsB;
        if (const auto end = AudioHooks().endScrubbing) end(i_scrubbingP);
    }
    ScAutoCueScan(const ScAutoCueScan&) = delete;
    ScAutoCueScan& operator=(const ScAutoCueScan&) = delete;

private:
    CAudioPlayerSong* i_songP;
    CAP_PlaybackStream* i_adapterP;
    void* i_scrubbingP = nullptr;
    float i_gain = 1.0f;
    bool i_muteB = false;
    bool i_followsB = true;
};

} // namespace

// Truncates toward zero: 44,100 frames give 300 ticks, and 146 frames give 0.
int32_t CAP_FramesToTicks300(unsigned long frames) {
    return static_cast<int32_t>(static_cast<float>(frames) * (300.0f / 44100.0f));
}

CAudioPlayer::CAudioPlayer(CAudioPlayerSong* song) : i_songP(song) {
    if (!song || !song->i_audioP) {
        AssertAlert("songP->i_audioP", __FILE__, __LINE__);
        throw -1;
    }
    // Only this stream type exposes the gain, mute, pitch and tempo fields that CB_RenderProc and
    // SetParams write.
    i_adapterP = dynamic_cast<CAP_PlaybackStream*>(song->i_audioP->GetSpooler());
    if (!i_adapterP) {
        // The render callback needs the playback stream: no player without it.
        AssertAlert("i_spoolP", __FILE__, __LINE__);
        throw -1;
    }
    i_spoolP = i_adapterP;
    int count = 0;
    i_spoolP->open(false, &count);
    i_renderBuf.assign(kRenderBufferStart, 0);
    // Paused before the chain starts, so the first render calls produce silence.
    SetPaused(true);

    auto* source = new CAudioUnit(&i_chain, SuperString(kAudioUnitName_Source), &CB_S_RenderProc, this);
    i_chain.AddUnit(source);
    AudioStreamBasicDescription asbd;
    source->SetASBD(kAudioUnitScope_Output, *Get_ASBD_Generic(&asbd, false, false));
    constexpr uint32_t kUnitType_Output = 0x61756f75;     // 'auou'
    constexpr uint32_t kUnitSubType_Default = 0x64656620; // 'def '
    i_chain.AddAppleUnit("AUOutput   ", kUnitType_Output, kUnitSubType_Default);
    i_chain.SetFailProc(&CB_S_OutputFailed, this);
    // Paused, the player renders nothing but silence: the render loop asks
    // for nothing and waits for play instead.
    i_chain.SetIdleProc([](void* player) { return static_cast<CAudioPlayer*>(player)->i_pausedB.Get(); }, this);
    // On failure Dispose closes and releases the stream opened above before the throw.
    if (!i_chain.InitChain()) {
        Dispose();
        throw -1;
    }
    i_chain.Start();
    song->i_audioPlayerP = this;
    // The reference count is set only once construction has succeeded.
    i_refCount = 1;
}

CAudioPlayer::~CAudioPlayer() {
    Dispose();
}

void CAudioPlayer::Release() {
    if (--i_refCount > 0) return;
    i_songP->i_audioPlayerP = nullptr;
    delete this;
}

void CAudioPlayer::Dispose() {
    try {
        // The chain stops first, so no render call reads the stream while it is being closed and
        // released.
        i_chain.Stop();
    } catch (int) {
    } catch (const std::exception&) {
    }
    Log("Deleting audio player");
    if (i_spoolP) {
        i_spoolP->Stop();
        i_spoolP->close(false);
        i_spoolP->SetReadToSize();
        i_spoolP->Release();
        // The song's stream pointer is cleared together with the release.
        i_songP->i_audioP = nullptr;
        i_spoolP = nullptr;
        i_adapterP = nullptr;
    }
    if (const auto remove = AudioHooks().removeSongFromQue) remove(i_songP, true);
}

void CAudioPlayer::SetPaused(bool paused) {
    if (i_songP)
        i_songP->SetPaused(paused);
    else
        AssertAlert("i_songP", __FILE__, __LINE__);
    i_pausedB.Set(paused);
    // The idle proc halts rendering while paused, so the loop must be woken to resume pulling.
    if (!paused) i_chain.Wake();
}

void CAudioPlayer::SetDone(bool done) {
    if (done) SetPaused(true);
    i_doneB.Set(done);
}

void CAudioPlayer::SetParams(float pitch, float tempo, float cents, KT_SuppressTrackType track) {
    i_adapterP->i_cents = cents;
    i_adapterP->i_appliedPitch = -128;
    // Passing -1 leaves the current suppression in place.
    if (track != static_cast<KT_SuppressTrackType>(-1)) i_adapterP->i_suppressTrack = track;
    i_adapterP->i_pitch = static_cast<int16_t>(pitch);
    i_adapterP->i_tempo = tempo;
}

unsigned long CAudioPlayer::GetProgress() {
    return i_spoolP ? i_spoolP->GetProgress() : 0;
}

unsigned long CAudioPlayer::GetPlayedProgress() {
    const unsigned long progress = GetProgress();
    const double tempo = i_adapterP ? double(i_adapterP->i_tempo.load()) : 1.0;
    // Queued bytes over 8 bytes per float frame, scaled by tempo. Example: 17,640 bytes is 2,205
    // frames; at tempo 1.5 that is 3,307.5 stream frames. The result is clamped at 0.
    const double queued = double(i_chain.GetQueuedBytes()) / double(kRecordsPerFrameF * sizeof(float)) * tempo;
    return queued >= double(progress) ? 0 : progress - static_cast<unsigned long>(queued);
}

// ---------------------------------------------------------------------------
// Rendering

int CAudioPlayer::CB_S_RenderProc(void* refCon, AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp*,
                                  uint32_t, uint32_t, AudioBufferList* data) {
    return static_cast<CAudioPlayer*>(refCon)->CB_RenderProc(actionFlags, data);
}

int CAudioPlayer::CB_RenderProc(AudioUnitRenderActionFlags* actionFlags, AudioBufferList* data) {
    // Held for the whole call, so WaitForRenderIdle succeeds only between calls.
    std::lock_guard<std::mutex> lock(i_renderMutex);
    const bool paused = i_pausedB.Get();
    AudioBuffer& buffer = data->mBuffers[0];
    const uint32_t wanted = buffer.mDataByteSize;
    if (i_renderBuf.size() < wanted) i_renderBuf.resize(wanted, 0);
    if (paused) {
        Silence(actionFlags, buffer, i_renderBuf, wanted);
        return 0;
    }
    // A count of records: 4,096 bytes give 1,024 records, which is 512 float frames.
    int count = static_cast<int>(wanted / kSampleSize);
    int status = 0;
    bool endedWhilePaused = false;
    try {
        const CPW_ProgData progress = i_spoolP->GetProgData();
        // With nothing left to read, count stays 0 and the block below is zero-filled.
        if (progress.read < progress.size) {
            bool muted = false;
            i_adapterP->i_gain = i_songP->GetPlayingVolume(&muted);
            i_adapterP->i_muteB = muted;
            status = i_spoolP->read(reinterpret_cast<CAS_StereoRecI*>(i_renderBuf.data()), &count);
            // Paused during the read: the pause wins over the end.
            if (status == kCAS_EndOfData && i_pausedB.Get()) {
                status = 0;
                endedWhilePaused = true;
            }
        } else {
            count = 0;
        }
    } catch (...) {
        return kRenderCallbackException;
    }
    if (endedWhilePaused) {
        Silence(actionFlags, buffer, i_renderBuf, wanted);
        return 0;
    }
    // A read error goes to the chain unchanged.
    if (status) return status;
    if (count > 0) {
        buffer.mDataByteSize = static_cast<uint32_t>(count) * kSampleSize;
    } else {
        // Silence either way. The size drops to 0 only once the song has said no more audio is
        // coming; otherwise the block plays silent at full size while data is awaited.
        std::memset(i_renderBuf.data(), 0, wanted);
        if (count == 0 && i_songP->i_endOfAudioB.Get()) buffer.mDataByteSize = 0;
    }
    buffer.mData = i_renderBuf.data();
    // An empty block ends playback: the player pauses and becomes done.
    if (buffer.mDataByteSize == 0) {
        SetPaused(true);
        i_doneB.Set(true);
    }
    return 0;
}

void CAudioPlayer::CB_S_OutputFailed(void* refCon, int) {
    static_cast<CAudioPlayer*>(refCon)->SetDone(true);
}

bool CAudioPlayer::WaitForRenderIdle(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Polls every 1 ms. The lock is released at once, so a render call may start afterwards;
    // SetProgress therefore pauses first.
    while (!i_renderMutex.try_lock()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    i_renderMutex.unlock();
    return true;
}

// ---------------------------------------------------------------------------
// Play, pause and position

void CAudioPlayer::PlayPause(CAP_ActionType action) {
    int videoErr = 0;
    try {
        // A video failure turns the action into a stop, and the audio, windows and editor still
        // follow it. The failure is rethrown at the end.
        i_songP->Video_PlayPause(action == kCAP_Play);
    } catch (...) {
        videoErr = MapCurrentException();
        if (videoErr) action = kCAP_Stop;
    }
    SetPaused(action != kCAP_Play);
    bool noneCurrent = false;
    const auto isCurrent = AudioHooks().isCurrentSong;
    const bool current = isCurrent && isCurrent(i_songP, &noneCurrent);
    if (current || (action == kCAP_Stop && noneCurrent)) i_songP->ZoomOnPlayPause(action);
    if (action == kCAP_Play && PrefBool("Pause between tracks", false))
        if (const auto hide = AudioHooks().hideTemplate) hide();
    i_songP->Editor_PlayPause(action == kCAP_Play);
    // The pending flag is cleared by any action, but only a play launches the file.
    if (i_launchPendingB) {
        i_launchPendingB = false;
        if (action == kCAP_Play)
            if (const auto launch = AudioHooks().doLaunchFile) launch(i_songP);
    }
    if (videoErr) throw videoErr;
}

int CAudioPlayer::SetProgress(double fraction) {
    if (!i_spoolP) {
        AssertAlert("i_spoolP", __FILE__, __LINE__);
        return kCAS_Failed;
    }
    // A seek while the render thread reads would mix the old place into
    // the new: the player pauses for it rather than waiting for a pause that
    // may never come.
    const bool playing = !i_pausedB.Get() && !i_doneB.Get();
    if (playing) SetPaused(true);
    if (!WaitForRenderIdle(2.0)) {
        if (playing) SetPaused(false);
        return kMPTimeoutErr;
    }
    // Clearing done lets a finished song play again from the new place.
    const int status = i_spoolP->set_progress(static_cast<float>(fraction));
    i_doneB.Set(false);
    if (playing) SetPaused(false);
    return status;
}

int32_t CAudioPlayer::GetFirstSound() {
    while (!i_pausedB.Get() && !i_doneB.Get()) IdleDuration(0.25f, kWait_PostedAndTimers);
    if (!i_spoolP) return 0;
    WaitForRenderIdle(2.0);
    // A trim start replaces the scan: the song is rewound and the trim answered.
    if (const int32_t trim = i_songP->GetTrim(true, true)) {
        i_songP->SetProgress_Percent(0);
        return trim;
    }
    const int32_t start = CAP_FramesToTicks300(GetProgress());
    int32_t result = start;
    {
        ScAutoCueScan scan(i_songP, i_adapterP);
        std::vector<CAS_StereoRecI> block(kScanRecords);
        const bool preview = i_songP->IsPlayingPreview();
        // The scan covers the first quarter of the stream's size, or half for a preview: a size of
        // 1,000,000 gives a limit of 250,000.
        const uint64_t limit = i_spoolP->GetProgData().size / (preview ? 2 : 4);
        const float threshold = PrefFloat("Auto Cue Threshold (0..1) (smaller is more sensitive)", 0.01f);
        i_songP->SetProgress_Percent(0);
        // A stop in progress answers the position the scan started from.
        if (i_songP->GetStopStatus() != 0) return start;
        const bool cooperative = i_songP->GetUnpackCount() != 2 && i_songP->IsCooperative();
        for (;;) {
            if (cooperative) {
                // Cooperative songs decode on the main thread, so events are pumped for each block
                // to let decoding proceed.
                IdleDuration(0.0f, kWait_PumpAll);
                if (i_songP->GetStopStatus() != 0) return start;
            }
            // Cleared so that the part a short read leaves untouched reads as silence.
            std::fill(block.begin(), block.end(), CAS_StereoRecI{0, 0});
            int count = kScanRecords;
            const int status = i_spoolP->read(block.data(), &count);
            // An aborted task answers 0 rather than the start position.
            if (status == kCAS_TaskAbort) return 0;
            if (status) {
                MessageAlert(SSLocalize("You may get silent audio.  If so, stop the song and clear your cache, then "
                                        "try again.  If the problem persists, turn off \u201cSkip silence at start "
                                        "of song\u201d.")
                                 .utf8_cstr());
                Logf("error auto cue, read: %d, total: %d\n", static_cast<int>(i_spoolP->GetProgData().read),
                     static_cast<int>(limit * (preview ? 2 : 4)));
                LogErr("error", status);
                break;
            }
            const uint64_t read = i_spoolP->GetProgData().read;
            if (read == 0 || read >= limit) break;
            // The records hold float frames, two records each.
            const auto* frames = reinterpret_cast<const CAS_StereoRecF*>(block.data());
            const int frameCount = std::max(count, 0) / static_cast<int>(kRecordsPerFrameF);
            int loud = -1;
            for (int k = 0; k < frameCount && loud < 0; ++k)
                if (std::fabs(frames[k].left) > threshold || std::fabs(frames[k].right) > threshold) loud = k;
            if (loud == 0) Log("Found on first search");
            if (loud < 0) continue;
            unsigned long position = GetProgress();
            // Example: a progress of 5,120 becomes 4,096, which is 27 ticks.
            if (position > kScanFrames) position -= kScanFrames;
            result = CAP_FramesToTicks300(position);
            break;
        }
    }
    const float rollback = PrefFloat("Auto Cue rollback (seconds)", 0.1f);
    if (rollback != 0.0f) {
        // The default 0.1 s is 30 ticks. It is subtracted only from larger results, so the result
        // never drops to 0 or below.
        const auto ticks = static_cast<int32_t>(rollback * 300.0f);
        if (result > ticks) result -= ticks;
    }
    // The scan has moved the stream, so the song is rewound before the result is returned.
    i_songP->SetProgress_Percent(0);
    return result;
}
