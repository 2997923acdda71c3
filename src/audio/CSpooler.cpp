#include "audio/CSpooler.h"

#include "foundation/AssertAlert.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

CSpooler::CSpooler(CAS_Type type) : i_casType(type) {}

CSpooler::~CSpooler() = default;

void CSpooler::Retain() {
    i_refCount.fetch_add(1);
}

bool CSpooler::Release() {
    if (i_refCount.fetch_sub(1) != 1) return false;
    delete this;
    return true;
}

int CSpooler::open(bool write, int*) {
    Retain();
    if (write) {
        ScMutex lock(i_openMutex);
        i_writingB = true;
    }
    return 0;
}

int CSpooler::close(bool write) {
    if (write) {
        ScMutex lock(i_openMutex);
        i_writingB = false;
    }
    Release();
    return 0;
}

int CSpooler::GetFileSize(unsigned int* records) {
    if (records) *records = 0;
    return 0;
}

bool CSpooler::IsWriting() {
    SS_ASSERT(!IsMainThread());
    ScMutex lock(i_openMutex);
    return i_writingB;
}

void CSpooler::WaitForWritingComplete() {
    while (IsWriting()) MPDelay(0.25);
}
