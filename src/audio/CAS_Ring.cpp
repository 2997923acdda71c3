/*
 * Implements the ring's halves and its stop and seek. Reads drain the read half without a lock,
 * relying on atomic positions. When that half runs out, they take both locks, swap the halves and
 * signal the writer. Writes wait in write() until the write half has room, then copy into it. Seek
 * and Stop first set the stopped flag and signal, then pause the copy through ScCopyPaused and
 * empty both halves under both locks.
 */
#include "audio/CAS_Ring.h"

#include <algorithm>

#include "audio/CAS_RingBuf.h"

namespace {

// Holds the ring's source and that source's pass lock: the copy feeding the
// ring stops between two passes.
struct ScCopyPaused {
    // Members are built in declaration order, so the source pointer is read under the source's
    // mutex and its pass lock is taken after.
    explicit ScCopyPaused(CMutexT<CSpooler*>& sourceP)
        : sourceLock(sourceP), source(sourceP.Get()), passLock(source ? &source->PassMutex() : nullptr) {}
    ScMutex sourceLock;
    CSpooler* source;
    ScMutex passLock;
};

} // namespace

CAS_Ring::CAS_Ring(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                   CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type)
    : CSpooler(CAS_Spooler_RING, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex),
      i_halfCapacity(CAS_RingBuf::GetRingHalfCapacity()) {
    TrackLabel("Ring");
    if (!i_readMutexP) i_readMutexP = &i_readLock;
    if (!i_writeMutexP) i_writeMutexP = &i_writeLock;
    // Both halves get their full size here, which is why nothing is allocated later.
    for (Half& half : i_halves) half.records.resize(i_halfCapacity);
}

unsigned long CAS_Ring::write_size() {
    ScMutex lock(i_writeMutexP);
    if (i_writeMutexP->IsBroken()) return 0;
    return i_writeHalfP->Unread();
}

unsigned long CAS_Ring::cas_size() {
    return i_readHalfP->Unread() + write_size();
}

int CAS_Ring::cas_write(CAS_StereoRecI* records, unsigned long count) {
    // write() has made sure of the room.
    const size_t at = i_writeHalfP->writePos.load();
    std::copy_n(records, count, i_writeHalfP->records.begin() + static_cast<std::ptrdiff_t>(at));
    i_writeHalfP->writePos.store(at + count);
    return 0;
}

size_t CAS_Ring::Drain(CAS_StereoRecI* records, size_t count) {
    Half& half = *i_readHalfP;
    const size_t at = half.readPos.load();
    // Only written, unread records are copied: with readPos 100 and writePos 400, at most 300.
    const size_t n = std::min(count, half.writePos.load() - at);
    std::copy_n(half.records.begin() + static_cast<std::ptrdiff_t>(at), n, records);
    half.readPos.store(at + n);
    return n;
}

void CAS_Ring::EmptyBoth() {
    for (Half& half : i_halves) half.Empty();
}

int CAS_Ring::cas_read(CAS_StereoRecI* records, int* ioCount) {
    const size_t count = *ioCount > 0 ? static_cast<size_t>(*ioCount) : 0;
    size_t got = Drain(records, count);
    if (got < count) {
        {
            ScMutex writeLock(i_writeMutexP);
            ScMutex readLock(i_readMutexP);
            // A lock error, the write lock's first, is returned without a swap, after both locks
            // are let go and the writer is signalled.
            if (const int err = i_writeMutexP->GetError() ? i_writeMutexP->GetError() : i_readMutexP->GetError()) {
                readLock.release();
                writeLock.release();
                SignalRefill();
                return err;
            }
            // Asking for 1,000 with 300 left drains the 300, swaps, then takes up to 700 from the
            // filled half.
            std::swap(i_readHalfP, i_writeHalfP);
            i_writeHalfP->Empty();
        }
        // A writer waiting for room goes on into the drained half.
        SignalRefill();
        got += Drain(records + got, count - got);
    }
    *ioCount = static_cast<int>(got);
    return 0;
}

int CAS_Ring::write(CAS_StereoRecI* records, unsigned long count) {
    unsigned long done = 0;
    while (done < count) {
        if (i_stoppedB.Get()) return 0;
        const unsigned long used = write_size();
        // With a capacity of 626,688 and 626,000 used, the room is 688; a full half gives 0 and
        // the writer waits.
        const unsigned long room = used < i_halfCapacity ? i_halfCapacity - used : 0;
        if (room > 0) {
            const unsigned long n = std::min(count - done, room);
            if (const int status = CSpooler::write(records + done, n)) return status;
            done += n;
            continue;
        }
        // A stream error ends the write with 0 and the rest unwritten.
        if (GetErr()) return 0;
        WaitRefill();
        // Woken without room (a signal left from an earlier swap): a short
        // pause rather than a spin.
        if (!i_stoppedB.Get() && write_size() != 0) MPDelay(0.01);
    }
    return 0;
}

int CAS_Ring::read(CAS_StereoRecI* records, int* ioCount) {
    if (size() == 0) {
        *ioCount = 0;
        return 0;
    }
    const int status = CSpooler::read(records, ioCount);
    if (status) {
        // A failed read stops the ring, wakes the writer and throws away both halves.
        i_stoppedB.Set(true);
        SignalRefill();
        ScMutex writeLock(i_writeMutexP);
        EmptyBoth();
    }
    return status;
}

int CAS_Ring::open(bool write, int* ioSize) {
    if (write) NewTaskRow(ioSize);
    return CSpooler::open(write, ioSize);
}

unsigned long CAS_Ring::GetProgress() {
    return static_cast<unsigned long>(FloatRecordsToFrames(GetProgData().read));
}

int CAS_Ring::set_progress(float position) {
    i_stoppedB.Set(true);
    SignalRefill();
    int status = 0;
    {
        ScCopyPaused paused(i_sourceP);
        CSpooler* source = paused.source;
        {
            ScMutex readLock(i_readMutexP);
            ScMutex writeLock(i_writeMutexP);
            EmptyBoth();
        }
        status = CSpooler::set_progress(position);
        if (!status) {
            // Written and read are both set to the source's new place, in float records, or to the
            // total size without a source, so the ring reads empty until the copy writes again.
            const unsigned long written =
                source ? static_cast<unsigned long>(FramesToFloatRecords(source->GetProgress())) : GetTotalSize();
            EditProgress([written](CPW_ProgData& data) {
                data.set_written(written);
                data.set_read(written);
            });
        }
        // The first-write wait is rearmed before the flag clears, so a write from the new place is
        // the one waited for.
        RearmFirstWrite();
        i_stoppedB.Set(false);
    }
    // Back once the copy has written from the new place (or has ended).
    WaitFirstWrite(kWait_PostedAndTimers);
    return status;
}

void CAS_Ring::Stop() {
    i_stoppedB.Set(true);
    SignalRefill();
    {
        ScCopyPaused paused(i_sourceP);
        ScMutex readLock(i_readMutexP);
        ScMutex writeLock(i_writeMutexP);
        EmptyBoth();
    }
    CSpooler::Stop();
}
