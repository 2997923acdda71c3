/*
 * Produces silence. Reads zero the caller's buffer and count down the remaining records in
 * i_sizeL, writes are discarded, and a reading open reports the full size.
 */
#include "audio/CAS_Null.h"

#include <algorithm>
#include <cstring>

#include "foundation/AssertAlert.h"

CAS_Null::CAS_Null(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                   CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type type)
    : CSpooler(type, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex) {
    TrackLabel("Silence");
}

unsigned long CAS_Null::cas_size() {
    return i_sizeL > 0 ? static_cast<unsigned long>(i_sizeL) : 0;
}

int CAS_Null::cas_read(CAS_StereoRecI* records, int* ioCount) {
    // Asking for more than remains trips an alert and is cut to what remains, or to 0 if that is
    // negative.
    if (*ioCount > static_cast<int32_t>(i_sizeL)) {
        AssertAlert("*sizeL <= (SInt32)i_sizeL", __FILE__, __LINE__);
        *ioCount = static_cast<int>(std::max<long long>(i_sizeL, 0));
    }
    ScMutex lock(i_writeMutexP);
    // While the write mutex is broken, a read answers 0 without zeroing or counting down.
    if (i_writeMutexP && i_writeMutexP->IsBroken()) return 0;
    if (*ioCount > 0) {
        std::memset(records, 0, static_cast<size_t>(*ioCount) * sizeof(CAS_StereoRecI));
        // For example, with 1,000 remaining, a read of 588 leaves 412.
        i_sizeL -= *ioCount;
    }
    return 0;
}

int CAS_Null::cas_write(CAS_StereoRecI*, unsigned long) {
    return 0;
}

int CAS_Null::GetFileSize(unsigned int* records) {
    if (records) *records = static_cast<unsigned int>(i_sizeL);
    return 0;
}

int CAS_Null::open(bool write, int* ioSize) {
    // A writer gets a progress row; a reader is given the full size, not the remaining count.
    if (write)
        NewTaskRow(ioSize);
    else if (ioSize)
        *ioSize = static_cast<int>(FullSize());
    return CSpooler::open(write, ioSize);
}
