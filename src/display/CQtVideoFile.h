#pragma once
// The picture side of a video song: one object per opened movie file. It
// owns the file's media player, which lives on the main thread, and holds
// the link to the song's CD+G player, which registers itself when it is
// made for the song. Made from a file on any thread, the object returns once
// the player has loaded the movie's metadata, failed, or five seconds have
// passed. Measuring, playing and showing the movie grow here.

#include <QMediaMetaData>

#include "files/CFileRef.h"
#include "foundation/Rect.h"

class CGraphics;
class CSong;
class QMediaPlayer;

class CQtVideoFile {
public:
    // No file, no song, no player.
    CQtVideoFile() = default;
    CQtVideoFile(CFileRef* fileP, CSong* songP);
    ~CQtVideoFile();
    CQtVideoFile(const CQtVideoFile&) = delete;
    CQtVideoFile& operator=(const CQtVideoFile&) = delete;

    // Not owned; the player is made after the movie is set up.
    void SetGraphics(CGraphics* graphicsP) { i_graphicsP = graphicsP; }
    CGraphics* GetGraphics() const { return i_graphicsP; }
    CSong* GetSong() const { return i_songP; }
    // Main thread only; null when the movie could not be opened.
    QMediaPlayer* GetPlayer() const { return i_mediaPlayerP; }
    // A copy of the player's metadata, taken on the main thread; empty
    // without a player.
    QMediaMetaData GetMetaData();
    // Whether the player loaded the movie before the time-out.
    bool IsLoaded() const { return i_loadedB; }
    // The movie's picture size at 0, 0; empty until it is measured.
    Rect GetNativeRect() const { return i_nativeRect; }
    // Plays or pauses the movie; a player error is logged. Main thread.
    // The song's tempo joins when playing the movie grows here.
    void PlayPause(bool play);
    // The song's tempo becomes the movie's playback rate.
    void SetTempo(float tempo);
    float GetTempo() const { return i_tempo; }

    // How long making the object waits for the metadata.
    static constexpr int kLoadTimeoutMs = 5000;

private:
    void MainThread_Open();
    void MainThread_Dispose();

    CFileRef i_fileRef;
    CGraphics* i_graphicsP = nullptr;
    CSong* i_songP = nullptr;
    QMediaPlayer* i_mediaPlayerP = nullptr;
    bool i_loadedB = false;
    Rect i_nativeRect = {0, 0, 0, 0};
    float i_tempo = 1.0f;
};
