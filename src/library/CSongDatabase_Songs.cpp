// Songs by ID: the song map, the one ID counter shared by songs, playlists,
// items and singers, and the reuse of unused song IDs (sparse IDs) for the
// songs of music-store catalogues.

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// In SDB_UpdateNextID, both of these ask only for the counter's current value, and nothing is
// changed.
constexpr unsigned long kAskCounter1 = static_cast<unsigned long>(-1);
constexpr unsigned long kAskCounter2 = static_cast<unsigned long>(-2);
// This asks SDB_UpdateNextID for a fresh ID, one past the counter.
constexpr unsigned long kAskNewID = static_cast<unsigned long>(-3);
// This has the same value as kAskCounter1; on a song it marks "no ID yet", or an ID that was
// refused.
constexpr unsigned long kNoID = static_cast<unsigned long>(-1);
// The sparse scan covers IDs below this value only.
constexpr unsigned long kSparseLimit = 400000;

// Adds a song on the main thread for a worker that waits.
class CMainThread_AddSong : public CMainThreadProc {
public:
    CMainThread_AddSong(CSongDatabase* db, CSong* song, unsigned long id)
        : CMainThreadProc("add song", true), i_dbP(db), i_songP(song), i_id(id) {
        i_useMainQueB = true;
    }
    void operator()() override { i_result = i_dbP->AddSong(i_songP, i_id); }

    CSongDatabase* i_dbP;
    CSong* i_songP;
    unsigned long i_id;
    // This stays kNoID until the proc has run.
    unsigned long i_result = kNoID;
};

} // namespace

CSong* CSongDatabase::GetSong(unsigned long songID) {
    // This lets graphics idle when called on the main thread, before the map lookup.
    IdleGraphics_IfMain("get song");
    return i_songMap.find(songID);
}

void CSongDatabase::GetAllSongsVec(std::vector<unsigned long>& out) {
    // The IDs are appended to the existing contents; a non-zero error from the walk is thrown as
    // an int.
    out.reserve(out.size() + i_songMap.size());
    // The item-map loop itself: ForEachSong on a worker starts from here.
    if (int err = i_songMap.ForEach([&](unsigned long id, CSong*) { out.push_back(id); }, true)) throw err;
}

long CSongDatabase::size(LibrarySizeType type) {
    long total = long(i_songMap.size());
    if (type == kSize_ALL) return total;
    int mode = 0;
    const int include = Hooks().storeIncludeLibEnum ? Hooks().storeIncludeLibEnum() : 0;
    // kSize_NO_STORE forces mode 0. Any value of the hook outside 1 to 3 becomes mode 4, which
    // leaves store lists uncounted both ways. For example, a value of 7 gives mode 4.
    if (type != kSize_NO_STORE && include != 0) mode = (include >= 1 && include <= 3) ? include : 4;
    i_playListMap.ForEach(
        [&](unsigned long, CPlayList* list) {
            if (list->IsDeleting()) return;
            // CD lists never count toward the size.
            if (list->Is_CD_PlayList()) {
                total -= long(list->size());
            } else if (list->IsMusicStore()) {
                // Mode 0 subtracts the store songs, and modes 1 to 3 add the hook's count of
                // streaming songs.
                if (mode == 0)
                    total -= long(list->size());
                else if (mode <= 3 && Hooks().storeCountStreamingSongs)
                    total += Hooks().storeCountStreamingSongs(list, mode);
            }
        },
        false);
    return total;
}

unsigned long CSongDatabase::SDB_UpdateNextID(unsigned long id) {
    // These only read the counter, without taking the lock.
    if (id == kAskCounter1 || id == kAskCounter2) return static_cast<unsigned long>(i_nextID.Get());
    unsigned long result = kAskCounter2;
    {
        ScMutex lock(&i_nextID);
        const unsigned long counter = static_cast<unsigned long>(i_nextID.Get());
        // The counter only ever rises. For example, with the counter at 50, an ID of 40 returns
        // kAskCounter2 and dirties nothing, while an ID of 60 sets the counter to 60 and returns
        // 60.
        const unsigned long candidate = id == kAskNewID ? counter + 1 : id;
        if (counter < candidate) {
            // With a broken lock the candidate is still returned, but the counter is not stored.
            if (!i_nextID.IsBroken()) i_nextID.Set(long(candidate));
            result = candidate;
        }
    }
    if (result == kAskCounter2) return result;

    // The counter is saved with the library: it must be written.
    ILibraryUi* ui = GetUi();
    // The library list (ID 1) is dirtied when the tracks browser exists; otherwise the preferences
    // are dirtied.
    if (ui && ui->HasDataBrowser(kBW_Tracks)) {
        CPlayList* library = i_playListMap.find(1);
        SS_ASSERT(library && !library->IsDeleting());
        if (library && !library->IsDeleting()) {
            // A worker cannot dirty the list directly, so it forces the dirty flag through the
            // main-thread path.
            if (IsPreemptiveThread())
                MT_ForceDirty("should not see: SDB_UpdateNextID", library);
            else
                CPlayList::SetDirty(library, true);
        }
    } else if (CPreferences* prefs = CPreferences::Get()) {
        prefs->SetDirty();
    }
    return result;
}

// ---- Sparse IDs

void CSongDatabase::ReallocSparseID() {
    ScMutex sparse(&i_sparseMutex);
    // The scan may run only once; the flag is set before the scan starts.
    SS_ASSERT(!i_sparse_id_allocatedB);
    i_sparse_id_allocatedB = true;
    CDlgProgress* dialog = gApp ? gApp->GetCurScope() : nullptr;
    const unsigned long counter = static_cast<unsigned long>(i_nextID.Get());
    // For example, a counter of 1000 scans 1 to 1000, and a counter of 1,000,000 scans 1 to
    // 399999.
    const unsigned long limit = std::min(counter, kSparseLimit - 1);
    if (dialog) dialog->SetMinMax(1, long(limit));
    // A song map whose lock failed leaves the free set empty.
    ScMutex songs(&i_songMap);
    if (!i_songMap.IsBroken()) {
        i_freeSparseIDs.clear();
        for (unsigned long id = 1; id <= limit; ++id) {
            if (dialog) dialog->Inc(false, false, false);
            // An ID is free only if no song holds it and it has not already been handed out as
            // held.
            if (!i_songMap.find(id) && !i_heldSparseIDs.count(id)) i_freeSparseIDs.insert(id);
        }
    }
    // The dialog's range is reset after the scan.
    if (dialog) dialog->SetMinMax(0, 0);
}

unsigned long CSongDatabase::NewSparseID() {
    ScMutex lock(&i_sparseMutex);
    // The first free ID moves to the held set; with none free, a fresh ID comes from the counter.
    if (!i_freeSparseIDs.empty()) {
        const unsigned long id = *i_freeSparseIDs.begin();
        SparseIDUsed(id);
        return id;
    }
    return SDB_UpdateNextID(kAskNewID);
}

void CSongDatabase::SparseIDUsed(unsigned long id) {
    ScMutex lock(&i_sparseMutex);
    // Only an ID that was free becomes held; any other ID is ignored.
    if (i_freeSparseIDs.erase(id)) i_heldSparseIDs.insert(id);
}

void CSongDatabase::ReleaseSparseID(unsigned long id, bool returnToFree) {
    ScMutex lock(&i_sparseMutex);
    // An ID that is not held is ignored. A released ID goes back to the free set only on request.
    if (!i_heldSparseIDs.erase(id)) return;
    if (returnToFree) i_freeSparseIDs.insert(id);
}

unsigned long CSongDatabase::AddSparseIDSong(CSong* song) {
    ScMutex lock(&i_sparseMutex);
    // The song keeps its own ID: it is released from the held set without going back to free, and
    // then kNoID makes AddSong keep the song's current ID.
    ReleaseSparseID(song->GetSongID(), false);
    return AddSong(song, kNoID);
}

// ---- Adding and removing

unsigned long CSongDatabase::AddSong(CSong* song, unsigned long id) {
    // An explicit ID overrides the song's ID. With kNoID, only a song that has no ID gets a fresh
    // one from the counter.
    if (id != kNoID)
        song->SetSongID(id);
    else if (song->GetSongID() == kNoID)
        song->SetSongID(SDB_UpdateNextID(kAskNewID));
    // A taken ID keeps its first song; the caller sees it only through find.
    if (i_songMap.insert(song->GetSongID(), song) != 0) song->SetSongID(kNoID);
    return song->GetSongID();
}

unsigned long CSongDatabase::MT_AddSong(CSong* song, unsigned long id) {
    if (!IsPreemptiveThread()) return AddSong(song, id);
    CMainThread_AddSong add(this, song, id);
    add.call(kCMT_Sync);
    return add.i_result;
}

int CSongDatabase::RemoveSong(unsigned long songID) {
    CSong* song = i_songMap.find(songID);
    if (!song) return 0;
    // At shutdown or during a batch delete, the queue and the playlists are not purged; only the
    // map entry goes.
    if (!(gApp && gApp->IsShutdown()) && !i_batchDeleteB) {
        RemoveSongFromQue(song, true);
        long id = long(songID);
        // The playlist walk receives the song ID through a long.
        ForEachPlayList(SDB_ForEachType_REMOVE_SONG, &id);
    }
    return i_songMap.erase(songID);
}

int CSongDatabase::RemoveSong(CSong* song) {
    SS_ASSERT(song);
    // A null song returns 0 after the assertion.
    if (!song) return 0;
    return RemoveSong(song->GetSongID());
}
