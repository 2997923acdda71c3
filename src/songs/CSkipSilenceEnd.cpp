/*
 * Runs as a preemptive job once a song's audio cache has been written. It reads the last quarter
 * of the spooled file's stereo records and scans them backwards for the last sample pair above the
 * threshold preference. That place, turned by EndPosition into an end less the crossfade, is
 * stored as the song's 'ssNd'. The status from operator() is the incoming error, the spooler's
 * error, or whatever MapCurrentException makes of a thrown status; otherwise it is 0.
 */
#include "songs/CSkipSilenceEnd.h"

#include <cmath>
#include <unistd.h>
#include <vector>

#include "audio/CAS_File.h"
#include "files/FileContents.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CThreads.h"

namespace {

// Falls back when there are no preferences or the key holds no value.
float PrefFloat(const char* key, float fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Float(key) : fallback;
}

} // namespace

CSkipSilenceEnd::CSkipSilenceEnd(CSong* song, CSpooler* spooler) : i_songP(song), i_spoolerP(spooler) {}

// Gives back the one spooler reference that the constructor took over.
CSkipSilenceEnd::~CSkipSilenceEnd() {
    if (i_spoolerP) i_spoolerP->Release();
}

long CSkipSilenceEnd::EndPosition(unsigned long frameIndex, float crossfadeSeconds) {
    // Example: frame index 100000 gives about 680.27 ticks and a 2 s crossfade gives 600, so the
    // result truncates to 80.
    const float ticks = float(frameIndex) * 0.006802721f;
    const long crossfade = long(crossfadeSeconds * 300.0f);
    return long(ticks - float(crossfade));
}

int CSkipSilenceEnd::operator()(int status) {
    try {
        // The wait comes before the status checks, so every later return finds the spooler done
        // writing.
        i_spoolerP->WaitForWritingComplete();
        if (status != 0) return status;
        if (const int err = i_spoolerP->GetErr()) return err;
        auto* file = dynamic_cast<CAS_File*>(i_spoolerP);
        if (!file) {
            AssertAlert("fileSpoolP", __FILE__, __LINE__);
            return 0;
        }
        if (file->GetType() != CAS_Spooler_FILE_AUDIO)
            AssertAlert("casType == CAS_Spooler_FILE_AUDIO", __FILE__, __LINE__);
        unsigned int records = 0;
        if (const int err = file->GetFileSize(&records)) throw err;
        // The last quarter is rounded down: 10 records give first 8 and count 2, while 3 or fewer
        // records give count 0 and nothing is read.
        const unsigned long first = records - records / 4;
        const unsigned long count = records - first;
        if (count == 0) return 0;
        std::vector<CAS_StereoRecI> tail(count);
        int fd = -1;
        if (const int err = XFSrOpenDF(file->GetFile(), kFSPerm_Read, &fd)) throw err;
        const ssize_t want = ssize_t(count * sizeof(CAS_StereoRecI));
        // The descriptor is closed before the size check, so it is closed on both the short-read
        // path and the success path.
        const ssize_t got = pread(fd, tail.data(), size_t(want), off_t(first * sizeof(CAS_StereoRecI)));
        close(fd);
        if (got != want) throw int(kFS_EOF);
        const float threshold = PrefFloat("Auto Cue Threshold (0..1) (smaller is more sensitive)", 0.01f);
        // Walks from the last record down, and the first pair whose left or right magnitude
        // (divided by 32767) passes the threshold ends the scan. With 0.01, that means samples
        // beyond about ±328.
        for (unsigned long k = count; k-- > 0;) {
            const CAS_StereoRecI& r = tail[k];
            if (std::fabs(float(r.left) / 32767.0f) > threshold || std::fabs(float(r.right) / 32767.0f) > threshold) {
                const long end = EndPosition(first + k, PrefFloat("Crossfade Duration (seconds)", 2.0f));
                // A crossfade longer than the sound leaves no end to skip to.
                if (end > 0) i_songP->GetMeta()->SetValue(FourCC("ssNd"), end);
                break;
            }
        }
    } catch (...) {
        return MapCurrentException();
    }
    return 0;
}
