/*
 * Encodes written records to MP3 through a CLame that the stream owns and deletes. Open sets up
 * the encoder for i_dest and tags it through the song hook. Each write feeds interleaved samples
 * and updates a moving speed. Close finishes the encoder before the base close.
 */
#include "audio/CAS_MP3.h"

#include <chrono>
#include <numeric>

#include "audio/AudioHooks.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

namespace {

// Sets how many speed measurements are kept for the moving mean.
constexpr size_t kSpeedSamples = 20;

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

CAS_MP3::CAS_MP3(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                 CAS_MutexType mutexType, CMutex* writeMutex)
    : CSpooler(CAS_Spooler_MP3, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex),
      i_lameP(new CLame(true)) {
    TrackLabel("MP3 File");
}

CAS_MP3::~CAS_MP3() {
    delete i_lameP;
}

int CAS_MP3::open(bool write, int* ioSize) {
    if (!write) {
        // Reading is not supported: the alert fires, and the base open still runs.
        AssertAlert("\"Use QuickTime to read from an MP3\" == NULL", __FILE__, __LINE__);
        return CSpooler::open(write, ioSize);
    }
    NewTaskRow(ioSize);
    // A missing or non-positive size opens the encoder with 0 frames.
    const unsigned frames = ioSize && *ioSize > 0 ? static_cast<unsigned>(*ioSize) : 0;
    int err = i_lameP->Open(i_dest, frames);
    if (err) {
        LogErr("### Error initting LAME on new audio file", err);
        // A file left from before must not pass for this song's.
        i_lameP->Abort();
        return err;
    }
    const CAudioHooks& hooks = AudioHooks();
    // Tags are written only when both a song and the hook are set; otherwise the file stays
    // untagged.
    if (i_songP && hooks.songMP3Tags) {
        err = hooks.songMP3Tags(i_songP, i_lameP);
        if (err) {
            LogErr("### Error setting ID3 tags", err);
            i_lameP->Abort();
            return err;
        }
    }
    return CSpooler::open(write, ioSize);
}

int CAS_MP3::cas_write(CAS_StereoRecI* records, unsigned long count) {
    // Each record is two shorts, left and right, so the sample count is count × 2.
    const int err = i_lameP->Write(reinterpret_cast<const short*>(records), static_cast<long>(count * 2));
    const double now = NowSeconds();
    // The first write only starts the clock, and its records are not counted in any measurement.
    if (i_lastSpeedT == 0) {
        i_lastSpeedT = now;
        return err;
    }
    i_recordsSince += count;
    const double elapsed = now - i_lastSpeedT;
    // Writes that land within the same clock reading accumulate their records until time has
    // passed.
    if (elapsed > 0) {
        // Records per second divided by 44,100 gives the multiple of real time. For example,
        // 88,200 records in 1 s gives 2.0.
        i_speeds.push_back(static_cast<float>(static_cast<double>(i_recordsSince) / elapsed / 44100.0));
        // Once more than 20 measurements are held the oldest is dropped, so the mean covers the
        // latest 20.
        if (i_speeds.size() > kSpeedSamples) i_speeds.pop_front();
        const float mean = std::accumulate(i_speeds.begin(), i_speeds.end(), 0.0f) / static_cast<float>(i_speeds.size());
        EditProgress([mean](CPW_ProgData& data) { data.set_speed(mean); });
        i_lastSpeedT = now;
        i_recordsSince = 0;
    }
    return err;
}

int CAS_MP3::close(bool write) {
    if (!IsPreemptiveThread()) AssertAlert("IsPreemptiveThread()", __FILE__, __LINE__);
    int err = 0;
    // Only an open encoder is finished, and its error takes precedence over the base close's
    // status.
    if (write && i_lameP->IsOpen()) {
        err = i_lameP->Close(false);
        LogErr("### Error closing MP3 spool", err);
    }
    const int closed = CSpooler::close(write);
    return err ? err : closed;
}
