#pragma once
// The stream over one file on disk: an audio or graphics cache, a CD+G file,
// a BIN image, a per-track burn file, a download. Records are stored back to
// back, no header. It also measures how fast a rip fills it.
//
// Each side is used by one thread: the read descriptor and position by the
// reader (and seeks, which take the read lock), the write descriptor by the
// writer.

#include <atomic>
#include <string>

#include "audio/CSpooler.h"
#include "platform/files/FSRef.h"

class CAS_File : public CSpooler {
public:
    CAS_File(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle, CAS_MutexType mutexType,
             CMutex* writeMutex, CAS_Type type);
    explicit CAS_File(CAS_Type type) : CAS_File(nullptr, nullptr, false, false, CAS_Mutex_NONE, nullptr, type) {}

    // The file, and its name appended to the tracker label.
    void SetParams(const FSRef& file);
    const FSRef& GetFile() const { return i_file; }

    // The file's length in bytes divided by 4; the file system's status,
    // the value stored only on success.
    int GetFileSize(unsigned int* records) override;

    // Writing truncates the file; reading reports the file's size in records
    // (bytes for other files) when SetSizeOrigin was called. Answers 0 or
    // -1; after a failure the side is already closed.
    int open(bool write, int* ioSize) override;
    int close(bool write) override;
    // Records (bytes in byte mode) between the read position and the end; a
    // trailing partial record counts as one.
    unsigned long cas_size() override;
    // A trailing partial record comes zero-padded; -39 once nothing is left.
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    // -34 when the disk takes fewer bytes than given.
    int cas_write(CAS_StereoRecI* records, unsigned long count) override;
    int cas_set_progress(float position) override;
    // A seek never runs inside a read.
    int set_progress(float position) override;

    // Around each block a rip writes (count in 612-record sectors): the fill
    // speed as a multiple of real time.
    int block_write_start(unsigned long count) override;
    int block_write_end() override;
    // Before playing a song still being ripped: returns once the rip runs
    // faster than real time on three polls in a row, after 20 s, or at the
    // first error (its code).
    int WaitForSpeed();
    // The last measured speed times 100.
    int GetSpeedX100() { return i_speedX100.Get(); }

protected:
    // Bytes per unit of the size computed at open: 4 for records, 1 else.
    uint32_t Unit() const { return i_unit; }
    int OpenReadFork();
    int CloseReadFork();
    // Bytes from the start of the file to the read position.
    long long ReadPosition() const { return i_readPos.load(); }

private:
    FSRef i_file;
    int i_writeFd = -1;
    int i_readFd = -1;
    std::atomic<long long> i_readPos{0};
    CMutexT<int> i_speedX100{0};
    uint32_t i_unit;
    unsigned long i_blockRecords = 0;
    double i_blockTime = 0;
};
