#pragma once
// The base of every stream ("spool") of audio or graphics records: its kind,
// its reference count, its write side's open state and its length. Records
// are 4 bytes (one stereo frame).

#include <atomic>
#include <cstdint>

#include "threads/CMutex.h"

enum CAS_Type : int32_t {
    CAS_Spooler_NONE = 0,
    CAS_Spooler_CD = 1, // a CAS_File of this kind holds BIN sectors
    CAS_Spooler_DEQUE = 2,
    CAS_Spooler_RING = 3,
    CAS_Spooler_NULL = 4,
    CAS_Spooler_BIN_MUXER = 5,
    CAS_Spooler_FILE_OTHER = 6,
    CAS_Spooler_FILE_AUDIO = 7,
    CAS_Spooler_FILE_VIDEO = 8, // the graphics cache: subcode records
    CAS_Spooler_FILE_CDG = 9,
    CAS_Spooler_QT_VIDEO = 10,
    CAS_Spooler_QT_AUDIO = 11,
    CAS_Spooler_MULTI = 12,
    CAS_Spooler_MP3 = 13,
    CAS_Spooler_ZIP = 14,
    CAS_Spooler_URL = 15,
};

// A CD sector is 588 audio records and 24 subcode records (four CD+G packets).
constexpr uint32_t kSamplesPerCDSector_Audio = 588;
constexpr uint32_t kSamplesPerCDSector_SubChan = 24;
constexpr uint32_t kSamplesPerCDSector = kSamplesPerCDSector_Audio + kSamplesPerCDSector_SubChan;
constexpr uint32_t kSampleSize = 4;

class CSpooler {
public:
    explicit CSpooler(CAS_Type type);
    CSpooler(const CSpooler&) = delete;
    CSpooler& operator=(const CSpooler&) = delete;

    // Born with one reference, the creator's; the last Release deletes.
    void Retain();
    bool Release();

    CAS_Type GetType() const { return i_casType; }

    // Each side's open takes a reference and its close drops it; the write
    // side's close marks the end of writing.
    virtual int open(bool write, int* ioSize);
    virtual int close(bool write);

    // The stream's length in records; the base has none.
    virtual int GetFileSize(unsigned int* records);

    // On a worker thread only: whether a writer has the stream open, and a
    // wait (polling every quarter second) until it has closed it.
    bool IsWriting();
    void WaitForWritingComplete();

protected:
    virtual ~CSpooler();

    const CAS_Type i_casType;

private:
    std::atomic<long> i_refCount{1};
    CMutex i_openMutex;
    bool i_writingB = false;
};
