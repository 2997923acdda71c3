/*
 * A QMediaPlayer for a song's movie, with its own sound muted, that records the movie's length and
 * picture size once and tracks errors. waitForMeta drives a probe: it plays into a throwaway sink
 * and pumps timers until the handlers have stored a length and a size, an error was recorded, or
 * the wait expires. It then rewinds and throws any error status. The size starts as the sentinel
 * -1 x -1; setDimensions and setDuration let a caller supply stored values instead.
 */
#include "display/QSVMediaPlayer.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QVideoFrame>
#include <QVideoSink>

#include <array>

#include "display/DisplayHooks.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CMainThreadProc.h"
#include "threads/CTimerSince.h"

namespace {

// Positive in both directions only; 0 x 0 and the -1 x -1 sentinel do not count.
bool IsKnown(const QSize& size) {
    return size.isValid() && !size.isEmpty();
}

} // namespace

// The audio output is owned here and muted from the start.
QSVMediaPlayer::QSVMediaPlayer(CSong* songP) : i_audioOutputP(new QAudioOutput), i_songP(songP) {
    setAudioOutput(i_audioOutputP);
    i_audioOutputP->setMuted(true);
    QObject::connect(this, &QMediaPlayer::errorOccurred, this, &QSVMediaPlayer::handle_error);
    QObject::connect(this, &QMediaPlayer::positionChanged, this, &QSVMediaPlayer::handle_positionChanged);
}

QSVMediaPlayer::~QSVMediaPlayer() {
    // Detached from the player before deletion, so the player never holds a deleted output.
    setAudioOutput(nullptr);
    delete i_audioOutputP;
}

const char* QSVMediaPlayer::GetErrorName(int error) {
    static const std::array<const char*, 6> s_names = {"NoError",           "ResourceError",
                                                       "FormatError",       "NetworkError",
                                                       "AccessDeniedError", "Could not load song meta data"};
    // Indexes 0 to 5 have names; anything outside gives "Unknown".
    return error >= 0 && size_t(error) < s_names.size() ? s_names[size_t(error)] : "Unknown";
}

void QSVMediaPlayer::waitForMeta() {
    QVideoSink sink;
    const QMetaObject::Connection connections[] = {
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, this,
                         &QSVMediaPlayer::handle_videoFrameChanged),
        QObject::connect(this, &QMediaPlayer::hasVideoChanged, this, &QSVMediaPlayer::handle_hasVideoChanged),
        QObject::connect(this, &QMediaPlayer::metaDataChanged, this, &QSVMediaPlayer::handle_metaDataChanged),
        QObject::connect(this, &QMediaPlayer::videoOutputChanged, this,
                         &QSVMediaPlayer::handle_videoOutputChanged),
        QObject::connect(this, &QMediaPlayer::durationChanged, this, &QSVMediaPlayer::handle_durationChanged),
        QObject::connect(this, &QMediaPlayer::mediaStatusChanged, this,
                         &QSVMediaPlayer::handle_mediaStatusChanged),
    };
    static const char* const kConnects[] = {
        "connect(sinkP, &QVideoSink::videoFrameChanged, this, &QSVMediaPlayer::handle_videoFrameChanged)",
        "connect(this, &QMediaPlayer::hasVideoChanged, this, &QSVMediaPlayer::handle_hasVideoChanged)",
        "connect(this, &QMediaPlayer::metaDataChanged, this, &QSVMediaPlayer::handle_metaDataChanged)",
        "connect(this, &QMediaPlayer::videoOutputChanged, this, &QSVMediaPlayer::handle_videoOutputChanged)",
        "connect(this, &QMediaPlayer::durationChanged, this, &QSVMediaPlayer::handle_durationChanged)",
        "connect(this, &QMediaPlayer::mediaStatusChanged, this, &QSVMediaPlayer::handle_mediaStatusChanged)",
    };
    for (size_t i = 0; i < std::size(connections); ++i)
        if (!connections[i]) AssertAlert(kConnects[i], __FILE__, __LINE__, true);

    // The local sink is detached again before the function returns.
    setVideoOutput(&sink);
    play();
    CTimerSince start;
    for (;;) {
        if (i_err) break;
        // Stops once a length is known and any size was stored, including the 0 x 0 of a movie
        // without video.
        if (i_durationMS != 0 && i_dimensions != QSize(-1, -1)) break;
        if (QtFireTimersUnlessExpired(start)) {
            // A timeout goes through handle_error, which records -1 like any player error.
            handle_error(QMediaPlayer::Error(kError_MetaTimeout), QString());
            break;
        }
        // Sleeps until the framework reports something, rather than spinning.
        QtLetTimersFire(0.005, false, true);
    }
    stop();
    // The probe's positionChanged updates moved the stored position, so it is reset along with the
    // player's.
    i_curPosition = 0;
    setPosition(0);
    setVideoOutput(static_cast<QObject*>(nullptr));
    for (const QMetaObject::Connection& connection : connections) QObject::disconnect(connection);
    // Thrown only after cleanup, so the player is stopped and disconnected even on failure.
    if (i_err) throw i_err;
}

// Every error is recorded as status -1, with a message naming the song; only a resource error
// while playing is also reported to the user.
void QSVMediaPlayer::handle_error(QMediaPlayer::Error error, const QString& text) {
    QString reason = text.isEmpty() ? errorString() : text;
    SuperString part;
    if (!reason.isEmpty()) part = SuperString(" (" + reason + ")");
    i_errMessage.ssprintf("%s%s for song \u201c%s\u201d", GetErrorName(int(error)), part.utf8_cstr(),
                          Display_SongTitle(i_songP).utf8_cstr());
    if (error == QMediaPlayer::ResourceError && IsPlaying())
        Display_SongReport(i_songP, SuperString("QMediaPlayer Error"), i_errMessage);
    i_err = -1;
}

void QSVMediaPlayer::handle_positionChanged(qint64 position) {
    i_curPosition = position;
}

bool QSVMediaPlayer::StoreDimensions(const QSize& size) {
    // Only the first size after the sentinel is kept; later calls return false.
    if (i_dimensions != QSize(-1, -1)) return false;
    i_dimensions = size;
    Logf("dimensions: %d x %d\n", size.width(), size.height());
    return true;
}

void QSVMediaPlayer::handle_videoFrameChanged(const QVideoFrame& frame) {
    if (IsKnown(frame.size())) StoreDimensions(frame.size());
}

void QSVMediaPlayer::handle_hasVideoChanged(bool hasVideo) {
    i_hasVideoB = hasVideo;
    if (hasVideo) test_dimensions();
}

void QSVMediaPlayer::handle_metaDataChanged() {
    test_dimensions();
}

void QSVMediaPlayer::handle_videoOutputChanged() {
    test_dimensions();
}

void QSVMediaPlayer::handle_durationChanged(qint64 ms) {
    // Keeps the first nonzero length reported; a report of 0 leaves it unknown.
    if (i_durationMS == 0) i_durationMS = ms;
}

void QSVMediaPlayer::handle_mediaStatusChanged(QMediaPlayer::MediaStatus status) {
    // A movie loaded without video gets the size 0 x 0, which ends the probe's wait for a size.
    if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) && !i_hasVideoB)
        StoreDimensions(QSize(0, 0));
}

void QSVMediaPlayer::test_dimensions() {
    if (i_dimensions != QSize(-1, -1)) return;
    QSize size;
    // The attached sink's size first, then the metadata's resolution.
    if (QVideoSink* sinkP = videoSink()) size = sinkP->videoSize();
    if (!IsKnown(size)) size = metaData().value(QMediaMetaData::Resolution).toSize();
    if (IsKnown(size)) StoreDimensions(size);
}

bool QSVMediaPlayer::setDimensions(const QSize& size, bool allowEmpty) {
    // A positive size already held wins and counts as success. Otherwise the sentinel is refused,
    // and so is an empty size unless allowEmpty; a stored 0 x 0 can still be replaced here.
    if (IsKnown(i_dimensions)) return true;
    if (size == QSize(-1, -1) || (size.isEmpty() && !allowEmpty)) return false;
    i_dimensions = size;
    Logf("dimensions: %d x %d\n", size.width(), size.height());
    return true;
}

void QSVMediaPlayer::setDuration(qint64 ms) {
    // Replaces whatever the player reported; later durationChanged reports are then ignored unless
    // ms was 0.
    if (ms != i_durationMS) i_durationMS = ms;
}

double QSVMediaPlayer::seconds() {
    if (!hasDuration()) {
        AssertAlert("hasDuration()", __FILE__, __LINE__, true);
        return 0;
    }
    // Milliseconds to seconds: 200000 gives 200.0.
    return double(i_durationMS) / 1000.0;
}

void QSVMediaPlayer::setCurPosition(qint64 ms) {
    i_curPosition = ms;
    setPosition(ms);
}

qint64 QSVMediaPlayer::getCurPosition() {
    // Uses the locally kept position when i_useCurPositionB is set, and otherwise the player's
    // own.
    return i_useCurPositionB ? i_curPosition : position();
}
