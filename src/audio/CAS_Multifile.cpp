/*
 * Chains several files through one CAS_File read side. Open sizes every file up front and sums the
 * sizes. Read opens the current file on demand, counts what it delivers, and moves on once that
 * count reaches the file's size. cas_size reports what remains of the whole list.
 */
#include "audio/CAS_Multifile.h"

#include <numeric>

#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

CAS_Multifile::CAS_Multifile(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                             CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type)
    : CAS_File(taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex, CAS_Spooler_MULTI) {}

int CAS_Multifile::open(bool write, int* ioSize) {
    if (write) {
        // Opening for writing is refused outright.
        AssertAlert("writeB == false", __FILE__, __LINE__);
        return kCAS_Failed;
    }
    if (FullSize() != 0) AssertAlert("i_full_sizeL == 0", __FILE__, __LINE__);
    i_openNextB = true;
    i_index = 0;
    i_readFromCur = 0;
    i_sizes.clear();
    for (const FSRef& file : i_files) {
        unsigned long long bytes = 0;
        // A file whose length cannot be read fails the open before the base open runs.
        if (const int err = FSrGetEOF(file, &bytes)) return err;
        i_sizes.push_back(static_cast<uint32_t>((bytes + kSampleSize - 1) / kSampleSize));
    }
    // For example, files of 589 and 1,000 records give a stream size of 1,589.
    const unsigned long total = std::accumulate(i_sizes.begin(), i_sizes.end(), 0ul);
    if (ioSize) *ioSize = static_cast<int>(total);
    if (!HasSizeOrigin()) AssertAlert("i_full_size_originB", __FILE__, __LINE__);
    EditProgress([total](CPW_ProgData& data) { data.set_size(total); });
    return CSpooler::open(false, ioSize);
}

int CAS_Multifile::read(CAS_StereoRecI* records, int* ioCount) {
    // Past the last file the count is -1 and the answer is kFS_FileNotFound, which marks the end
    // of the list.
    if (i_index >= i_sizes.size()) {
        *ioCount = -1;
        return kFS_FileNotFound;
    }
    if (i_openNextB) {
        // SetParams also appends each file's name to the tracker label.
        SetParams(i_files[i_index]);
        if (const int err = OpenReadFork()) {
            LogErr("### Error opening file for reading", err);
            *ioCount = -1;
            return err;
        }
        i_readFromCur = 0;
        i_openNextB = false;
    }
    const int status = CSpooler::read(records, ioCount);
    if (status) return status;
    i_readFromCur += static_cast<unsigned long>(*ioCount);
    // Once the records delivered from this file reach its size, it is closed and the next read
    // opens the following file.
    if (i_readFromCur >= i_sizes[i_index]) {
        ++i_index;
        i_openNextB = true;
        if (const int err = CloseReadFork()) {
            LogErr("### Error closing file spool", err);
            return err;
        }
    }
    return status;
}

int CAS_Multifile::cas_read(CAS_StereoRecI* records, int* ioCount) {
    const int status = CAS_File::cas_read(records, ioCount);
    // The end of one file is answered as 0 here; the end of the whole list is signalled by read
    // instead.
    return status == kFS_EOF ? 0 : status;
}

unsigned long CAS_Multifile::cas_size() {
    unsigned long done = 0;
    // The remainder is the full size minus the finished files and the current read position. For
    // example, a full size of 1,589 with the first file of 589 done and 400 bytes read leaves
    // 1,589 − 589 − 100 = 900.
    for (size_t k = 0; k < i_index && k < i_sizes.size(); ++k) done += i_sizes[k];
    if (!i_openNextB) {
        const long long pos = ReadPosition();
        if (pos % kSampleSize) AssertAlert("(posL % kSampleSize) == 0", __FILE__, __LINE__);
        done += static_cast<unsigned long>(pos / kSampleSize);
    }
    const long long full = FullSize();
    // A count past the full size answers 0 rather than wrapping.
    return full > static_cast<long long>(done) ? static_cast<unsigned long>(full) - done : 0;
}
