#pragma once
// An unbounded first-in first-out stream between a producer and a consumer
// on different threads: decoded audio, CD sectors being demultiplexed, burn
// preparation. Records enter at the back and leave at the front.

#include <deque>
#include <mutex>

#include "audio/CSpooler.h"

class CAS_Deque : public CSpooler {
public:
    // The type given is not used: a deque is always CAS_Spooler_DEQUE.
    explicit CAS_Deque(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr, bool dataSemaphore = false,
                       bool throttle = false, CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr,
                       CAS_Type type = CAS_Spooler_DEQUE);

    unsigned long cas_size() override;
    int cas_write(CAS_StereoRecI* records, unsigned long count) override;
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    int open(bool write, int* ioSize) override;
    // A writer that learns a new length after opening: the progress size
    // and the full size follow it.
    void Resize(unsigned long records);

protected:
    ~CAS_Deque() override;

private:
    // Whatever locks the stream was given, the ends of the queue are only
    // touched under this one, so appending and removing never overlap.
    std::mutex i_dequeMutex;
    std::deque<CAS_StereoRecI> i_deque;
};
