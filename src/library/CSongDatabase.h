#pragma once
// The song library. So far: its registration for the layers beneath, its
// dirty mark, which the idle save reads, and the flags, queries and
// operations that the application shell calls. Songs, playing, ripping,
// exporting and saving the library file come with the library itself; until
// then they answer that nothing is going on.

#include <atomic>
#include <mutex>
#include <set>

#include "files/CLibraryLink.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "threads/CMutex.h"

class CMessengerOverlay;
class CPlayList;
class CSinger;
class CSong;

// A running video export of the library.
class SDB_EncodeQT {
public:
    virtual ~SDB_EncodeQT() = default;
    // Ends the export's worker queue.
    virtual void Abort() {}
};

class CSongDatabase : public CLibraryLink {
public:
    CSongDatabase() = default;
    ~CSongDatabase() override;
    CSongDatabase(const CSongDatabase&) = delete;
    CSongDatabase& operator=(const CSongDatabase&) = delete;

    // The library of the running application, or null while there is none.
    // Set also registers it as the link of the layers beneath.
    static CSongDatabase* Get();
    static void Set(CSongDatabase* library);

    // Not empty and not starting with "/".
    static bool IsRelativePath(const ustring& path);
    // FSrIsInMusicFolder comes from the link.

    // Nothing while the application allows no dirty marking. Marking dirty
    // arms the idle save; a reason is logged once ("** Database dirty
    // because: ...") and kept until the next save. From a worker the mark is
    // handed to the main thread.
    void SetDirty(bool dirty, const char* reason = nullptr) override;
    bool IsDirty() const { return i_dirtyB; }
    // Whether a reason was given since the last save.
    bool HasDirtyReason() const;

    // Whether a store preview is playing.
    bool IsPlayingPreview() const override { return i_playingPreviewB; }
    void SetPlayingPreview(bool on) { i_playingPreviewB = on; }

    // Songs are being added (ScAddingToLib); the idle save waits meanwhile.
    bool IsAddingToLibrary() { return i_addingToLibraryB.Get(); }
    CMutexT<bool> i_addingToLibraryB{false};

    // Saves the library: kind 0 normal, 1 a backup copy, 2 the 32-bit
    // database, 3 verified; with wait, on the main thread, returns when every
    // save has finished. Clears the dirty mark and its reason.
    virtual void SaveXML(bool wait, int kind, CSinger* singer, CPlayList* playlist);
    // Background saves of the song table still running.
    CMutexT_IncDec<long> i_savesRunning{0};

    // Whether the song (null: the current song) plays.
    virtual bool IsPlaying(const CSong* song = nullptr);
    // Stops the current song.
    virtual void Stop(bool now, bool fade);
    // Whether a rip runs.
    virtual bool IsRipping();
    // The video export that runs, or null.
    CMutexT<SDB_EncodeQT*> i_encodeQTP{nullptr};

    // Start-up: loads the library (false only when none could be loaded or
    // rebuilt), then its end-of-start-up work.
    bool Initialize();
    void InitializeComplete();
    // Periodic work: the library's idle; the play queue's due graphics; the
    // current song's graphics re-synchronised with its audio.
    void Idle();
    void IdleSongQueFast(bool force);
    void AVSync();
    // The messenger overlay of the video windows, or null.
    CMessengerOverlay* GetMessenger() { return nullptr; }

    // A song whose files are lost joins the bad-song selection; the first
    // time, the application event 'BadS' is posted. RemoveBadSongs takes the
    // selection out of the library.
    void TrackBadSong(unsigned long songID);
    void RemoveBadSongs();
    size_t CountBadSongs();

    // Shuts the library down; the object itself stays.
    void Dispose();

private:
    std::atomic<bool> i_dirtyB{false};
    std::atomic<bool> i_playingPreviewB{false};
    mutable std::mutex i_mutex;
    SuperString i_dirtyReason;
    std::set<unsigned long> i_badSongs;
};
