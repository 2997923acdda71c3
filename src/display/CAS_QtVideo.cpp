/*
 * Connects a spooler stream to the song's movie. SetParams stores the file, song, tempo and start
 * offset for later use. open sends MainThread_open to the main thread, which builds or reuses the
 * movie, sets its duration and the progress size, and prerolls it; it then opens the base spooler.
 * close sends MainThread_close the same way, then closes the base spooler. Seeks and time queries
 * reach the movie only while i_videoFileP is set, and answer 0 otherwise.
 */
#include "display/CAS_QtVideo.h"

#include "display/CQtVideoFile.h"
#include "display/QSVMediaPlayer.h"
#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

// Carries the open or the close of the movie to the main thread; the
// worker waits. A step runs only while the status is still 0.
class CMainThread_open_close : public CMainThreadProc {
public:
    // statusP points at RunOnMainThread's local status; that local outlives the job because the
    // call is synchronous.
    CMainThread_open_close(CAS_QtVideo* streamP, bool open, int* statusP)
        : CMainThreadProc("CMainThread_open", true), i_streamP(streamP), i_openB(open), i_statusP(statusP) {}

    void operator()() override {
        if (*i_statusP) return;
        *i_statusP = i_openB ? i_streamP->MainThread_open() : i_streamP->MainThread_close();
    }

private:
    CAS_QtVideo* i_streamP;
    bool i_openB;
    // The caller's status; the job writes the step's result here.
    int* i_statusP;
};

namespace {

// Clears the player's cached-position flag for the life of the object, so
// that it answers its live position.
class ScLivePosition {
public:
    // The flag is saved before it is cleared, so the destructor puts back whatever was there, even
    // under nested guards.
    explicit ScLivePosition(QSVMediaPlayer* playerP) : i_playerP(playerP), i_savedB(playerP->i_useCurPositionB) {
        i_playerP->i_useCurPositionB = false;
    }
    ~ScLivePosition() { i_playerP->i_useCurPositionB = i_savedB; }
    // Not copyable: a copy would restore the saved flag a second time.
    ScLivePosition(const ScLivePosition&) = delete;
    ScLivePosition& operator=(const ScLivePosition&) = delete;

private:
    QSVMediaPlayer* i_playerP;
    bool i_savedB;
};

} // namespace

CAS_QtVideo::CAS_QtVideo(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                         CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type)
    : CSpooler(CAS_Spooler_QT_VIDEO, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex) {
    TrackLabel("CAS_QtVideo");
}

CAS_QtVideo::~CAS_QtVideo() = default;

// Only stored; MainThread_open wraps it in a CFileRef at the next open.
void CAS_QtVideo::SetParams(const FSRef& file) {
    i_file = file;
}

void CAS_QtVideo::SetParams(CSong* song, float tempo, float startSeconds) {
    i_songP = song;
    i_tempo = tempo;
    i_startOffset = startSeconds;
}

// On the main thread the step runs at once and its result is returned. From any other thread a job
// carries it, and the result is read from status after call(kCMT_Sync) returns.
int CAS_QtVideo::RunOnMainThread(bool open) {
    // Starts at 0 so that the job's guard lets the step run.
    int status = 0;
    if (IsMainThread()) return open ? MainThread_open() : MainThread_close();
    CMainThread_open_close job(this, open, &status);
    job.call(kCMT_Sync);
    return status;
}

// An existing movie is reused. A nonzero result from CallMapped around the creation is returned
// before the movie is touched.
int CAS_QtVideo::MainThread_open() {
    if (!i_videoFileP) {
        if (const int err = CallMapped([&] {
                i_videoFileP = new CQtVideoFile;
                return 0;
            }))
            return err;
    }
    if (!i_songP) AssertAlert("i_songP != NULL", __FILE__, __LINE__);
    if (const int err = i_videoFileP->SetParams(i_songP, CFileRef(i_file), i_tempo)) return err;
    // The song's sound comes from the audio engine.
    i_videoFileP->Mute(true);
    // A length from SetSizeOrigin is set before the duration is read, so the progress size follows
    // it. Example: a 180 s movie gives 180 × 44100 = 7,938,000 frames.
    if (i_length) i_videoFileP->SetDuration_Samples(static_cast<int>(i_length));
    const auto frames = static_cast<unsigned long>(i_videoFileP->GetDuration_Seconds(kTrim_NONE) * 44100.0);
    EditProgress([frames](CPW_ProgData& data) { data.set_size(frames); });
    // The base is called directly, so i_length is left unchanged.
    CSpooler::SetSizeOrigin(0);
    // The preroll's status is the open's status.
    return i_videoFileP->Preroll(i_startOffset);
}

// Deleting a null pointer does nothing, so a second close returns 0 without a movie.
int CAS_QtVideo::MainThread_close() {
    delete i_videoFileP;
    i_videoFileP = nullptr;
    return 0;
}

int CAS_QtVideo::open(bool write, int* ioSize) {
    if (write) AssertAlert("!writeB", __FILE__, __LINE__);
    // The movie step runs first because the size read next comes from the progress data that
    // MainThread_open sets.
    const int err = RunOnMainThread(true);
    // Read even when the movie step failed; the base open still receives it.
    int size = static_cast<int>(GetProgData().size);
    if (ioSize) *ioSize = size;
    // When the caller gave no ioSize, the base writes into the local instead.
    const int baseErr = CSpooler::open(write, ioSize ? ioSize : &size);
    // The movie step's error wins over the base's.
    if (const int status = err ? err : baseErr) {
        LogErr("QT Video spool open result", status);
        // The close drops one reference: the base open's stays.
        Retain();
        // This deletes the movie, if one was made, and closes the base spooler.
        close(write);
        return status;
    }
    Log("success opening CAS_QtVideo spool");
    return 0;
}

// The movie is deleted before the base spooler closes; as in open, the movie step's status wins.
int CAS_QtVideo::close(bool write) {
    const int err = RunOnMainThread(false);
    LogErr("i_err closing QT Video spool", GetErr());
    const int baseErr = CSpooler::close(write);
    const int status = err ? err : baseErr;
    LogErr("err closing QT Video spool", status);
    return status;
}

// The qualified call goes straight to this class's SetProgress.
int CAS_QtVideo::cas_set_progress(float fraction) {
    CAS_QtVideo::SetProgress(fraction);
    return 0;
}

// Without a player the result is 0 and the flag is never touched. The guard clears the flag only
// for the read, and its destructor restores it on return.
double CAS_QtVideo::GetProgress_Percent(TrimType trim) {
    QSVMediaPlayer* playerP = i_videoFileP ? i_videoFileP->GetPlayer() : nullptr;
    if (!playerP) return 0;
    ScLivePosition live(playerP);
    return i_videoFileP->GetProgress_Percent(trim);
}

void CAS_QtVideo::Draw() {
    AssertMainThread_PleaseCrash();
    if (i_videoFileP) i_videoFileP->Draw();
}

// A value of 0 leaves i_length as it was, so the reset to 0 in MainThread_open does not lose a
// known length.
void CAS_QtVideo::SetSizeOrigin(unsigned long frames) {
    CSpooler::SetSizeOrigin(frames);
    if (frames) i_length = static_cast<uint32_t>(frames);
}

void CAS_QtVideo::SetProgress(float fraction) {
    if (i_videoFileP) i_videoFileP->SetProgress(fraction, true);
}

double CAS_QtVideo::GetDuration_Seconds(TrimType trim) {
    if (!i_videoFileP || !i_videoFileP->GetPlayer()) return 0;
    return i_videoFileP->GetDuration_Seconds(trim);
}

// The fraction times the duration. For example, 0.25 of a 200 s movie is 50 s. A fraction of
// exactly 0 also gives 0.
double CAS_QtVideo::GetCurTime_Seconds(TrimType trim) {
    const double fraction = GetProgress_Percent(trim);
    if (fraction == 0 || !i_videoFileP) return 0;
    return fraction * i_videoFileP->GetDuration_Seconds(trim);
}
