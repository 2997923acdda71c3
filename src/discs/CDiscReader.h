#pragma once
// The disc reader: opens a CD drive, or a BIN image with the CUE sheet
// beside it, reads the disc's table of contents and delivers raw sectors of
// 2,448 bytes (2,352 of audio, then the 96 subcode bytes).
//
// One thread opens, reads and closes a reader.

#include <cstdint>
#include <memory>
#include <vector>

#include "discs/FDB_Records.h"
#include "foundation/CDHMSF.h"
#include "foundation/SuperString.h"
#include "platform/disc/ICdDevice.h"
#include "platform/files/FSRef.h"
#include "threads/CPW_ProgData.h"

// Start-up: the volume layer reads audio CDs' tables of contents through
// this reader.
void InstallDiscTocReader();

// What Close gives up: everything (the drive's read mark included), or only
// the device or image file.
enum CDR_CloseType : int {
    kCDR_Close_All = 0,
    kCDR_Close_Device = 1,
};

// Bytes of one raw sector as the reader delivers it.
constexpr uint32_t kCDR_BytesPerRawSector = 2448;

// The text that refuses a multisession disc.
SuperString GetMultisessionErrorString();

class CDiscReader {
public:
    CDiscReader() = default;
    ~CDiscReader();
    CDiscReader(const CDiscReader&) = delete;
    CDiscReader& operator=(const CDiscReader&) = delete;

    // Opens the CD in the device ("sr0" or "/dev/sr0"; empty: the device of
    // the volume) and reads its table of contents; 0 when both succeeded.
    int Open(short vRefNum, const SuperString& bsdName, bool = false);
    // Opens a ".bin" or ".rbin" image through the ".cue" sheet beside it
    // (its name may differ in case); -43 without a sheet or for any other
    // file, the sheet's status when it is refused.
    int Open(const FSRef& image);
    void Close(CDR_CloseType type = kCDR_Close_All);

    bool IsOpen() const { return i_fd >= 0 || i_drive; }
    // The start of each track, then the lead-out (a drive's only).
    const std::vector<FDB_Toc>& GetToc() const { return i_toc; }
    int GetAudioTrackCount() const { return i_audioTracks; }
    // The length in sectors of every audio track, from the table of
    // contents; -43 while none was read.
    int GetLengthVec(std::vector<uint32_t>& out) const;
    // The length of the disc from the start of track 1.
    CDHMSF cd_duration() const { return i_discLength; }
    // A session after the first was found on the disc.
    bool IsMultisession() const { return i_multisessionB; }

    // Waits while another reader reads the same drive, then marks it as
    // being read until Close. Nothing for an image.
    void StartRead();
    // The reading stream's progress: the sector range being read.
    void SetReadProgress(const CPW_ProgData& progress) { i_readProgress = progress; }
    // n sectors from the absolute sector into n slots of 2,448 bytes. 0, or
    // -1 after the failure has been shown to the user.
    int ReadSector_Buf(unsigned long long sector, unsigned char* buffer, short n);

private:
    void StopRead();
    int ReadImage(unsigned long long sector, unsigned char* buffer, short n);
    int ReadDrive(unsigned long long sector, unsigned char* buffer, short n);

    int i_fd = -1;
    std::unique_ptr<ICdDevice> i_drive;
    short i_vRefNum = 0;
    int i_audioTracks = 0;
    std::vector<FDB_Toc> i_toc;
    bool i_binImageB = false;
    bool i_multisessionB = false;
    bool i_readingB = false;
    CDHMSF i_discLength;
    CPW_ProgData i_readProgress;
};
