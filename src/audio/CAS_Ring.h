#pragma once
// The fixed-size double buffer between the copy loop that prepares the
// playing song and the render thread: the reader drains one half while the
// writer fills the other, and they swap when the read half is empty. A seek
// empties both halves and waits until the copy has written from the new
// place. It holds the float frames of the play chain, two records a frame.
//
// Locks: the reader holds the read lock and, to swap, the write lock too;
// the writer only the write lock; seek and Stop take the source's lock, its
// pass lock, then the read and write locks. Nothing is allocated after
// construction.

#include <atomic>
#include <vector>

#include "audio/CSpooler.h"

class CAS_Ring : public CSpooler {
public:
    // The type given is not used: a ring is always CAS_Spooler_RING. The
    // halves are sized by CAS_RingBuf::GetRingHalfCapacity.
    explicit CAS_Ring(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr, bool dataSemaphore = false,
                      bool throttle = false, CAS_MutexType mutexType = CAS_Mutex_READ_WRITE,
                      CMutex* writeMutex = nullptr, CAS_Type type = CAS_Spooler_RING);

    // Records in the write half, under the write lock.
    unsigned long write_size() override;
    unsigned long cas_size() override;
    int cas_write(CAS_StereoRecI* records, unsigned long count) override;
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    // Blocks while the write half is full until the reader swaps; drops the
    // records while stopped.
    int write(CAS_StereoRecI* records, unsigned long count) override;
    // An empty ring delivers nothing and is not at its end (0 records, 0).
    int read(CAS_StereoRecI* records, int* ioCount) override;
    int open(bool write, int* ioSize) override;
    // Frames read so far.
    unsigned long GetProgress() override;
    int set_progress(float position) override;
    void Stop() override;

    unsigned long HalfCapacity() const { return i_halfCapacity; }
    bool IsStopped() { return i_stoppedB.Get(); }

private:
    struct Half {
        std::vector<CAS_StereoRecI> records;
        // Positions are read by the other side's size checks.
        std::atomic<size_t> readPos{0};
        std::atomic<size_t> writePos{0};
        size_t Unread() const { return writePos.load() - readPos.load(); }
        void Empty() {
            readPos.store(0);
            writePos.store(0);
        }
    };

    // Copies up to `count` records out of the read half.
    size_t Drain(CAS_StereoRecI* records, size_t count);
    void EmptyBoth();

    unsigned long i_halfCapacity;
    Half i_halves[2];
    Half* i_readHalfP = &i_halves[0];
    Half* i_writeHalfP = &i_halves[1];
    CMutex_bool i_stoppedB{false};
    // Stand in for locks the creator did not give: a ring always locks.
    CMutex i_readLock;
    CMutex i_writeLock;
};
