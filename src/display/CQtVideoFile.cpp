/*
 * Drives a song's muted movie picture alongside the audio engine. Set-up creates a QSVMediaPlayer
 * on the main thread. It learns the length and picture size either from the song's stored values
 * or from a probe playback, and stores what it learned back into the song. A worker's call is
 * carried over by CQtVF_MainThread, which runs synchronously and reports a status through a shared
 * int. Once set up, seeks and progress readings add the song's slip plus the global slip, and the
 * rate is the movie's native rate times the tempo. connectOutput fans the frames out to every sink
 * of the graphics overlay.
 */
#include "display/CQtVideoFile.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <QVideoSink>

#include <algorithm>
#include <new>
#include <vector>

#include "display/CGraphics.h"
#include "display/CGraphicsPort.h"
#include "display/DisplayHooks.h"
#include "display/QSVMediaPlayer.h"
#include "files/FileRefServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "songs/CSongGraphicsFile.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"

namespace {

constexpr double kSectorsPerSecond = 75.0;
// A song that knows its size and lasts at least this long is not played to
// learn them.
constexpr UInt32 kKnownDurationSectors = 75;
// The native size of a movie without picture.
constexpr Rect kNoPictureRect = {0, 0, 96, 300};

// A process without a QCoreApplication counts as the main thread, so set-up and disposal then run
// in place.
bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The status of an exception by the convention of the loaders.
int StatusOf(std::exception_ptr error) {
    // Rethrows to sort by type: an int is a loader status and comes back as is, an allocation
    // failure becomes -41, and anything else -1.
    try {
        std::rethrow_exception(error);
    } catch (int status) {
        return status;
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (...) {
        return -1;
    }
}

} // namespace

// Carries a set-up or a disposal from a worker to the main thread and
// waits for it.
class CQtVF_MainThread : public CMainThreadProc {
public:
    // statusP is shared with the waiting caller, which starts it at 0; the job writes the set-up
    // status there.
    CQtVF_MainThread(CQtVideoFile* fileP, CQtVideoFile::JobKind kind, int* statusP)
        : CMainThreadProc("CQtVF_MainThread", true), i_fileP(fileP), i_kind(kind), i_statusP(statusP) {}

    void operator()() override {
        // A nonzero status means an earlier step already failed, so the job does nothing.
        if (*i_statusP) return;
        switch (i_kind) {
        case CQtVideoFile::kJob_Dispose:
            // Dispose runs again here, now on the main thread, where it goes on to
            // MainThread_Dispose.
            i_fileP->Dispose();
            break;
        case CQtVideoFile::kJob_SetParams:
            *i_statusP = i_fileP->MainThread_SetParams();
            break;
        default:
            // Any other kind is reported through the assertion alert and otherwise ignored.
            AssertAlert("0", __FILE__, __LINE__, true);
            break;
        }
    }

private:
    CQtVideoFile* i_fileP;
    CQtVideoFile::JobKind i_kind;
    int* i_statusP;
};

// The set-up status is dropped; on failure the player stays null.
CQtVideoFile::CQtVideoFile(const CFileRef& file, CSong* songP) {
    SetParams(songP, file, 1.0f);
}

CQtVideoFile::~CQtVideoFile() {
    Dispose();
}

// Blocks until the main thread has run the job, so the job on this stack and the status it writes
// stay valid throughout.
void CQtVideoFile::RunOnMainThread(JobKind kind, int* statusP) {
    CQtVF_MainThread job(this, kind, statusP);
    job.call(kCMT_Sync);
}

int CQtVideoFile::SetParams(CSong* songP, const CFileRef& file, float tempo) {
    i_songP = songP;
    i_fileRef = file;
    // The reference is turned into a path before set-up, which then reads its extension and URL.
    i_fileRef.ConverToPath();
    i_tempo = tempo;
    if (OnMainThread()) return MainThread_SetParams();
    int status = 0;
    RunOnMainThread(kJob_SetParams, &status);
    return status;
}

// CreateMovie must succeed first, because the length, rate and size are then read from the new
// player.
int CQtVideoFile::MainThread_SetParams() {
    if (const int err = CreateMovie()) return err;
    i_duration = i_mediaPlayerP->seconds();
    i_rate = float(i_mediaPlayerP->playbackRate());
    const QSize size = i_mediaPlayerP->dimensions();
    // Rect is top, left, bottom, right, so a 640 x 480 movie gives {0, 0, 480, 640}; a negative
    // side clamps to 0, and an empty result falls back to kNoPictureRect.
    i_nativeRect = Rect{0, 0, SInt16(std::max(0, size.height())), SInt16(std::max(0, size.width()))};
    if (QD_EmptyRect(i_nativeRect)) i_nativeRect = kNoPictureRect;
    return 0;
}

// A cached streaming song (.mcf) is fetched into memory and played from a read-only QBuffer; any
// other file plays from its URL. When the song stores a picture size and a length of at least one
// second, those are handed to the player. Otherwise a probe playback learns both and stores them
// back into the song.
int CQtVideoFile::CreateMovie() {
    AssertMainThread_PleaseCrash();
    // Deletes the previous player first, so a failed set-up leaves none rather than a stale one.
    Dispose();
    QSVMediaPlayer* playerP = nullptr;
    try {
        playerP = new QSVMediaPlayer(i_songP);
        bool knownB = false;
        // The folder of a cached streaming song's temporary copy goes when
        // set-up ends: the player reads the movie from memory.
        ScFileDeleter tempFolder;
        if (i_fileRef.GetExtensionType() == CharToOSType(".mcf")) {
            std::vector<uint8_t> bytes;
            SuperString folder;
            const int err = Display_SongMediaBytes(i_songP, SuperString(i_fileRef.GetAs_QUrl().toString()),
                                                   ".mp4", &bytes, &folder);
            // The folder is recorded before the status is checked, so the deleter removes it even
            // when fetching the bytes failed.
            if (!folder.empty()) tempFolder.i_ref = CFileRef(folder);
            if (err) throw err;
            // Parented to the player, the buffer is deleted with it, including when set-up fails
            // and the player is deleted below.
            auto* bufferP = new QBuffer(playerP);
            // setData copies the bytes into the buffer, so the local vector may go out of scope
            // when set-up ends.
            bufferP->setData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            // The thrown -43 comes back as the returned status through StatusOf.
            if (!bufferP->open(QIODevice::ReadOnly)) throw -43;
            playerP->setSourceDevice(bufferP, QUrl::fromLocalFile((folder + "/temp.mp4").q_str()));
        } else {
            playerP->setSource(i_fileRef.GetAs_QUrl());
            Point stored{0, 0};
            if (Display_SongDimensions(i_songP, &stored)) {
                // setDimensions refuses an empty stored size because allowEmpty is false.
                playerP->setDimensions(QSize(stored.h, stored.v), false);
                const UInt32 sectors = Display_SongDuration(i_songP, kTrim_NONE);
                // A shorter or missing length, such as 0 or 74 sectors, leaves knownB false and
                // sends the file through the probe.
                if (sectors >= kKnownDurationSectors) {
                    // The integer division drops partial seconds: 15037 sectors gives 200 s, so
                    // 200000 ms.
                    playerP->setDuration(CFSecondsToMilliseconds(double(sectors / 75)));
                    knownB = true;
                }
            }
        }
        // The probe plays the movie briefly and throws -1 on a player error or timeout, which
        // lands in the catch below.
        if (!knownB) {
            playerP->waitForMeta();
            const QSize size = playerP->dimensions();
            if (!size.isEmpty())
                Display_SetSongDimensions(i_songP, Point{SInt16(size.height()), SInt16(size.width())});
            // A movie without picture reports an empty size and stores none. The length is stored
            // in sectors, so 200.5 s becomes 15037.
            Display_SetSongDuration(i_songP, UInt32(playerP->seconds() * kSectorsPerSecond));
        }
    } catch (...) {
        // i_mediaPlayerP stays null, as Dispose left it.
        delete playerP;
        return StatusOf(std::current_exception());
    }
    // Only a fully set-up player is published to the object.
    i_mediaPlayerP = playerP;
    return 0;
}

// Needs both a player and the graphics given by SetGraphics; otherwise it does nothing and can be
// called again later. The first sink is the player's output. Each further sink has the first one's
// videoFrameChanged signal connected to its own, so it emits each new frame too.
void CQtVideoFile::connectOutput() {
    if (!i_mediaPlayerP || !i_graphicsP) return;
    CGraphicsOverlay& layer = i_graphicsP->GetOverlay();
    const QList<QVideoSink*> sinks = layer.i_ports.getOutputSurfaceVec(&layer);
    if (sinks.isEmpty()) return;
    QVideoSink* controller_sinkP = sinks.front();
    i_mediaPlayerP->setVideoOutput(controller_sinkP);
    for (qsizetype i = 1; i < sinks.size(); ++i) {
        QVideoSink* sinkP = sinks[i];
        // A failed connection is reported, but the remaining sinks are still connected.
        if (!QObject::connect(controller_sinkP, &QVideoSink::videoFrameChanged, sinkP,
                              &QVideoSink::videoFrameChanged))
            AssertAlert("controller_sinkP->connect( controller_sinkP, &QVideoSink::videoFrameChanged, sinkP, "
                        "&QVideoSink::videoFrameChanged)",
                        __FILE__, __LINE__, true);
    }
}

SInt32 CQtVideoFile::GetSlip() const {
    const CSongGraphicsFile* graphicsP = Display_GraphicsFile(i_songP);
    // Both slips are in packets of 1/300 s. A song without a graphics record adds 0, so with the
    // default global 60 the total is 60.
    return (graphicsP ? graphicsP->i_slipPackets : 0) + Display_GlobalSlip(false);
}

void CQtVideoFile::ApplyVolume() {
    QAudioOutput* outputP = i_mediaPlayerP ? i_mediaPlayerP->GetAudioOutput() : nullptr;
    if (!outputP) return;
    outputP->setMuted(i_mutedB);
    // The volume is set only when unmuted; muting leaves the output's last volume in place.
    if (!i_mutedB) outputP->setVolume(Display_OutputVolume());
}

// Without a player it reports and returns 0, not an error status. Exceptions from the seek or the
// volume become a status.
int CQtVideoFile::Preroll(float seconds) {
    if (!i_mediaPlayerP) {
        AssertAlert("i_mediaPlayerP", __FILE__, __LINE__, true);
        return 0;
    }
    try {
        i_mediaPlayerP->setCurPosition(CFSecondsToMilliseconds(seconds));
        ApplyVolume();
    } catch (...) {
        return StatusOf(std::current_exception());
    }
    return 0;
}

void CQtVideoFile::PlayPause(bool play) {
    if (!i_mediaPlayerP) {
        AssertAlert("i_mediaPlayerP", __FILE__, __LINE__, true);
        return;
    }
    // Pausing keeps the position. Playing reapplies the rate each time, which is how SetTempo
    // takes effect.
    if (!play) {
        i_mediaPlayerP->pause();
        return;
    }
    // From the start, the picture begins at the slip offset.
    if (i_mediaPlayerP->getCurPosition() == 0) SetProgress(0);
    // The movie's native rate times the tempo: a native rate of 1.0 at tempo 0.9 plays at 0.9.
    i_mediaPlayerP->setPlaybackRate(double(i_rate * i_tempo));
    i_mediaPlayerP->play();
    // A player error is only logged; playback is not stopped here.
    if (i_mediaPlayerP->error() != QMediaPlayer::NoError)
        Logf("%s\n", SuperString(i_mediaPlayerP->errorString()).utf8_cstr());
}

void CQtVideoFile::SetTempo(float tempo) {
    // Without a player it reports but still stores the tempo, which the next PlayPause(true) uses.
    if (!i_mediaPlayerP) AssertAlert("i_mediaPlayerP", __FILE__, __LINE__, true);
    i_tempo = tempo;
    if (i_mediaPlayerP && i_mediaPlayerP->IsPlaying()) PlayPause(true);
}

void CQtVideoFile::Mute(bool mute) {
    i_mutedB = mute;
    ApplyVolume();
}

// The second parameter is ignored. Without a song or a stored length, the fraction is used
// unshifted.
void CQtVideoFile::SetProgress(float fraction, bool) {
    if (!i_mediaPlayerP) {
        AssertAlert("i_mediaPlayerP", __FILE__, __LINE__, true);
        return;
    }
    float shifted = fraction;
    if (!i_songP) {
        AssertAlert("songP", __FILE__, __LINE__, true);
    } else if (const UInt32 sectors = Display_SongDuration(i_songP, kTrim_NONE)) {
        // The slip in 1/300 s becomes a fraction of the length in 1/300 s (sectors × 4, as 75 × 4
        // = 300). With slip 60 and 15000 sectors, 60 / 60000 adds 0.001, so fraction 0 seeks to
        // 0.2 s of a 200 s movie.
        shifted = float(double(fraction) + double(GetSlip()) / (4.0 * double(sectors)));
    }
    i_mediaPlayerP->setCurPosition(CFSecondsToMilliseconds(i_mediaPlayerP->seconds() * double(shifted)));
}

void CQtVideoFile::GetTrims(double* startP, double* endP) const {
    *startP = double(Display_SongTrim(i_songP, true)) / 300.0;
    *endP = double(Display_SongTrim(i_songP, false)) / 300.0;
    if (*endP == 0) *endP = i_duration;
}

// Returns a fraction of either the whole length or the trimmed span, with the slip added in
// seconds. Slip 60 (0.2 s), 10 s played and a 200 s length give 10.2 / 200 = 0.051. With trims,
// time before the start counts as 0 played.
double CQtVideoFile::GetProgress_Percent(TrimType trim) {
    if (!i_mediaPlayerP) return 0;
    if (!i_songP) {
        AssertAlert("songP", __FILE__, __LINE__, true);
        return 0;
    }
    double played = double(i_mediaPlayerP->getCurPosition()) / 1000.0;
    double length = i_duration;
    if (trim == kTrim_Trimmed) {
        double start = 0, end = 0;
        GetTrims(&start, &end);
        length = end - start;
        played = std::max(0.0, played - start);
    }
    return (double(GetSlip()) / 300.0 + played) / length;
}

double CQtVideoFile::GetDuration_Seconds(TrimType trim) {
    if (trim != kTrim_Trimmed) return i_duration;
    double start = 0, end = 0;
    GetTrims(&start, &end);
    return end - start;
}

void CQtVideoFile::SetDuration_Samples(int records) {
    // Records are audio frames at 44100 a second, so 8820000 gives 200 s; this replaces the length
    // the player reported.
    i_duration = double(records) / 44100.0;
}

bool CQtVideoFile::IsFinished() {
    if (!i_mediaPlayerP) return false;
    if (i_mediaPlayerP->mediaStatus() == QMediaPlayer::InvalidMedia) Log("invalid media");
    if (i_mediaPlayerP->error() != QMediaPlayer::NoError) {
        Logf("player error val: %d\n", int(i_mediaPlayerP->error()));
        Logf("player error str: %s\n", SuperString(i_mediaPlayerP->errorString()).utf8_cstr());
    }
    // Only EndOfMedia counts, so an invalid or failing movie is logged but never reported
    // finished.
    return i_mediaPlayerP->mediaStatus() == QMediaPlayer::EndOfMedia;
}

bool CQtVideoFile::HasVideo() {
    return i_mediaPlayerP && i_mediaPlayerP->hasVideo();
}

int CQtVideoFile::GetBitRate() {
    // Returns 0 during shutdown without touching the player; metadata without a bit rate converts
    // to 0.
    if (!i_mediaPlayerP || (gApp && gApp->IsShutdown())) return 0;
    return GetMetaData().value(QMediaMetaData::AudioBitRate).toInt();
}

// Sets up a throwaway movie, which also stores the learned size and length into the song, and
// deletes its player when it leaves scope.
unsigned CQtVideoFile::GetDuration_Sectors(CSong* songP, const FSRef& file) {
    CQtVideoFile movie;
    if (const int err = movie.SetParams(songP, CFileRef(file), 1.0f)) throw err;
    return unsigned(movie.i_duration * kSectorsPerSecond);
}

// Returns at once without a player, so a repeated call, or the destructor after an explicit
// Dispose, does nothing. From a worker, the deletion is posted and waited for.
void CQtVideoFile::Dispose() {
    if (!i_mediaPlayerP) return;
    if (!OnMainThread()) {
        int status = 0;
        RunOnMainThread(kJob_Dispose, &status);
        return;
    }
    MainThread_Dispose();
}

void CQtVideoFile::Draw() {
    AssertAlert("0", __FILE__, __LINE__, true);
}

void CQtVideoFile::MainThread_Dispose() {
    delete i_mediaPlayerP;
    // Clearing the pointer keeps later calls from using or deleting the player again.
    i_mediaPlayerP = nullptr;
}

QMediaMetaData CQtVideoFile::GetMetaData() {
    if (!i_mediaPlayerP) return QMediaMetaData();
    // From a worker, a small job copies the metadata into a local and the synchronous call waits.
    // The pointer into this frame therefore stays valid until the copy ends.
    if (OnMainThread()) return i_mediaPlayerP->metaData();
    QMediaMetaData data;
    class Copy : public CMainThreadProc {
    public:
        Copy(QSVMediaPlayer* playerP, QMediaMetaData* dataP)
            : CMainThreadProc("CQtVF_MainThread", true), i_playerP(playerP), i_dataP(dataP) {}
        void operator()() override { *i_dataP = i_playerP->metaData(); }
        QSVMediaPlayer* i_playerP;
        QMediaMetaData* i_dataP;
    } copy(i_mediaPlayerP, &data);
    copy.call(kCMT_Sync);
    return data;
}
