// The song queue: its front is the current song (or a null entry while
// older songs still sound); behind it wait earlier songs until their players
// are torn down. Every access takes the log mutex, then the queue mutex.

#include <algorithm>
#include <utility>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 kKey_Singer = 0x534e4752; // 'SNGR'
constexpr UInt32 kKey_Name = 0x6e616d65;   // 'name'
constexpr UInt32 kKey_Nick = 0x6e69636b;   // 'nick'

} // namespace

CSongDatabase::ScSongQueueMutex::ScSongQueueMutex(CSongDatabase* db)
    : i_logMutexP(LogMutex()), i_queMutexP(&db->i_songQueMutex) {
    if (i_logMutexP) i_logMutexP->enter();
    try {
        i_queMutexP->enter();
    } catch (...) {
        if (i_logMutexP) i_logMutexP->exit();
        throw;
    }
}

CSongDatabase::ScSongQueueMutex::~ScSongQueueMutex() {
    i_queMutexP->exit();
    if (i_logMutexP) i_logMutexP->exit();
}

CSong* CSongDatabase::GetCurSong() {
    ScSongQueueMutex lock(this);
    return i_songQue.empty() ? nullptr : i_songQue.front();
}

std::vector<CSong*> CSongDatabase::GetSongQue() {
    ScSongQueueMutex lock(this);
    return std::vector<CSong*>(i_songQue.begin(), i_songQue.end());
}

void CSongDatabase::SetCurSong(CSong* song) {
    CSong* old = GetCurSong();
    if (old == song) return;
    const bool worker = IsPreemptiveThread();
    if (!worker) RefreshCurSongIndicator();
    if (old) old->i_curSongB.Set(false);
    if (song) song->i_curSongB.Set(true);
    {
        ScSongQueueMutex lock(this);
        // A song fading out and started again moves to the front.
        if (song) RemoveSongFromQue(song, false);
        i_songQue.push_front(song);
        // The null entry that stood for no current song goes.
        if (song) RemoveSongFromQue(nullptr, false);
        ValidateSongQue();
    }
    if (worker) return;
    RefreshCurSongIndicator();
    ILibraryUi* ui = GetUi();
    if (ui && ui->HasBrowserWindow()) {
        ui->RefreshControl(kBW_PlayPause);
        ui->RefreshControl(kBW_Stop);
    }
}

void CSongDatabase::RemoveSongFromQue(CSong* song, bool validate) {
    ScSongQueueMutex lock(this);
    auto it = FindPlayingSong(song);
    if (it == i_songQue.end()) return;
    i_songQue.erase(it);
    // Never a lone null entry.
    if (i_songQue.size() == 1 && i_songQue.front() == nullptr) i_songQue.clear();
    if (validate) ValidateSongQue();
}

void CSongDatabase::ValidateSongQue() {
    if (i_songQue.empty()) return;
    auto it = std::find(i_songQue.begin() + 1, i_songQue.end(), nullptr);
    SS_ASSERT(it == i_songQue.end());
    if (i_songQue.front() == nullptr) SS_ASSERT(i_songQue.size() > 1);
    std::vector<CSong*> songs(i_songQue.begin(), i_songQue.end());
    std::sort(songs.begin(), songs.end());
    SS_ASSERT(std::adjacent_find(songs.begin(), songs.end()) == songs.end());
}

std::deque<CSong*>::iterator CSongDatabase::FindPlayingSong(CSong* song) {
    return std::find(i_songQue.begin(), i_songQue.end(), song);
}

bool CSongDatabase::IsSongPlaying(CSong* song) {
    ScSongQueueMutex lock(this);
    if (song) return FindPlayingSong(song) != i_songQue.end();
    return (!i_songQue.empty() && i_songQue.front()) || i_songQue.size() > 1;
}

bool CSongDatabase::IsPlaying(const CSong* song) {
    CSong* cur = GetCurSong();
    if (!cur) return false;
    if (song && song != cur) return false;
    return cur->IsPlaying();
}

void CSongDatabase::StopSong(CSong* song, bool quiet, bool immediate) {
    if (!song) return;
    {
        ScSongQueueMutex lock(this);
        if (song == GetCurSong()) SetCurSong(nullptr);
    }
    song->Stop(quiet, immediate);
}

void CSongDatabase::Stop(bool quiet, bool immediate) {
    StopSong(GetCurSong(), quiet, immediate);
}

bool CSongDatabase::IsPlayingPreview() const {
    if (i_playingPreviewB) return true;
    CSong* cur = const_cast<CSongDatabase*>(this)->GetCurSong();
    return cur && cur->IsPlayingPreview();
}

bool CSongDatabase::IdleSongQueFast(bool fast) {
    // The songs are called without the lock; the library keeps them alive.
    const std::vector<CSong*> songs = GetSongQue();
    // A song whose sound has ended is paused by its audio player; its
    // graphics still see the end and play on.
    for (CSong* song : songs)
        if (song && (song->IsPlaying() || song->HasAudioPlayerAndIsFinished())) song->CDG_Idle(fast);
    return songs.empty();
}

void CSongDatabase::IdleSongQue(bool full, bool noDelay) {
    AssertMainThread_PleaseCrash();
    // No graphics idling (nor idle save) from inside: this is the graphics
    // idle of long main-thread work.
    struct ScNoGraphicsIdle {
        bool i_oldB = gApp ? std::exchange(gApp->i_idleGraphicsB, false) : true;
        ~ScNoGraphicsIdle() {
            if (gApp) gApp->i_idleGraphicsB = i_oldB;
        }
    } noIdle;
    const bool empty = IdleSongQueFast(!full);
    if (full && !empty && !noDelay) IdleDuration(0.01f, kWait_PumpAll);
}

void CSongDatabase::RefreshCurSongIndicator() {
    CSong* cur = GetCurSong();
    if (!cur || !i_cur_selP) return;
    CPlayList* list = i_cur_selP->GetPlayList();
    if (!list) return;
    UInt32 key;
    unsigned long id;
    CSinger* singer = nullptr;
    if (list->IsRotation(false) || list->IsSingerList()) {
        CPlayListItem* item = list->GetCurPliP();
        if (!item || item->GetSong(true) != cur) return;
        singer = item->GetSinger();
        if (!singer) return;
        key = kKey_Singer;
        id = singer->GetSingerID();
    } else {
        key = kKey_Name;
        id = cur->GetSongID();
    }
    if (id == 0) return;
    // A list sorted by the key would re-sort on the update: redraw instead.
    if (list->GetSortSpec().GetMainKey() == key) {
        if (ILibraryUi* ui = GetUi()) ui->Invalidate(kBW_Tracks);
    } else {
        list->UpdateItems(key, id);
    }
    if (singer) list->UpdateItems(kKey_Nick, id);
}

void CSongDatabase::DoLaunchFile(CSong*) {}
