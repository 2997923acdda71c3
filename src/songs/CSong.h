#pragma once
// A song of the library, as far as the library controller needs it so far:
// its ID, its count of pending metadata pushes, its current-song and paused
// flags, and the playback questions the library asks. The song record grows
// here with its files, metadata and playback; until then the playback
// answers are those of a song that is loaded and never played.

#include "foundation/SuperString.h"
#include "threads/CMutex.h"

class CDPedia;
class CPlayList;
class CSongDatabase;

// What moves a song's metadata between memory and its files.
enum MetaPipeType : int {
    kMetaPipe_NONE = 0, // lowers the pending-push count
    kMetaPipe_PULL = 1,
    kMetaPipe_PUSH = 2, // the push kinds are 2 and above
};

class CSong {
public:
    // The ID stays -1 until the library registers the song.
    CSong();
    virtual ~CSong();
    CSong(const CSong&) = delete;
    CSong& operator=(const CSong&) = delete;

    unsigned long GetSongID() const { return i_songID.load(); }
    void SetSongID(unsigned long id) { i_songID = id; }

    // Whether the song belongs to the library (not to a disc or a store
    // catalogue only).
    virtual bool Is_Saved_Song(bool strict);
    // Takes the song out of the library and deletes it.
    virtual void Dispose();

    // ---- Metadata pushes. A push kind raises the pending count and becomes
    // the recorded kind; kMetaPipe_NONE lowers the count. Answers the
    // recorded kind. The reason names the caller for diagnostics.
    MetaPipeType SetPushing(MetaPipeType type, const char* reason);
    bool IsPushing();
    long GetPushingCount();
    // queue false: the library batches the push (PushMeta). queue true: the
    // push is counted and appended to the library's "Push Meta Que" at once;
    // nothing while the application quits.
    virtual int PushMetaData(MetaPipeType type, bool queue, bool utf8zip);
    // Writes the metadata to the song's files now; answers a status.
    virtual int PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType type);
    // Reads the metadata back from the song's files; -47 while a file is busy.
    virtual int PullMetaData(CDPedia* reader);
    // The library loader found this song's push pending: it is recorded in
    // the library's straggler map.
    void PushStragglerIfNeeded(MetaPipeType kind);

    // The mark that holds the metadata's change reactions off while the song
    // is being filled in bulk.
    CMutex_bool i_addingToLibB;
    void SetAddingToLib(bool adding) { i_addingToLibB.Set(adding); }
    bool IsAddingToLib() { return i_addingToLibB.Get(); }

    // ---- Playback.
    // True exactly while the song is the front of the library's song queue.
    CMutex_bool i_curSongB;
    // Not paused. A song is paused from its creation until it is played.
    virtual bool IsPlaying();
    // Answers the old value.
    bool SetPaused(bool paused);
    virtual void Stop(bool quiet, bool immediate);
    // Lets the song's CD+G player read the packets that are due.
    virtual void CDG_Idle(bool fast);
    virtual float GetProgress_Percent(bool trim);
    virtual double GetProgress_Seconds(bool remaining, bool trim);
    virtual bool IsShowScreenSong();
    virtual bool IsPlayingPreview(bool* streamingP = nullptr);
    // Prepares the song's files for playing from the list.
    virtual int Cache(CPlayList* list, bool force);

    virtual SuperString GetLogStr();

private:
    std::atomic<unsigned long> i_songID;
    CMutex i_pushMutex;
    long i_pushingL = 0;
    MetaPipeType i_pushKind = MetaPipeType(4);
    CMutex_bool i_pausedB{true};
};
