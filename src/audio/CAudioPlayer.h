#pragma once
// Plays one song: it owns the output chain whose render thread pulls the
// render callback for the next block, which reads float stereo frames from
// the song's playback stream. Besides feeding the output it keeps the
// paused and done flags the rest of the program polls, moves the play
// position, hands pitch, tempo, fine tuning and vocal suppression to the
// stream's pitch/tempo/volume layer, drives the video file, the producer
// editor and the launch file on play and pause, and finds a song's first
// sound ("auto cue").
//
// The render callback runs on the render thread; everything else on the
// main thread, except the constructor, SetParams and SetDone, which the
// song's playback thread calls before play starts.

#include <mutex>
#include <vector>

#include "audio/CAS_Adapters.h"
#include "audio/CAS_Ring.h"
#include "audio/CAudioPlayerSong.h"
#include "audio/CAudioUnitChain.h"

// The playing song's stream: the ring converts to float on write, the
// pitch/tempo/volume layer processes on read.
using CAP_PlaybackStream = CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_Ring>>;

// Positions handed to the song are in 1/300 s.
int32_t CAP_FramesToTicks300(unsigned long frames);

class CAudioPlayer {
public:
    // Builds the player over the song's playback stream and starts the
    // chain: the player starts paused, the render thread producing silence.
    // Throws -1 when the song has no playback stream or the chain cannot be
    // initialised.
    explicit CAudioPlayer(CAudioPlayerSong* song);
    // Dispose, then the chain and the rest.
    ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // Main thread; the last Release clears the song's player and deletes.
    void Retain() { ++i_refCount; }
    void Release();
    // Stops the chain, closes and releases the stream, and takes the song
    // out of the library's play queue.
    void Dispose();

    void SetPaused(bool paused);
    // True pauses first.
    void SetDone(bool done);
    bool IsPaused() { return i_pausedB.Get(); }
    bool IsDone() { return i_doneB.Get(); }

    // Play, pause or stop; rethrows (as an integer) a failure of the video
    // file, after the rest has been told to stop.
    void PlayPause(CAP_ActionType action);
    // Moves the play position to the fraction (0..1) of the stream. A
    // playing player is paused for the move and plays on afterwards; a
    // render call still reading is waited for at most 2 s (-29296 then,
    // without a move).
    int SetProgress(double fraction);
    // Frames played (the stream's position).
    unsigned long GetProgress();
    // Frames of the stream the output has played: its position less what
    // the chain took from it that the output still holds (up to a render
    // block and the output's buffer, 0.2 s), counted at the stream's tempo.
    unsigned long GetPlayedProgress();
    // Auto cue: the position of the first sound in 1/300 s. Main thread,
    // player paused.
    int32_t GetFirstSound();
    // -1 for track leaves the vocal suppression as it is.
    void SetParams(float pitch, float tempo, float cents, KT_SuppressTrackType track);

    // The status of a failed start, stored by the song.
    int GetPlayError() { return i_playErr.Get(); }
    void SetPlayError(int err) { i_playErr.Set(err); }
    // The song's play completion sets it; the first play clears it.
    void SetLaunchPending(bool pending) { i_launchPendingB = pending; }
    CAudioUnitChain& GetChain() { return i_chain; }
    // The playing stream's pitch, tempo and volume stage; null once disposed.
    CAS_PitchTempoVolume* GetAdapter() const { return i_adapterP; }
    CAudioPlayerSong* GetSong() const { return i_songP; }

    static int CB_S_RenderProc(void* refCon, AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* time,
                               uint32_t bus, uint32_t frames, AudioBufferList* data);

private:
    int CB_RenderProc(AudioUnitRenderActionFlags* actionFlags, AudioBufferList* data);
    static void CB_S_OutputFailed(void* refCon, int status);
    // Waits, at most the time given, for a render call that is reading.
    bool WaitForRenderIdle(double seconds);

    CSpooler* i_spoolP = nullptr;
    // Render thread only.
    std::vector<uint8_t> i_renderBuf;
    CMutex_bool i_doneB{false};
    int16_t i_refCount = 0;
    CMutex_bool i_pausedB{false};
    bool i_launchPendingB = false;
    CMutexT<int> i_playErr{0};
    CAP_PlaybackStream* i_adapterP = nullptr;
    // Held by the render callback from its paused check to the end of its
    // read: a seek or a scan that takes it knows no read is running.
    std::mutex i_renderMutex;
    CAudioUnitChain i_chain;
    CAudioPlayerSong* i_songP;
};
