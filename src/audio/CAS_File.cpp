/*
 * Reads and writes one file through POSIX descriptors. The write side truncates the file, then
 * appends with write(). The read side uses pread at an atomic byte position, so a seek through
 * cas_set_progress only has to move that position. Sizes are counted in 4-byte records for the CD,
 * audio and graphics kinds and in bytes for other kinds. Block timing around a rip's writes yields
 * a speed stored under a mutex, which WaitForSpeed polls from another thread.
 */
#include "audio/CAS_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "files/FileLimits.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CSemaphore.h"

namespace {

// Gives the bytes per unit of the size reported at open: a record for the CD, audio and graphics
// kinds, and one byte for every other kind.
uint32_t UnitOf(CAS_Type type) {
    switch (type) {
    case CAS_Spooler_CD:
    case CAS_Spooler_FILE_AUDIO:
    case CAS_Spooler_FILE_VIDEO:
    case CAS_Spooler_FILE_CDG:
        return kSampleSize;
    default:
        return 1;
    }
}

// Gives the first part of the tracker label; SetParams later appends the file name to it.
const char* LabelOf(CAS_Type type) {
    switch (type) {
    case CAS_Spooler_CD:
        return "BIN File";
    case CAS_Spooler_FILE_AUDIO:
        return "Audio File";
    case CAS_Spooler_FILE_VIDEO:
    case CAS_Spooler_FILE_CDG:
        return "Video File";
    case CAS_Spooler_MULTI:
        return "Multiple Files";
    default:
        return "Other File: ";
    }
}

// Streams of these kinds show a row while they are written.
bool HasTaskRow(CAS_Type type) {
    switch (type) {
    case CAS_Spooler_CD:
    case CAS_Spooler_FILE_OTHER:
    case CAS_Spooler_FILE_AUDIO:
    case CAS_Spooler_FILE_VIDEO:
    case CAS_Spooler_FILE_CDG:
        return true;
    default:
        return false;
    }
}

// Uses the steady clock, so only differences between calls mean anything, and they are unaffected
// by changes to the wall clock.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives the open file's current length, which can grow while a writer fills it. On failure it
// answers the file system's code and leaves *bytes untouched.
int FdLength(int fd, long long* bytes) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return FSLastErr();
    *bytes = st.st_size;
    return 0;
}

// Whole units, a trailing partial one counted.
long long UnitsOf(long long bytes, uint32_t unit) {
    // For example, 10 bytes with a 4-byte unit gives (10 + 3) / 4 = 3.
    return (bytes + unit - 1) / unit;
}

} // namespace

CAS_File::CAS_File(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                   CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type type)
    : CSpooler(type, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex), i_unit(UnitOf(type)) {
    TrackLabel(LabelOf(type), 9);
}

void CAS_File::SetParams(const FSRef& file) {
    i_file = file;
    // Only the last path component goes into the label; a path with no slash is used whole.
    const size_t slash = file.path.rfind('/');
    const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    TrackLabel((" -> " + name).c_str());
}

int CAS_File::GetFileSize(unsigned int* records) {
    unsigned long long bytes = 0;
    if (const int err = FSrGetEOF(i_file, &bytes)) return err;
    // A count that does not fit is refused, never cut to a small one.
    if (bytes / kSampleSize > std::numeric_limits<unsigned int>::max()) return kFS_TooLarge;
    if (records) *records = static_cast<unsigned int>(bytes / kSampleSize);
    return 0;
}

// Reading restarts at byte 0 of the file that i_file names.
int CAS_File::OpenReadFork() {
    const int fd = ::open(i_file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FSLastErr();
    i_readFd = fd;
    i_readPos.store(0);
    return 0;
}

// A second call answers 0, because the descriptor is set to -1 whatever close returned.
int CAS_File::CloseReadFork() {
    if (i_readFd < 0) return 0;
    const int err = ::close(i_readFd) == 0 ? 0 : FSLastErr();
    i_readFd = -1;
    return err;
}

int CAS_File::open(bool write, int* ioSize) {
    int err = 0;
    if (write) {
        // Only the kinds listed in HasTaskRow get a progress row, so a multi-file stream gets
        // none.
        if (HasTaskRow(i_casType)) NewTaskRow(ioSize);
        const int fd = ::open(i_file.path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            err = FSLastErr();
            LogErr("### Error opening file for writing", err);
        } else {
            i_writeFd = fd;
            // The file is truncated to zero right after opening, so a shorter rewrite leaves no
            // tail of the old contents.
            if (ftruncate(fd, 0) != 0) {
                err = FSLastErr();
                LogErr("### Error setting EOF to zero", err);
            }
        }
    } else if ((err = OpenReadFork()) != 0) {
        LogErr("### Error opening file for reading", err);
    } else if (HasSizeOrigin()) {
        long long size = FullSize();
        if (size == 0) {
            long long bytes = 0;
            if ((err = FdLength(i_readFd, &bytes)) != 0) {
                LogErr("### Error getting EOF", err);
            } else {
                // For example, a 2,353-byte audio file gives 589 records, with the partial last
                // record counted.
                size = UnitsOf(bytes, i_unit);
                const bool graphics = i_casType == CAS_Spooler_FILE_VIDEO || i_casType == CAS_Spooler_FILE_CDG;
                // Counts are 32-bit: a file beyond them is refused, never
                // counted as a small one; a graphics file longer than any
                // song is no song's and would be read for hours.
                if (size > std::numeric_limits<int32_t>::max() ||
                    (graphics && static_cast<uint64_t>(size) > kMostSongSectors * kSamplesPerCDSector_SubChan)) {
                    Logf("### A file of %lld bytes is too large for its kind\n", bytes);
                    err = kFS_TooLarge;
                }
            }
        }
        if (!err) {
            if (ioSize) *ioSize = static_cast<int>(size);
            // A negative full size shows as 0 in the progress row.
            const unsigned long progressSize = size > 0 ? static_cast<unsigned long>(size) : 0;
            EditProgress([progressSize](CPW_ProgData& data) { data.set_size(progressSize); });
        }
    }

    int result = err;
    // The base open runs only after the descriptor is ready, so a failure there must undo both the
    // base state and the descriptor, through close.
    if (!err) {
        if ((result = CSpooler::open(write, ioSize)) != 0) {
            // The base open's reference is dropped by the close below.
            SetErr(write, kCAS_Failed);
            result = close(write);
        }
    } else {
        if (err != -17) {
            SuperString path;
            FSrGetPath(i_file, &path);
            Logf("The file was: %s\r", path.utf8_cstr());
        }
        // The base open that takes a reference never ran, so Retain gives the close below a
        // reference to drop. The file error is answered, not the close's status.
        SetErr(write, kCAS_Failed);
        Retain();
        const int closed = close(write);
        result = err ? err : closed;
    }

    if (result == 0) {
        Log("Success opening file spool");
        return 0;
    }
    // kCAS_UserCancel and kCAS_Failed are not shown to the user, while any other code is logged
    // and reported. Every failure reaches the caller as kCAS_Failed.
    if (result == kCAS_UserCancel || result == kCAS_Failed) return kCAS_Failed;
    LogErr("File spool open result", result);
    ReportErr(SSLocalize("File spooler open error", "bummer"), result);
    return kCAS_Failed;
}

int CAS_File::close(bool write) {
    // If HandOffClose answers true, the side is left to it and this returns 0 without touching the
    // descriptors.
    if (HandOffClose(write)) return 0;
    int forkErr = 0;
    if (write) {
        if (i_writeFd >= 0 && ::close(i_writeFd) != 0) forkErr = FSLastErr();
        i_writeFd = -1;
    } else {
        forkErr = CloseReadFork();
    }
    LogErr("### Error closing file spool", forkErr);
    LogErr("i_err closing file spool", GetErr());
    const int status = CSpooler::close(write);
    // The stream may be gone now.
    const int result = forkErr ? forkErr : status;
    LogErr("err closing file spool", result);
    return result;
}

unsigned long CAS_File::cas_size() {
    // Before the read side is opened, nothing counts as available.
    if (i_readFd < 0) return 0;
    long long bytes = 0;
    if (const int err = FdLength(i_readFd, &bytes)) {
        LogErr("### Error getting eof", err);
        return 0;
    }
    // The length is measured on each call, so records a writer appended since the last call are
    // included.
    const long long left = bytes - i_readPos.load();
    if (left <= 0) return 0;
    // For example, 10 bytes left gives 3 records in record mode and 10 in byte mode.
    return static_cast<unsigned long>(IsByteMode() ? left : UnitsOf(left, kSampleSize));
}

int CAS_File::cas_read(CAS_StereoRecI* records, int* ioCount) {
    const bool byteMode = IsByteMode();
    // A negative count asks for nothing.
    const size_t asked = *ioCount > 0 ? static_cast<size_t>(*ioCount) : 0;
    const size_t bytes = byteMode ? asked : asked * kSampleSize;
    auto* out = reinterpret_cast<char*>(records);
    const long long pos = i_readPos.load();
    size_t got = 0;
    int err = 0;
    // pread at an absolute offset leaves the descriptor's own position alone. A short read loops,
    // EINTR retries, and a return of 0 means end of file.
    while (got < bytes) {
        const ssize_t n = pread(i_readFd, out + got, bytes - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            err = kFS_EOF;
            break;
        } else if (errno != EINTR) {
            err = FSLastErr();
            break;
        }
    }
    // Reaching the end is logged, but any bytes already read are still delivered.
    if (err) Log("End Of File: reading from spool file");
    if (err && err != kFS_EOF) {
        *ioCount = 0;
        return err;
    }
    // If nothing at all is read at the end, the answer is kFS_EOF with a count of 0.
    if (got == 0 && bytes > 0) {
        *ioCount = 0;
        return kFS_EOF;
    }
    size_t delivered = got;
    if (!byteMode && got % kSampleSize) {
        // Zero only up to the end of the partial record: the caller's buffer
        // holds whole records and no more.
        const size_t padded = (got + kSampleSize - 1) / kSampleSize * kSampleSize;
        // For example, 10 bytes read are padded to 12 with two zero bytes, and 3 records are
        // delivered.
        std::memset(out + got, 0, padded - got);
        delivered = padded;
    }
    // The position advances by the padded amount, so it stays on a record boundary and the padding
    // is never read again.
    i_readPos.store(pos + static_cast<long long>(delivered));
    *ioCount = static_cast<int>(byteMode ? delivered : delivered / kSampleSize);
    return 0;
}

int CAS_File::cas_write(CAS_StereoRecI* records, unsigned long count) {
    // In byte mode count is in bytes; otherwise it is in records.
    const size_t bytes = IsByteMode() ? count : count * kSampleSize;
    const auto* in = reinterpret_cast<const char*>(records);
    size_t done = 0;
    int err = 0;
    while (done < bytes) {
        const ssize_t n = ::write(i_writeFd, in + done, bytes - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // A file takes less than it is given only when it is full.
            if (done < bytes) break;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            err = FSLastErr();
            LogErr("### Error writing to file", err);
            break;
        }
    }
    // A write that stops short without an errno, for example one returning 0, answers
    // kFS_DiskFull.
    if (!err && done != bytes) {
        err = kFS_DiskFull;
        Log("### Error data size mismatch writing file");
    }
    if (err) Logf("File spool write result: %d\n", err);
    return err;
}

int CAS_File::cas_set_progress(float) {
    // The seek target is the read count already in the progress record; the position argument is
    // not used.
    unsigned long read = GetProgData().read;
    // Graphics files are expected to seek only to their start.
    if ((i_casType == CAS_Spooler_FILE_VIDEO || i_casType == CAS_Spooler_FILE_CDG) && read != 0)
        AssertAlert("i_progData.read() == 0", __FILE__, __LINE__);
    if (i_casType == CAS_Spooler_FILE_AUDIO) {
        // Audio seeks land on a sector, and the counter stays with the file
        // position so that it measures what is played.
        read -= read % kSamplesPerCDSector_Audio;
        EditProgress([read](CPW_ProgData& data) { data.set_read(read); });
    }
    // Without an open read side the progress count is still rounded, but no position is moved.
    if (i_readFd < 0) return kFS_Param;
    // The read count times the unit gives the byte offset.
    i_readPos.store(static_cast<long long>(read) * i_unit);
    return 0;
}

int CAS_File::set_progress(float position) {
    // Holding the read lock keeps the position from moving while a read is using it.
    ScMutex lock(i_readMutexP);
    return CSpooler::set_progress(position);
}

int CAS_File::block_write_start(unsigned long count) {
    // Each 612-record sector holds 588 audio records and 24 subcode records, so only the part that
    // belongs to the file's kind is counted. For example, 10 sectors count as 5,880 records for
    // audio. Other kinds keep the previous value.
    const unsigned long sectors = count / kSamplesPerCDSector;
    if (i_casType == CAS_Spooler_FILE_AUDIO)
        i_blockRecords = sectors * kSamplesPerCDSector_Audio;
    else if (i_casType == CAS_Spooler_FILE_VIDEO)
        i_blockRecords = sectors * kSamplesPerCDSector_SubChan;
    return 0;
}

int CAS_File::block_write_end() {
    const double now = NowSeconds();
    // The first block only records an end time. After that, the elapsed time runs from the
    // previous block's end to this one's, so the gap between blocks is included.
    if (i_blockTime != 0) {
        const float elapsed = static_cast<float>(now - i_blockTime);
        float rate = static_cast<float>(i_blockRecords) / elapsed;
        // Dividing by the records that play per second gives a multiple of real time. For example,
        // 3,600 subcode records in 1 s at 75 × 24 = 1,800 per second gives 2.0.
        if (i_casType == CAS_Spooler_FILE_AUDIO)
            rate *= 1.0f / static_cast<float>(kFramesPerSecond);
        else if (i_casType == CAS_Spooler_FILE_VIDEO)
            rate *= 1.0f / (75.0f * kSamplesPerCDSector_SubChan);
        EditProgress([rate](CPW_ProgData& data) { data.set_speed(rate); });
        // The speed is stored times 100 as an integer for WaitForSpeed, so 1.5 becomes 150.
        i_speedX100.Set(static_cast<int>(rate * 100.0f));
    }
    i_blockTime = now;
    return 0;
}

int CAS_File::WaitForSpeed() {
    const double start = NowSeconds();
    int fastPolls = 0;
    // A reading of 100 or below resets the run. The 20-second limit ends the loop by forcing the
    // count to 3, after which any latched error is returned.
    while (fastPolls < 3) {
        MPDelay(0.25);
        if (const int err = GetErr()) return err;
        if (i_speedX100.Get() > 100)
            ++fastPolls;
        else
            fastPolls = 0;
        if (NowSeconds() - start > 20.0) fastPolls = 3;
    }
    return GetErr();
}
