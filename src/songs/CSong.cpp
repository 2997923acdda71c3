#include "songs/CSong.h"

#include "library/CSongDatabase.h"
#include "threads/CAppState.h"

CSong::CSong() : i_songID(static_cast<unsigned long>(-1)) {}

CSong::~CSong() = default;

bool CSong::Is_Saved_Song(bool) {
    return true;
}

void CSong::Dispose() {
    if (CSongDatabase* db = CSongDatabase::Get()) db->RemoveSong(this);
    delete this;
}

MetaPipeType CSong::SetPushing(MetaPipeType type, const char*) {
    ScMutex lock(&i_pushMutex);
    if (type == kMetaPipe_NONE) {
        if (i_pushingL > 0) --i_pushingL;
    } else {
        ++i_pushingL;
        i_pushKind = type;
    }
    return i_pushKind;
}

bool CSong::IsPushing() {
    return GetPushingCount() > 0;
}

long CSong::GetPushingCount() {
    ScMutex lock(&i_pushMutex);
    return i_pushingL;
}

int CSong::PushMetaData(MetaPipeType type, bool queue, bool) {
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return 0;
    if (!queue) return db->PushMeta(this, type);
    db->QueuePush(this, type);
    return 0;
}

int CSong::PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType) {
    return 0;
}

int CSong::PullMetaData(CDPedia*) {
    return 0;
}

void CSong::PushStragglerIfNeeded(MetaPipeType kind) {
    if (CSongDatabase* db = CSongDatabase::Get()) db->RecordStraggler(GetSongID(), kind);
}

bool CSong::IsPlaying() {
    return !i_pausedB.Get();
}

bool CSong::SetPaused(bool paused) {
    ScMutex lock(&i_pausedB);
    const bool old = i_pausedB.Get();
    i_pausedB.Set(paused);
    return old;
}

void CSong::Stop(bool, bool) {
    SetPaused(true);
}

void CSong::CDG_Idle(bool) {}

float CSong::GetProgress_Percent(bool) {
    return 0;
}

double CSong::GetProgress_Seconds(bool, bool) {
    return 0;
}

bool CSong::IsShowScreenSong() {
    return false;
}

bool CSong::IsPlayingPreview(bool* streamingP) {
    if (streamingP) *streamingP = false;
    return false;
}

int CSong::Cache(CPlayList*, bool) {
    return 0;
}

SuperString CSong::GetLogStr() {
    SuperString text;
    text.ssprintf("song %lu", GetSongID());
    return text;
}
