#pragma once
// The stream of a video song, in the place other songs have their graphics
// stream. It has no records of its own (reads end at once); it carries the
// song's movie, made when the stream opens and deleted when it closes, both
// on the main thread, and answers the song's seeks and time queries from it.
//
// Opened and closed on a worker (open and close wait for the main thread)
// or on the main thread. A close on the main thread is handed on to the
// closing thread, which closes again: the second finds no movie.

#include <cstdint>

#include "audio/CSpooler.h"
#include "platform/files/FSRef.h"

class CMainThread_open_close;
class CQtVideoFile;
class CSong;

class CAS_QtVideo : public CSpooler {
public:
    // The type given is not used: the stream is always CAS_Spooler_QT_VIDEO.
    explicit CAS_QtVideo(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr,
                         bool dataSemaphore = false, bool throttle = false,
                         CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr,
                         CAS_Type type = CAS_Spooler_QT_VIDEO);

    void SetParams(const FSRef& file);
    // Before the open, on the song's playback thread: the play's tempo and
    // where the movie starts (the song's slip plus the global slip, in
    // seconds).
    void SetParams(CSong* song, float tempo, float startSeconds);

    // Seeks the movie; nothing without one. 0.
    int cas_set_progress(float fraction) override;
    // The movie's position over its duration, read live from the player; 0
    // without a movie.
    double GetProgress_Percent(TrimType trim) override;
    // Reading only. The size is the movie's duration in frames.
    int open(bool write, int* ioSize) override;
    int close(bool write) override;

    // Main thread only.
    virtual void Draw();
    // The size known from outside; frames other than 0 also become the
    // movie's duration at the next open (a song's length wins over the
    // movie's own).
    virtual void SetSizeOrigin(unsigned long frames);
    virtual void SetProgress(float fraction);
    // 0 without a movie or its player.
    virtual double GetDuration_Seconds(TrimType trim);
    virtual double GetCurTime_Seconds(TrimType trim);

    // Null outside open and close.
    CQtVideoFile* GetVideoFile() const { return i_videoFileP; }

protected:
    ~CAS_QtVideo() override;

private:
    friend class CMainThread_open_close;
    // The open (true) or close step on the main thread, waited for.
    int RunOnMainThread(bool open);
    // Makes and prepares the movie; its status.
    int MainThread_open();
    // Deletes the movie; 0.
    int MainThread_close();

    FSRef i_file;
    float i_tempo = 1.0f;
    float i_startOffset = 0.0f;
    uint32_t i_length = 0;
    CSong* i_songP = nullptr;
    CQtVideoFile* i_videoFileP = nullptr;
};
