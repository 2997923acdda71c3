#pragma once
// The song as its audio player sees it: the playback stream the song built,
// the player itself, the flags the player reads, and the song's operations
// the player calls on play, pause, seek and auto cue. The song (src/songs)
// derives from it; the player never needs the rest of the song.

#include <cstdint>

#include "threads/CMutex.h"

class CAudioPlayer;
class CQtVideoFile;
class CSpooler;

// The action of CAudioPlayer::PlayPause.
enum CAP_ActionType : int32_t {
    kCAP_Stop = 0,
    kCAP_Pause = 1,
    kCAP_Play = 2,
};

class CAudioPlayerSong {
public:
    virtual ~CAudioPlayerSong() = default;

    // The playback stream (pitch, tempo and volume over integer-to-float over
    // the ring) while the song plays; its player releases it and clears this.
    CSpooler* i_audioP = nullptr;
    // Set by the player's constructor, cleared by its last Release.
    CAudioPlayer* i_audioPlayerP = nullptr;
    // Nothing more is coming into the playback stream: a render call that
    // finds it empty ends the sound. Set from the song's creation, cleared
    // when its playback starts and by a seek to an earlier place.
    CMutex_bool i_endOfAudioB{true};
    // While set, a seek of the song also moves its video file.
    bool i_videoFollowsSeekB = true;

    // Answers the old value. Any thread.
    virtual bool SetPaused(bool paused) = 0;
    // The volume factor the song is heard at now; *muted the output's mute.
    // Render thread.
    virtual float GetPlayingVolume(bool* muted) = 0;
    // The video file while the song plays one, else null.
    virtual CQtVideoFile* GetVideo_File() = 0;
    // That video file, when there is one, plays or pauses; throws as it
    // throws.
    virtual void Video_PlayPause(bool play) = 0;
    // Shows or hides the video windows for play or pause.
    virtual void ZoomOnPlayPause(CAP_ActionType action) = 0;
    // The song's producer editor, when it has one, plays or pauses.
    virtual void Editor_PlayPause(bool play) = 0;
    // 0, or -27 while the song's audio is being stopped.
    virtual int GetStopStatus() = 0;
    // The song's count of cache-writer completions for its current load.
    virtual long GetUnpackCount() = 0;
    // The song's audio is decoded on the main thread (its 'Coop' flag).
    virtual bool IsCooperative() = 0;
    // The trim start (or end) in 1/300 s; 0 for none.
    virtual int32_t GetTrim(bool start, bool raw) = 0;
    // Seeks the song (player and graphics) to that fraction of its length.
    virtual void SetProgress_Percent(float fraction) = 0;
    // The song plays a store preview.
    virtual bool IsPlayingPreview(bool* streamingP = nullptr) = 0;
};
