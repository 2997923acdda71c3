#include "audio/CAS_File.h"

#include "files/FileUtils.h"

int CAS_File::GetFileSize(unsigned int* records) {
    unsigned long long bytes = 0;
    if (const int err = FSrGetEOF(i_file, &bytes)) return err;
    if (records) *records = static_cast<unsigned int>(bytes / kSampleSize);
    return 0;
}
