/*
 * Keeps the records in a std::deque guarded by its own mutex. Writes append a whole batch at the
 * back, and reads copy from the front and then erase what they copied. Opening for writing also
 * adds a progress row.
 */
#include "audio/CAS_Deque.h"

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

CAS_Deque::CAS_Deque(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                     CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type)
    : CSpooler(CAS_Spooler_DEQUE, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex) {
    TrackLabel("Deque");
}

CAS_Deque::~CAS_Deque() {
    Log("deleting deq");
}

unsigned long CAS_Deque::cas_size() {
    std::lock_guard<std::mutex> lock(i_dequeMutex);
    return i_deque.size();
}

int CAS_Deque::cas_write(CAS_StereoRecI* records, unsigned long count) {
    std::lock_guard<std::mutex> lock(i_dequeMutex);
    i_deque.insert(i_deque.end(), records, records + count);
    return 0;
}

int CAS_Deque::cas_read(CAS_StereoRecI* records, int* ioCount) {
    // Every read takes the stream's write lock first and the deque lock second, always in that
    // order.
    ScMutex writeLock(i_writeMutexP);
    std::lock_guard<std::mutex> lock(i_dequeMutex);
    // Asking for more than is queued trips an alert, and the count is cut to the queue's size. For
    // example, asking for 600 with 588 queued returns 588.
    if (*ioCount > static_cast<int32_t>(i_deque.size())) {
        AssertAlert("*sizeL <= (SInt32)i_deque.size()", __FILE__, __LINE__);
        *ioCount = static_cast<int>(i_deque.size());
    }
    // A negative count copies and erases nothing, yet still answers 0.
    const size_t count = *ioCount > 0 ? static_cast<size_t>(*ioCount) : 0;
    std::copy_n(i_deque.begin(), count, records);
    i_deque.erase(i_deque.begin(), i_deque.begin() + static_cast<std::ptrdiff_t>(count));
    return 0;
}

int CAS_Deque::open(bool write, int* ioSize) {
    if (write) NewTaskRow(ioSize);
    return CSpooler::open(write, ioSize);
}

void CAS_Deque::Resize(unsigned long records) {
    SetFullSize(static_cast<long long>(records));
    EditProgress([records](CPW_ProgData& data) { data.set_size(records); });
}
