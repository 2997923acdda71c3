#pragma once
// The source stream of raw CD sectors: audio and subcode together, 612
// records a sector, from a CD in a drive or from a BIN image with its CUE
// sheet. It counts its progress in sectors (start: the first sector on the
// medium, size: the sectors to read, written: the sectors read so far) and
// measures the rip speed.
//
// Read-only; opened, read and closed on the rip or spool thread.

#include <deque>

#include "audio/CSpooler.h"
#include "platform/files/FSRef.h"

class CDiscReader;

class CAS_CD : public CSpooler {
public:
    // The type given is not used: the stream is always CAS_Spooler_CD.
    explicit CAS_CD(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr,
                    bool dataSemaphore = false, bool throttle = false,
                    CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr,
                    CAS_Type type = CAS_Spooler_CD);

    // What to read: the CD of a volume, or (volume 0) the BIN image.
    void SetVolume(short vRefNum) { i_vRefNum = vRefNum; }
    void SetParams(const FSRef& image) { i_imageFile = image; }
    // One track: its first sector on the medium and its length in sectors.
    // Unset, the stream reads the whole medium.
    void SetTrack(unsigned long startSector, unsigned long sectors);

    // Reading only; the size is the sectors times 612.
    int open(bool write, int* ioSize) override;
    // On a worker thread.
    int close(bool write) override;
    // Whole sectors only, at most what is left.
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    unsigned long cas_size() override;
    // The next sector read, relative to the start.
    virtual int fseek(int sector);

protected:
    ~CAS_CD() override;

private:
    FSRef i_imageFile;
    short i_vRefNum = 0;
    CDiscReader* i_readerP;
    // The speeds of the last reads; their mean is the rip speed.
    std::deque<float> i_speeds;
};
