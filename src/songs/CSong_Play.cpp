// Starting a song: the pre-roll on the main thread, the playback thread on
// its worker, the graphics wired into the video windows, the first-sound
// cue, the scan for the silence at the end; and taking it all down again.

#include <atomic>
#include <cmath>

#include "audio/CAudioPlayer.h"
#include "audio/CAS_File.h"
#include "display/CAS_QtVideo.h"
#include "display/CGraphics.h"
#include "display/CQtVideoFile.h"
#include "display/CGraphicsPort.h"
#include "display/CG_Overlay.h"
#include "display/DisplayHooks.h"
#include "files/FileRefServices.h"
#include "files/ModifierKeys.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "net/CNetHTTP.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "songs/CMainThread_WireUpGraphicsPorts.h"
#include "songs/CSkipSilenceEnd.h"
#include "songs/CSong.h"
#include "songs/CSongLoadCompletion.h"
#include "songs/CSongMeta.h"
#include "songs/CT_PlayAudio.h"
#include "songs/SongMetaHooks.h"
#include "threads/Alerts.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

// Answers fallback when there are no preferences or the key is not stored; otherwise the stored
// value read as a bool.
bool PrefBool(const char* key, bool fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// Null when no videoPort hook is installed, so callers must check each port.
CGraphicsPort* VideoPort(PREF_WindType type) {
    const auto port = DisplayHooks().videoPort;
    return port ? port(type) : nullptr;
}

// The three ports a song shows in: the main video window, the second one
// (may be missing) and the browser's preview.
struct SongPorts {
    // Each member is looked up when a SongPorts is made, so every use sees the ports of that
    // moment; any of the three may be null.
    CGraphicsPort* main = VideoPort(kPrefWind_Graphics);
    CGraphicsPort* second = VideoPort(kPrefWind_Graphics2);
    CGraphicsPort* preview = VideoPort(kPrefWind_Browser);
};

// Takes a layer out of every port it still shows in, before it is deleted.
void LeaveAllPorts(CG_Overlay& layer) {
    for (CGraphicsPort* port : layer.i_ports.GetPorts()) port->RemoveOverlay(&layer);
}

// Deletes the song's lyrics layer, once no port can draw it any more.
void DropLyricsLayer(CG_Overlay*& lyrics, const SongPorts& ports) {
    // A null layer is left alone; otherwise it is taken out of the three named ports, then out of
    // any other port still listing it, before deletion.
    if (!lyrics) return;
    if (ports.second) ports.second->RemoveOverlay(lyrics);
    if (ports.main) ports.main->RemoveOverlay(lyrics);
    if (ports.preview) ports.preview->RemoveOverlay(lyrics);
    LeaveAllPorts(*lyrics);
    delete lyrics;
    // Cleared through the reference, so the song keeps no pointer to the deleted layer.
    lyrics = nullptr;
}

// Counts every StopAudio across all songs; read only through AudioStopCount.
std::atomic<long> s_audioStops{0};

bool IsMidi(UInt32 type) {
    return type == FourCC(".mid") || type == FourCC("midi") || type == FourCC(".kar");
}

} // namespace

// Answers the process-wide count of StopAudio calls.
long AudioStopCount() {
    return s_audioStops.load();
}

// ---------------------------------------------------------------------------
// The pre-roll

int CSong::PreRollAudio(unsigned long plID, unsigned long pliID, float pitch, float tempo) {
    // Waits and event handling below run on the main thread only.
    AssertMainThread_PleaseCrash();
    i_graphicsFile.i_pendingPackets = 0;
    // The slip scaled by 300 and rounded: a slip of 0.25 gives 75.
    i_graphicsFile.i_slipPackets = SInt32(std::lround(GetSlip() * 300.0f));
    // A load still running (state 2 or 3) is waited out in steps of 0.25 seconds with events
    // handled; a play error met meanwhile ends the pre-roll with that error.
    while (GetLoadState() == 2 || GetLoadState() == 3) {
        IdleDuration(0.25f, kWait_HandleEvents);
        if (const int err = GetPlayError()) return err;
    }
    // After the loop the state is neither 2 nor 3; it is set to 2 for the load that starts here.
    if (GetLoadState() != 2) SetLoadState(2);
    i_audioPlayerP = nullptr;
    // Snapshot of the per-song stop count; Thread_PlayAudio compares against it to learn whether
    // StopAudio ran since.
    i_preRollStops = i_audioStops.load();
    Logf("Playing: %s\n", GetLogStr().utf8_cstr());
    SetPaused(true);
    // Created already signalled, so the first wait passes at once.
    if (!i_playSemP) {
        i_playSemP = new CSemaphore("lazy");
        i_playSemP->signal();
    }
    // Taken here and given back at the end of Thread_PlayAudio, or on the failure path below, so
    // one pre-roll runs at a time and StopAudio's zip deletion waits for it.
    i_playSemP->wait(kWait_PumpAll);
    auto* worker = new CT_PlayAudio(this, plID, pliID, pitch, tempo);
    // When call answers 0 the worker is deleted here, the load state returns to 0 and the
    // semaphore is released.
    if (worker->call("Audio PreRoll") == 0) {
        delete worker;
        SetLoadState(0);
        i_playSemP->signal();
        return kCAS_Failed;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The playback thread

int CSong::Thread_PlayAudio(unsigned long plID, unsigned long pliID, float pitch, float tempo, bool* cachedB) {
    int status = 0;
    // The load state set on success; the MIDI path sets it to 0 so the song is not left marked
    // loaded.
    long target = 3;
    CSpooler* ringSrcP = nullptr;
    bool failed = false;
    const UInt32 type = GetFileType(false);
    // A MIDI file is launched through the Finder instead of being played, when the preference
    // allows (on by default).
    if (IsMidi(type) && PrefBool("Launch Midi Files", true)) {
        FSRef file;
        status = GetFileRef(SDB_SongFile_VIDEO, &file, false, true);
        if (status == 0) status = FSrLaunchInFinder(file);
        target = 0;
    } else {
        // The playlist ID is the song's context only while spooling; the earlier one is put back
        // afterwards.
        const UInt64 context = i_contextPlayListID.exchange(plID);
        if (i_graphicsFile.i_videoP) AssertAlert("i_graphicsFile.i_videoP == NULL", __FILE__, __LINE__);
        try {
            status = MT_SpoolSong(&i_graphicsFile.i_videoP, &ringSrcP, cachedB, true, false);
        } catch (...) {
            status = MapCurrentException();
        }
        i_contextPlayListID = context;
        // A StopAudio after the pre-roll makes the spool status an abort, so a spool that
        // succeeded still fails here.
        if (i_audioStops.load() != i_preRollStops) i_spoolStatus.Set(kCAS_TaskAbort);
        if (status == 0) status = i_spoolStatus.Get();
        failed = status != 0;
        if (!failed) {
            // The end-silence scan is started before the playback stream is fed.
            MarkSkipSilenceEnd(ringSrcP);
            if (!ringSrcP) AssertAlert("ringSrcP", __FILE__, __LINE__);
            SuperString name = SSLocalize("Fill Ring Buffer: Audio Out",
                                          "a ring buffer is a buffer area that gets used over and over, like a "
                                          "circular ring");
            const SuperString songName = GetName(kCS_Name_Plain);
            auto* adapter = new CAP_PlaybackStream(name.ref(), songName.ref(), false, false,
                                                   CAS_Mutex_READ_ADOPT_WRITE, new CMutex);
            i_audioP = adapter;
            adapter->SetCompletionProc(true, new CSongLoadCompletion(GetSongID(), plID, pliID, -1, adapter));
            // Nothing more comes into the playback stream once its feed ends.
            i_endOfAudioB.Set(false);
            if (ringSrcP && ringSrcP->GetErr() == 0) {
                status = ringSrcP->Fork_Spool(adapter, false);
                // Reaching the end of the data counts as success.
                if (status == kCAS_EndOfData) status = 0;
            } else {
                // No source gives kFS_FileNotFound; otherwise the source's own error.
                status = ringSrcP ? ringSrcP->GetErr() : kFS_FileNotFound;
            }
            failed = status != 0;
        }
        if (!failed) {
            // Run writes its result into status through the pointer; the spool status is checked
            // after it again.
            auto* wireUp = new CMainThread_WireUpGraphicsPorts(this, &status, pitch, tempo);
            wireUp->Run();
            if (status == 0) status = i_spoolStatus.Get();
            if (status == 0) {
                try {
                    (void)new CAudioPlayer(this);
                    if (!i_audioPlayerP) status = 1;
                } catch (...) {
                    status = MapCurrentException();
                }
                // Any failure but kCAS_Failed, including status 1 and mapped exceptions, shows the
                // alert once and becomes kCAS_Failed.
                if (status != 0 && status != kCAS_Failed) {
                    PostAlert("This audio file is not (yet?) compatible with modern CoreAudio.  If you can play it "
                              "with iTunes, you might try re-encoding it.  (Menu->Advanced->Convert selection to "
                              "MP3)  This may suddenly start working after the next System Update.");
                    status = kCAS_Failed;
                }
                if (status == 0) {
                    i_audioPlayerP->SetParams(pitch, tempo, GetCents(), GetVocalTrack());
                    i_audioPlayerP->SetDone(false);
                    // Read once more, so a stop that arrived while the player was set up still
                    // fails the load.
                    status = i_spoolStatus.Get();
                }
            }
            failed = status != 0;
        }
    }
    if (status == 0) {
        i_graphicsFile.SetFinished(false);
        if (GetLoadState() != target) SetLoadState(target);
    } else {
        CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
        if (db) db->RemoveSongFromQue(this, true);
        if (i_audioPlayerP) i_audioPlayerP->SetPlayError(status);
        if (ringSrcP) {
            ringSrcP->SetErr(false, status);
            if (CSpooler* dest = ringSrcP->GetDest()) dest->SetErr(true, status);
        }
        if (GetLoadState() != 0) SetLoadState(0);
    }
    (void)failed;
    // Signalled on every path, balancing the wait in PreRollAudio; made here if missing.
    if (!i_playSemP) i_playSemP = new CSemaphore("lazy");
    i_playSemP->signal();
    // Gives up the ring source reference from MT_SpoolSong once the stream is fed.
    if (ringSrcP) ringSrcP->Release();
    return status;
}

// ---------------------------------------------------------------------------
// The graphics

int CSong::MainThread_CB_PlayAudio(int err, float, float) {
    const SongPorts ports;
    // On an error the lyrics layer goes, the video pointer is cleared and the error is returned
    // unchanged.
    if (err != 0) {
        DropLyricsLayer(i_lyricsOverlayP, ports);
        i_graphicsFile.i_videoP = nullptr;
        return err;
    }
    // Made only once per song, only when a media stream project exists and the hook is installed,
    // and shown in every port present.
    if (!i_lyricsOverlayP && If_GetMediaStreamProject(true))
        if (const auto make = SongMetaHooks().newLyricsOverlay) {
            // The erase flag is the inverse of the preference, so erasing before a sweep is on by
            // default.
            i_lyricsOverlayP = make(this, !PrefBool("Producer no erase before sweep", false));
            if (i_lyricsOverlayP) {
                if (ports.main) ports.main->AddOverlay(i_lyricsOverlayP);
                if (ports.preview) ports.preview->AddOverlay(i_lyricsOverlayP);
                if (ports.second) ports.second->AddOverlay(i_lyricsOverlayP);
            }
        }
    // Lyrics are set up even when the video is missing; that case then answers kFS_FileNotFound.
    if (!i_graphicsFile.i_videoP) {
        Logf("%s\n", SSLocalize("Could not find video").utf8_cstr());
        return kFS_FileNotFound;
    }
    int status = 0;
    try {
        i_graphicsFile.i_graphicsP = new CGraphics(this);
        if (ports.main) i_graphicsFile.i_graphicsP->AddPort(ports.main);
        if (ports.preview) i_graphicsFile.i_graphicsP->AddPort(ports.preview);
    } catch (...) {
        status = MapCurrentException();
    }
    // Outside the try: the second port is added whenever the graphics object exists, even when an
    // AddPort above threw.
    if (i_graphicsFile.i_graphicsP && ports.second) i_graphicsFile.i_graphicsP->AddPort(ports.second);
    if (CAS_QtVideo* movie = GetVideo_CAS())
        if (CQtVideoFile* file = movie->GetVideoFile()) file->connectOutput();
    return status;
}

CAS_QtVideo* CSong::GetVideo_CAS() {
    // Null for a song that is not video, or whose stream is not a CAS_QtVideo.
    return IsVideo() ? dynamic_cast<CAS_QtVideo*>(i_graphicsFile.i_videoP) : nullptr;
}

// ---------------------------------------------------------------------------
// Cueing and the end of the sound

void CSong::AutoCue() {
    CAudioPlayer* player = i_audioPlayerP;
    if (!player) return;
    // Retained for the whole call and released at its end.
    player->Retain();
    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    // A sample is a song the library is playing whose Can_Stream answers 2.
    const bool sample = db && db->IsSongPlaying(this) && Can_Stream() == 2;
    if (PrefBool("Auto-cue", true) || GetTrim(true, true) != 0 || sample) {
        const bool wasPaused = player->IsPaused();
        // Paused around reading the first sound, then put back as it was.
        if (!wasPaused) player->SetPaused(true);
        const int32_t first = player->GetFirstSound();
        SetProgress_SubCodes(first, false, true, IsPlaying());
        player->SetPaused(wasPaused);
    }
    if (sample) Log("Sample Only");
    player->Release();
}

int CSong::MarkSkipSilenceEnd(CSpooler* audioSource) {
    const UInt32 key = FourCC("ssNd");
    // While check_key_down(4) is true the stored ssNd is reset to 0, so an earlier result does not
    // skip the scan.
    if (check_key_down(4)) GetMeta()->SetValue(key, 0L);
    const CPreferences* prefs = CPreferences::Get();
    // Skipped with no source, no preferences, the preference off, or a stored nonzero ssNd.
    if (!audioSource || !prefs || !prefs->SkipSilenceAtEnd() || GetMeta()->GetAsInteger(key) != 0) return 0;
    // The retain belongs to the worker; when it cannot start, both are undone here.
    audioSource->Retain();
    auto* worker = new CSkipSilenceEnd(this, audioSource);
    if (worker->call("CSkipSilenceEnd") == 0) {
        audioSource->Release();
        delete worker;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Taking it down

void CSong::StopAudio() {
    // Main thread only, like PreRollAudio.
    AssertMainThread_PleaseCrash();
    Logf("Stopping audio for Song: %s\n", GetLogStr().utf8_cstr());
    SetPaused(true);
    // The per-song count is the one Thread_PlayAudio checks; the global one feeds AudioStopCount.
    ++i_audioStops;
    ++s_audioStops;
    {
        // A download of the song's stream running now is aborted; one about
        // to start sees the status and starts none.
        ScMutex lock(&i_download);
        i_spoolStatus.Set(kCAS_TaskAbort);
        if (CNetHTTP* download = i_download.Get()) download->abort();
    }
    // The load on its worker ends with the status, or makes the player it
    // was making; either way it is over before anything is taken down, and
    // the main-thread calls it waits for run meanwhile.
    while (GetLoadState() == 2) IdleDuration(0.25f, kWait_PostedAndTimers);
    // The timer stops before the graphics it may draw are deleted.
    KillGraphicsTimer();
    if (GetLoadState() != 0) SetLoadState(0);
    if (CAudioPlayer* player = i_audioPlayerP) {
        player->SetPaused(true);
        // Paused, disposed and released; the pointer is cleared after.
        player->Dispose();
        player->Release();
    }
    i_audioPlayerP = nullptr;
    // A playback stream that no player took (its load failed) goes too.
    if (CSpooler* stream = i_audioP) {
        i_audioP = nullptr;
        stream->Stop();
        stream->Release();
    }
    const SongPorts ports;
    DropLyricsLayer(i_lyricsOverlayP, ports);
    // The pointer is cleared before the object is deleted.
    if (CGraphics* graphics = i_graphicsFile.i_graphicsP) {
        i_graphicsFile.i_graphicsP = nullptr;
        if (ports.main) graphics->RemovePort(ports.main);
        if (ports.preview) graphics->RemovePort(ports.preview);
        if (ports.second) graphics->RemovePort(ports.second);
        // Any other port showing it would keep the deleted layer, and the
        // lock of its port list, for its next draw.
        LeaveAllPorts(graphics->GetOverlay());
        delete graphics;
    }
    if (CSpooler* stream = i_graphicsFile.i_videoP) {
        i_graphicsFile.i_videoP = nullptr;
        stream->Stop();
        // Closed only when it was opened, then released.
        if (i_graphicsFile.i_openB) stream->close(false);
        stream->Release();
    }
    i_graphicsFile.i_openB = false;
    i_graphicsFile.i_drawnPackets = 0;
    i_graphicsFile.SetFinished(true);
    // Without an owner playlist this asserts and does not wait.
    if (IsRipping()) {
        CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
        CPlayList* list = db && GetOwnerPlayListID() != 0 ? db->GetPlayList(GetOwnerPlayListID()) : nullptr;
        if (!list) AssertAlert("plP", __FILE__, __LINE__);
        // The rip writes the caches the next play reads.
        while (list && IsRipping()) IdleDuration(0.25f, kWait_PostedAndTimers);
    }
    bool zipOpen;
    {
        ScMutex lock(&i_zipContainer);
        zipOpen = i_zipContainer.Get() != nullptr;
    }
    if (zipOpen) {
        if (!i_playSemP) {
            i_playSemP = new CSemaphore("lazy");
            i_playSemP->signal();
        }
        i_playSemP->wait(kWait_PumpAll);
        DeleteZipFile();
        i_playSemP->signal();
    }
    // Reset last, after every stream is gone.
    i_graphicsFile.i_pendingPackets = 0;
    Log("PushNotify 4");
}
