#pragma once
// A process-wide count of the living objects of one kind, so that a count
// above 0 at shutdown shows objects that were never destroyed.

#include "threads/CMutex.h"

class CLiveCount {
public:
    void Inc() { i_count.increment(); }
    void Dec() { i_count.decrement(); }
    long Get() { return i_count.Get(); }
    // Logs the format (one "%ld") with the count; a count above 0 is also
    // asserted.
    void Report(const char* format);

private:
    // A broken lock leaves the count as it is.
    CMutexT_IncDec<long> i_count{0};
};
