#pragma once
// The media player of a video song's movie: Qt's player with a sound output
// of its own that starts muted, a wait that plays the movie silently until
// its length and picture size are known, the picture size taken from
// whichever source reports it first, a cached play position, and an error
// flag that ends the wait. A resource that fails while the movie plays is
// reported to the user, naming the song.
//
// Main thread only.

#include <QMediaPlayer>
#include <QSize>

#include "foundation/SuperString.h"

class CSong;
class QAudioOutput;
class QVideoFrame;

class QSVMediaPlayer : public QMediaPlayer {
public:
    // The wait's own error, beside the framework's 0 to 4.
    static constexpr int kError_MetaTimeout = 5;
    // How long the wait lets the movie play.
    static constexpr double kMetaWaitSeconds = 5.0;

    explicit QSVMediaPlayer(CSong* songP);
    ~QSVMediaPlayer() override;
    QSVMediaPlayer(const QSVMediaPlayer&) = delete;
    QSVMediaPlayer& operator=(const QSVMediaPlayer&) = delete;

    // Plays the movie silently into a sink of its own until its length and
    // picture size are known, an error comes or 5 s have passed (error 5);
    // then stops at 0 without a video output. Throws -1 after an error.
    void waitForMeta();

    // The framework's reports, and the error of the wait.
    void handle_error(QMediaPlayer::Error error, const QString& text);
    void handle_positionChanged(qint64 position);
    void handle_videoFrameChanged(const QVideoFrame& frame);
    void handle_hasVideoChanged(bool hasVideo);
    void handle_metaDataChanged();
    void handle_videoOutputChanged();
    void handle_durationChanged(qint64 ms);
    void handle_mediaStatusChanged(QMediaPlayer::MediaStatus status);
    // The size the video sink or the metadata know, while none is known.
    void test_dimensions();

    // A size given from outside: true when one is known already (nothing
    // changes); -1 x -1, and 0 x 0 unless allowed, are refused.
    bool setDimensions(const QSize& size, bool allowEmpty);
    // -1 x -1 until reported; 0 x 0 for a movie without picture.
    QSize dimensions() const { return i_dimensions; }
    void setDuration(qint64 ms);
    qint64 durationMS() const { return i_durationMS; }
    bool hasDuration() const { return i_durationMS != 0; }
    // The length in seconds; 0, with an assertion, while unknown.
    double seconds();
    void setCurPosition(qint64 ms);
    // The cached position while i_useCurPositionB, else the live one.
    qint64 getCurPosition();
    bool IsPlaying() const { return playbackState() == QMediaPlayer::PlayingState; }
    bool HasVideoTrack() const { return i_hasVideoB; }
    QAudioOutput* GetAudioOutput() const { return i_audioOutputP; }
    int GetErr() const { return i_err; }
    // The message of the last error handled; empty before any.
    const SuperString& GetErrMessage() const { return i_errMessage; }

    // "NoError" ... "AccessDeniedError", "Could not load song meta data" for
    // the wait's own error, "Unknown" for any other.
    static const char* GetErrorName(int error);

    // Callers that need the live position clear it around their query.
    bool i_useCurPositionB = true;

private:
    bool StoreDimensions(const QSize& size);

    QAudioOutput* i_audioOutputP;
    CSong* i_songP;
    qint64 i_durationMS = 0;
    QSize i_dimensions{-1, -1};
    qint64 i_curPosition = 0;
    bool i_hasVideoB = false;
    int i_err = 0;
    SuperString i_errMessage;
};
