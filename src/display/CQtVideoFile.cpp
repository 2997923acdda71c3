#include "display/CQtVideoFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "foundation/Log.h"
#include "threads/CMainThreadProc.h"

namespace {

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs a step on the main thread and returns once it has run.
template <class F>
void RunOnMainThread(F&& step) {
    if (OnMainThread()) {
        step();
        return;
    }
    class Proc : public CMainThreadProc {
    public:
        explicit Proc(F& f) : CMainThreadProc("CQtVF_MainThread", true), i_f(f) {}
        void operator()() override { i_f(); }
        F& i_f;
    } proc(step);
    proc.call(kCMT_Sync);
}

bool IsSettled(QMediaPlayer::MediaStatus status) {
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia;
}

} // namespace

CQtVideoFile::CQtVideoFile(CFileRef* fileP, CSong* songP) : i_songP(songP) {
    if (fileP) i_fileRef = *fileP;
    i_fileRef.ConverToPath();
    RunOnMainThread([this] { MainThread_Open(); });
}

CQtVideoFile::~CQtVideoFile() {
    if (i_mediaPlayerP) RunOnMainThread([this] { MainThread_Dispose(); });
}

void CQtVideoFile::MainThread_Open() {
    SuperString path;
    try {
        path = i_fileRef.path();
    } catch (...) {
        return;
    }
    auto* playerP = new QMediaPlayer;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(playerP, &QMediaPlayer::mediaStatusChanged, &loop, [&loop](QMediaPlayer::MediaStatus status) {
        if (IsSettled(status)) loop.quit();
    });
    QObject::connect(playerP, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    playerP->setSource(QUrl::fromLocalFile(path.q_str()));
    if (!IsSettled(playerP->mediaStatus()) && playerP->error() == QMediaPlayer::NoError) {
        timeout.start(kLoadTimeoutMs);
        loop.exec();
    }
    const QMediaPlayer::MediaStatus status = playerP->mediaStatus();
    i_loadedB = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
    if (!i_loadedB)
        Logf("## movie not loaded (%s): <%s>\n", playerP->errorString().toUtf8().constData(), path.utf8_cstr());
    i_mediaPlayerP = playerP;
}

void CQtVideoFile::MainThread_Dispose() {
    delete i_mediaPlayerP;
    i_mediaPlayerP = nullptr;
}

void CQtVideoFile::PlayPause(bool play) {
    if (!i_mediaPlayerP) return;
    RunOnMainThread([this, play] {
        if (play)
            i_mediaPlayerP->play();
        else
            i_mediaPlayerP->pause();
        if (i_mediaPlayerP->error() != QMediaPlayer::NoError)
            Logf("## movie %s: %s\n", play ? "play" : "pause", i_mediaPlayerP->errorString().toUtf8().constData());
    });
}

void CQtVideoFile::SetTempo(float tempo) {
    i_tempo = tempo;
    if (!i_mediaPlayerP) return;
    RunOnMainThread([this, tempo] { i_mediaPlayerP->setPlaybackRate(double(tempo)); });
}

QMediaMetaData CQtVideoFile::GetMetaData() {
    QMediaMetaData data;
    if (i_mediaPlayerP) RunOnMainThread([this, &data] { data = i_mediaPlayerP->metaData(); });
    return data;
}
