#pragma once
// A source of silence of a given length, for songs that have graphics but
// no audio. The creator sets i_sizeL, and SetSizeOrigin with the same value,
// before use.

#include "audio/CSpooler.h"

class CAS_Null : public CSpooler {
public:
    explicit CAS_Null(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr, bool dataSemaphore = false,
                      bool throttle = false, CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr,
                      CAS_Type type = CAS_Spooler_NULL);

    unsigned long cas_size() override;
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    // Discards what is written.
    int cas_write(CAS_StereoRecI* records, unsigned long count) override;
    int GetFileSize(unsigned int* records) override;
    int open(bool write, int* ioSize) override;

    // Records of silence still to deliver; read and changed by the reader.
    long long i_sizeL = 0;
};
