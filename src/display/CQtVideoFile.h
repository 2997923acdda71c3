#pragma once
// The picture side of a video song: one object per opened movie file. Its
// media player decodes the movie, muted, and sends the frames to the song
// layer of every port; the song's sound comes from the audio engine, which
// moves this player along with the audio: the playback rate follows the
// song's tempo, and every seek and progress reading is shifted by the song's
// slip plus the global slip. The same class measures movie files (length,
// picture size, audio bit rate).
//
// The player lives on the main thread: SetParams and Dispose carry a
// worker's call over there and wait; everything else is called there.

#include <QMediaMetaData>

#include "audio/CSpooler.h"
#include "files/CFileRef.h"
#include "foundation/Rect.h"

class CGraphics;
class CSong;
class QSVMediaPlayer;
struct FSRef;

class CQtVideoFile {
public:
    // What a CQtVF_MainThread job carries over to the main thread.
    enum JobKind { kJob_Dispose = 0, kJob_SetParams = 1 };

    // No file, no song, no player; tempo 1.0, not muted.
    CQtVideoFile() = default;
    // SetParams(song, file, 1.0); its status is not kept: HasVideo and
    // GetNativeRect tell how set-up went. The song may be null for a file
    // only measured.
    CQtVideoFile(const CFileRef& file, CSong* songP);
    ~CQtVideoFile();
    CQtVideoFile(const CQtVideoFile&) = delete;
    CQtVideoFile& operator=(const CQtVideoFile&) = delete;

    // Stores song, file and tempo and sets the player up: its length,
    // playback rate and picture size become known. 0, -43 for an in-memory
    // movie that cannot be opened, or the player's error status (-1).
    int SetParams(CSong* songP, const CFileRef& file, float tempo);
    int MainThread_SetParams();
    int CreateMovie();
    // Routes the frames to the song layer of every port of the song's CD+G
    // player.
    void connectOutput();
    // Seeks to the position and applies mute and volume.
    int Preroll(float seconds);
    void PlayPause(bool play);
    // Applied at once only while playing.
    void SetTempo(float tempo);
    void Mute(bool mute);
    // Seeks to a fraction of the song, shifted by the slips.
    void SetProgress(float fraction, bool = false);
    double GetProgress_Percent(TrimType trim);
    double GetDuration_Seconds(TrimType trim);
    void SetDuration_Samples(int records);
    // The movie played to its end; an invalid or failing movie is logged.
    bool IsFinished();
    bool HasVideo();
    // The picture size at 0, 0; 300 x 96 for a movie without picture.
    Rect GetNativeRect() const { return i_nativeRect; }
    // The movie's audio bit rate; 0 while quitting or when unknown.
    int GetBitRate();
    // A movie file's length in CD sectors; throws the set-up status.
    static unsigned GetDuration_Sectors(CSong* songP, const FSRef& file);
    // Deletes the player.
    void Dispose();
    // The frames reach the ports through their sinks: a movie is never asked
    // to draw itself (reported).
    void Draw();

    // Not owned; set by the song's CD+G player when it is made.
    void SetGraphics(CGraphics* graphicsP) { i_graphicsP = graphicsP; }
    CGraphics* GetGraphics() const { return i_graphicsP; }
    CSong* GetSong() const { return i_songP; }
    // Main thread; null until set-up succeeds.
    QSVMediaPlayer* GetPlayer() const { return i_mediaPlayerP; }
    // A copy of the player's metadata, taken on the main thread; empty
    // without a player.
    QMediaMetaData GetMetaData();
    float GetTempo() const { return i_tempo; }
    bool IsMuted() const { return i_mutedB; }

private:
    // The song's slip plus the global slip, in 1/300 s.
    SInt32 GetSlip() const;
    // The trim start and end in seconds, the end being the length when unset.
    void GetTrims(double* startP, double* endP) const;
    void ApplyVolume();
    void MainThread_Dispose();
    void RunOnMainThread(JobKind kind, int* statusP);

    double i_duration = 0;
    CFileRef i_fileRef;
    Rect i_nativeRect = {0, 0, 0, 0};
    float i_rate = 1.0f;
    float i_tempo = 1.0f;
    bool i_mutedB = false;
    CGraphics* i_graphicsP = nullptr;
    CSong* i_songP = nullptr;
    QSVMediaPlayer* i_mediaPlayerP = nullptr;
};
