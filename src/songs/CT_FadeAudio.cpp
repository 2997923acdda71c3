/*
 * Runs a fade as a repeating timer. The constructor reads the length and curve from the
 * preferences, takes the stream's present gain as the starting volume, and registers itself as the
 * song's fader under i_faderMutex. Each Tick derives the remaining fraction from the time of the
 * first measured tick and writes the scaled gain to both the song and the adapter. The destructor
 * stops the player and the song's audio only while it is still the registered fader and the song
 * is not current; it then resets the gain and unregisters.
 */
#include "songs/CT_FadeAudio.h"

#include "audio/CAudioPlayer.h"
#include "display/CGraphics.h"
#include "files/FileServices.h"
#include "platform/cf/CFDate.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"

namespace {

constexpr int kTimer_Stop = -613;
constexpr int kTimer_Continue = -614;
constexpr int kTimer_GoOn = -615;
constexpr double kTickSeconds = 1.0 / 30.0;

CAS_PitchTempoVolume* AdapterOf(CSong* song) {
    return song->i_audioPlayerP ? song->i_audioPlayerP->GetAdapter() : nullptr;
}

} // namespace

CT_FadeAudio::CT_FadeAudio(CSong* song) : CT_Timer("CT_FadeAudio", kTickSeconds), i_songP(song) {
    const CPreferences* prefs = CPreferences::Get();
    const char* kLength = "Crossfade Duration (seconds)";
    const char* kLinear = "Use Linear audio fade (vs: log)";
    // Without the preference, the fade lasts 2 seconds.
    i_length = prefs && prefs->GetValue(kLength) ? prefs->GetAs_Float(kLength) : 2.0;
    // i_straightB stays true unless the preference exists and is on.
    i_straightB = !(prefs && prefs->GetValue(kLinear) && prefs->GetAs_Bool(kLinear, false));
    // Without an adapter, the starting volume stays 1.
    if (CAS_PitchTempoVolume* adapter = AdapterOf(song)) i_startVolume = adapter->i_gain.load();
    i_songP->i_fadeGain = 1.0f;
    ScMutex lock(&i_songP->i_faderMutex);
    // Registered last, under the lock, so the destructor's check compares against this object.
    i_songP->i_faderP = this;
}

CT_FadeAudio::~CT_FadeAudio() {
    // A fade stopped by the song (StopFader) leaves the song to its stopper.
    bool mine;
    {
        ScMutex lock(&i_songP->i_faderMutex);
        mine = i_songP->i_faderP == this;
    }
    // The lock is already released here; only the copied answer decides whether the audio is taken
    // down.
    if (mine && !i_songP->i_curSongB.Get()) {
        if (CAudioPlayer* player = i_songP->i_audioPlayerP) player->PlayPause(kCAP_Stop);
        i_songP->StopAudio();
    }
    i_songP->i_fadeGain = 1.0f;
    ScMutex lock(&i_songP->i_faderMutex);
    if (i_songP->i_faderP == this) i_songP->i_faderP = nullptr;
}

float CT_FadeAudio::Gain(float c, bool straight) {
    return straight ? c : LogInterp(0, 1, c, 0, 1);
}

int CT_FadeAudio::operator()() {
    return Tick(CFAbsoluteTimeGetCurrent());
}

int CT_FadeAudio::Tick(double now) {
    ScMutex lock(&i_mutex);
    if ((gApp && gApp->IsShutdown()) || !i_songP->i_audioPlayerP) return kTimer_Stop;
    CAudioPlayer* player = i_songP->i_audioPlayerP;
    // Held for the length of the tick; ScRelease releases it on every return below.
    player->Retain();
    struct ScRelease {
        CAudioPlayer* p;
        ~ScRelease() { p->Release(); }
    } release{player};
    // The first tick only sets the interval, so timing starts at the second tick with progress 0.
    if (i_firstB) {
        i_firstB = false;
        i_startTime = 0;
        SetFireInterval(kTickSeconds);
        return kTimer_Continue;
    }
    double progress;
    if (i_startTime == 0) {
        i_startTime = now;
        progress = 0;
    } else {
        // Example: with a length of 2 and 1 s elapsed, progress is 0.5 and c is 0.5. With a length
        // of 0, progress is the absolute time itself, so c drops below 0 and the fade ends at
        // once.
        progress = i_length != 0 ? (now - i_startTime) / i_length : now;
    }
    const float c = float(1.0 - progress);
    CAS_PitchTempoVolume* adapter = player->GetAdapter();
    if (c > 0) {
        if (CGraphics* graphics = i_songP->i_graphicsFile.i_graphicsP) graphics->GetOverlay().SetOpacity(c);
        const float gain = Gain(c, i_straightB) * i_startVolume;
        // The render thread sets the stream's gain from the song's volume.
        i_songP->i_fadeGain = gain;
        if (adapter) adapter->i_gain = gain;
        return kTimer_GoOn;
    }
    // Once c reaches 0, the gain is pinned at silence before the timer stops.
    i_songP->i_fadeGain = 0.0f;
    if (adapter) adapter->i_gain = 0.0f;
    return kTimer_Stop;
}
