#pragma once
// Reads a list of files one after the other as one stream (a song's audio
// and graphics files fed into a zip). Read-only: the creator fills i_files,
// calls SetSizeOrigin(0) and opens it for reading. The end of one file is
// not the end of the stream; the read after the last record answers -43.

#include <vector>

#include "audio/CAS_File.h"

class CAS_Multifile : public CAS_File {
public:
    // The type given is not used: always CAS_Spooler_MULTI.
    explicit CAS_Multifile(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr,
                           bool dataSemaphore = false, bool throttle = false,
                           CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr,
                           CAS_Type type = CAS_Spooler_MULTI);

    int open(bool write, int* ioSize) override;
    int read(CAS_StereoRecI* records, int* ioCount) override;
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    unsigned long cas_size() override;

    std::vector<FSRef> i_files;

private:
    // Records of each file, a trailing partial record counted.
    std::vector<uint32_t> i_sizes;
    size_t i_index = 0;
    unsigned long i_readFromCur = 0;
    bool i_openNextB = true;
};
