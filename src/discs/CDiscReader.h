#pragma once
// The disc reader: one view of an audio disc, whatever it really is: a CD in
// a drive, a BIN image with its CUE sheet beside it, a plain-text track list,
// or a playlist standing for a disc about to be burned. Whatever the source,
// the reader holds a full table of contents in the drive's own form (read
// from the drive or made up) and answers from it; it delivers raw sectors of
// 2,448 bytes (2,352 of audio, then the 96 subcode bytes).
//
// One thread opens, reads and closes a reader; readers of one drive take
// turns through StartRead.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "discs/FDB_Records.h"
#include "foundation/CDHMSF.h"
#include "foundation/SuperString.h"
#include "platform/disc/ICdDevice.h"
#include "platform/files/FSRef.h"
#include "threads/Alerts.h"
#include "threads/CPW_ProgData.h"

class CPlayList;
class CRawDiscReader;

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
constexpr uint32_t kCDR_BytesPerAudioSector = 2352;
// Sector areas of a read: user data, with the raw subchannel.
constexpr uint8_t kCDR_AreaUser = 16;
constexpr uint8_t kCDR_AreaUserAndSubchannel = 17;

// One descriptor of a full table of contents.
struct CDTOC_Descriptor {
    uint8_t session;
    uint8_t adrControl; // ADR in the high nibble, CONTROL in the low
    uint8_t tno;
    uint8_t point; // 1..99 a track, 0xA0 first track, 0xA1 last, 0xA2 lead-out
    uint8_t min, sec, frame;
    uint8_t zero;
    uint8_t pmin, psec, pframe;

    uint8_t adr() const { return adrControl >> 4; }
    uint8_t control() const { return adrControl & 0x0F; }
    // The address POINT describes, in sectors from the start of the pre-gap.
    uint32_t address() const { return uint32_t(pmin) * 4500 + uint32_t(psec) * 75 + pframe; }
};
static_assert(sizeof(CDTOC_Descriptor) == 11);

// The head of a full table of contents; the descriptors follow it.
struct CDTOC {
    uint8_t length[2]; // big-endian
    uint8_t firstSession;
    uint8_t lastSession;
};
const CDTOC_Descriptor* GetDescriptors(const CDTOC* toc);

// A request for sectors: where, which areas, how many bytes each.
struct dk_cd_read_t {
    uint64_t offset = 0; // sector number x bytes per sector
    uint8_t sectorArea = kCDR_AreaUserAndSubchannel;
    uint8_t sectorType = 1; // CD-DA audio
    uint32_t bufferLength = kCDR_BytesPerRawSector;
    unsigned char* buffer = nullptr;
};

// The text that refuses a multisession disc.
SuperString GetMultisessionErrorString();
// Shifts a list of positions (and the lead-out, when given) so that its first
// entry is 0:00:00.
void UnPad(std::vector<FDB_Toc>* list, FDB_Toc* leadOut);
// Some byte of the n slots of 2,448 bytes is not zero.
bool BufHasData(const unsigned char* buffer, short n);

// Tells the user, later on the main thread, that the drive cannot read CD+G.
class CMainThreadProc_NO_CDG : public CPostDialog {
public:
    void Show() override;
};

// The songs of a playlist disc, in burn order: each item's untrimmed length
// in sectors. The playlists install it; 1 for an item without a song.
using PlaylistDiscDurations = int (*)(CPlayList* list, std::vector<unsigned>* durations, size_t* itemCount,
                                      unsigned* totalDuration);
void SetPlaylistDiscDurations(PlaylistDiscDurations hook);

class CDiscReader {
public:
    CDiscReader();
    ~CDiscReader();
    CDiscReader(const CDiscReader&) = delete;
    CDiscReader& operator=(const CDiscReader&) = delete;

    // Opens the CD in the device ("sr0"; empty: the device of the volume)
    // and reads its table of contents, or with deviceOnly the device alone.
    int Open(short vRefNum, const SuperString& bsdName, bool deviceOnly);
    // A ".bin" or ".rbin" image through the ".cue" sheet beside it, or a
    // ".txt" track list; any other file stands for a drive's root, which
    // has no table of contents to read.
    int Open(const FSRef& file);
    // A playlist disc: its songs are the tracks.
    int Open(CPlayList* list);
    void Close(CDR_CloseType type = kCDR_Close_All);

    // A caller that only probes a disc sees no alerts of opening.
    void SetQuiet(bool quiet) { i_quietB = quiet; }
    bool IsOpen() const { return i_drive || i_fd >= 0 || i_plP || i_trackListB; }
    bool IsDriveDisc() const { return i_driveB; }

    int GetTOC();
    void CreateTOC(const std::vector<unsigned>& starts, const CDHMSF& length);
    void AdjustForBCD();
    // The number of audio tracks (counted once); sets the multisession flag.
    unsigned long size();
    // The number of descriptors the TOC holds: its length field's, never
    // more than its bytes hold.
    int toc_size() const;
    int GetTrackStartAndLength(unsigned long track, unsigned* start, unsigned* length);
    void GetLengthVec(std::vector<unsigned>* lengths);
    bool Get_FDB_TOC(std::vector<FDB_Toc>* starts, FDB_Toc* leadOut, bool unPad, bool fromDescriptors);
    // The kernel's own table of contents, in the form of the operating
    // system's list: absolute addresses, lead-out apart.
    void Get_PList_TOC(std::vector<FDB_Toc>* starts, FDB_Toc* leadOut);
    bool Are_Toc_And_PList_Equal();
    CDHMSF cd_duration() const { return i_discLength; }
    int GetAudioTrackCount() { return int(size()); }
    // Every track's position, then the lead-out's, as Get_FDB_TOC gives them.
    const std::vector<FDB_Toc>& GetToc();
    bool IsMultisession() { return size(), i_multisessionB; }
    void LogDescriptors();
    const std::vector<char>& GetTocBuffer() const { return i_tocBuffer; }

    // Waits while another reader reads the same drive, then marks it as
    // being read until Close. Nothing for images, lists and playlists.
    void StartRead();
    void StopRead();
    // The reading stream's progress: the sector range of the track read.
    void SetReadProgress(const CPW_ProgData& progress) { i_readProgress = progress; }
    // n sectors from the sector into n slots of 2,448 bytes. 0, or -1 after
    // the failure has been shown to the user.
    int ReadSector_Buf(unsigned long long sector, unsigned char* buffer, short n);
    // One sector into the reader's own buffer.
    int ReadSector(unsigned long long sector, unsigned char** out);
    int cd_read(dk_cd_read_t& request, short n);
    int GetCapabilities(bool* readsCDG, bool* writesCDG, SuperString* description);
    short GetVRefNum() const { return i_vRefNum; }
    // Plain reads of 2,352-byte sectors from the device's start, for Video
    // CD copying after a device-only open.
    long long VCD_seek(long long offset);
    long VCD_read_sector(void* buffer);

    // Sends the drive's reads through a raw reader with exclusive access.
    void UseRawReader();

    // The drive, for the raw reader that belongs to this reader.
    ICdDevice* GetDevice() const { return i_drive.get(); }
    const SuperString& GetBSDName() const { return i_bsdName; }

private:
    int OpenDevice(bool deviceOnly);
    int ReadTrackList(const FSRef& sheet);
    int TocFromPlaylist();
    int TocFromSheet();
    int TocFromDrive();
    const CDTOC_Descriptor* Descriptor(int i) const;
    const CDTOC_Descriptor* FindPoint(uint8_t point) const;
    bool IsAudioTrack(const CDTOC_Descriptor& d) const;
    int ReadOne(dk_cd_read_t& request);
    void ClearSource();

    bool i_quietB = false;
    bool i_cdgSeenB = false;
    std::unique_ptr<ICdDevice> i_drive;
    int i_fd = -1; // the BIN image
    std::vector<char> i_buffer;
    std::vector<char> i_tocBuffer;
    FSRef i_imageFile;
    bool i_imageFileB = false;
    CPlayList* i_plP = nullptr;
    bool i_binImageB = false;
    bool i_trackListB = false;
    // The source is a drive (also while a raw reader holds it).
    bool i_driveB = false;
    FSRef i_sheet;
    SuperString i_bsdName;
    uint8_t i_sectorArea = kCDR_AreaUserAndSubchannel;
    uint32_t i_bytesPerSector = kCDR_BytesPerRawSector;
    unsigned long i_trackCount = 0;
    CDHMSF i_discLength;
    bool i_probedB = false;
    int i_probeStatus = 0;
    unsigned i_discStart = 0; // sectors
    CPW_ProgData i_readProgress;
    CRawDiscReader* i_rawReaderP = nullptr;
    bool i_ignoreAllB = false;
    int32_t i_ignoreBefore = 40;
    int32_t i_ignoreAfter = 400;
    bool i_multisessionB = false;
    short i_vRefNum = 0;
    SuperString i_readMark; // the drive StartRead marked
    long long i_vcdOffset = 0;
    std::vector<FDB_Toc> i_positions;
};
