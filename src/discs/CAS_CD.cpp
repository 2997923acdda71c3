/*
 * Reads raw CD sectors through a CDiscReader, from a drive volume or a BIN image, and keeps its
 * position in the CSpooler progress record. start holds a marker until open measures the whole
 * medium, written advances with each read, and a running mean of recent read speeds is reported.
 * open must come before cas_read; cas_size and cas_read both work from start, size and written.
 */
#include "discs/CAS_CD.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <numeric>

#include "discs/CDiscReader.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

namespace {

// The progress start of a stream that reads the whole medium.
constexpr uint64_t kStartNotSet = ~uint64_t(0);
// How many recent speed samples the mean covers; older ones drop off the front.
constexpr size_t kSpeedSamples = 20;

// Sectors at 75 a second: 0:01:02 with 10 frames gives 62*75+10 = 4660.
uint64_t SectorsOf(const CDHMSF& t) {
    if (t.i_negB) AssertAlert("!i_negB", __FILE__, __LINE__);
    const uint64_t seconds = t.days * 86400ull + t.hours * 3600ull + t.minutes * 60ull + t.seconds;
    return seconds * 75ull + t.frames;
}

} // namespace

CAS_CD::CAS_CD(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
               CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type)
    : CSpooler(CAS_Spooler_CD, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex),
      i_readerP(new CDiscReader) {
    TrackLabel("CD");
    // Marks the track as unset so that open reads the whole medium.
    EditProgress([](CPW_ProgData& data) { data.start = kStartNotSet; });
}

CAS_CD::~CAS_CD() {
    delete i_readerP;
}

void CAS_CD::SetTrack(unsigned long startSector, unsigned long sectors) {
    EditProgress([=](CPW_ProgData& data) {
        data.set_start(startSector);
        data.set_size(sectors);
    });
}

int CAS_CD::open(bool write, int* ioSize) {
    if (write) AssertAlert("!writeB", __FILE__, __LINE__);
    int status = 0;
    if (i_vRefNum) {
        if ((status = i_readerP->Open(i_vRefNum, SuperString(), false)) != 0)
            LogErr("### Error opening CD spool", status);
    } else if ((status = i_readerP->Open(i_imageFile)) != 0) {
        LogErr("### Error opening BIN spool", status);
    }
    // Only when no track was set: the whole medium, from sector 0, becomes the extent, and a
    // multisession medium is refused.
    if (GetProgData().start == kStartNotSet) {
        const uint64_t sectors = SectorsOf(i_readerP->cd_duration());
        EditProgress([sectors](CPW_ProgData& data) {
            data.start = 0;
            data.size = sectors;
        });
        if (i_readerP->IsMultisession()) {
            ReportErr(GetMultisessionErrorString() + SuperString(" (bin/cue)"), 0);
            status = kCAS_Failed;
        }
    }
    if (status == 0) {
        SetSizeOrigin(0);
        // Records for the stream: for example, 1000 sectors give 612000 records.
        int size = static_cast<int>(GetProgData().size * kSamplesPerCDSector);
        if (ioSize) *ioSize = size;
        status = CSpooler::open(false, ioSize ? ioSize : &size);
    }
    i_readerP->StartRead();
    i_readerP->SetReadProgress(GetProgData());
    return status;
}

int CAS_CD::close(bool write) {
    if (!IsPreemptiveThread()) AssertAlert("IsPreemptiveThread()", __FILE__, __LINE__);
    i_readerP->Close(kCDR_Close_All);
    return CSpooler::close(write);
}

unsigned long CAS_CD::cas_size() {
    const CPW_ProgData data = GetProgData();
    // Zero until open has set the extent, and zero again once every sector is read.
    if (data.start == kStartNotSet || data.written >= data.size) return 0;
    return static_cast<unsigned long>((data.size - data.written) * kSamplesPerCDSector);
}

int CAS_CD::cas_read(CAS_StereoRecI* records, int* ioCount) {
    // A request below one sector reads no sector; 1000 records read 1 sector, and a read never
    // exceeds SHRT_MAX sectors.
    const unsigned long count = std::min<unsigned long>(*ioCount > 0 ? *ioCount : 0, cas_size());
    // The reader counts sectors in 16 bits.
    const auto sectors = static_cast<short>(std::min<unsigned long>(count / kSamplesPerCDSector, SHRT_MAX));
    const CPW_ProgData data = GetProgData();
    const auto began = std::chrono::steady_clock::now();
    // Reads from the medium's start plus the sectors read so far.
    const int err = i_readerP->ReadSector_Buf(data.start + data.written,
                                              reinterpret_cast<unsigned char*>(records), sectors);
    if (err) {
        Log("### Error reading CD spool");
        *ioCount = 0;
        return err;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Speed in multiples of the 75-sectors-a-second rate: 150 sectors in 1 s give 2.0.
    if (sectors > 0 && elapsed > 0) {
        i_speeds.push_back(static_cast<float>(sectors / elapsed / 75.0));
        if (i_speeds.size() > kSpeedSamples) i_speeds.pop_front();
    }
    // The mean of up to 20 samples, or 0 before any timed read.
    const float speed =
        i_speeds.empty() ? 0.0f
                         : std::accumulate(i_speeds.begin(), i_speeds.end(), 0.0f) / float(i_speeds.size());
    EditProgress([=](CPW_ProgData& progress) {
        progress.set_speed(speed);
        progress.inc_written(static_cast<unsigned long>(sectors));
    });
    *ioCount = sectors * static_cast<int>(kSamplesPerCDSector);
    // *ioCount reports whole sectors read, so a request of 1000 records returns 612.
    return 0;
}

int CAS_CD::fseek(int sector) {
    // Only moves the position; the next cas_read starts there, counted from start.
    EditProgress([sector](CPW_ProgData& data) { data.set_written(static_cast<unsigned long>(sector)); });
    return 0;
}
