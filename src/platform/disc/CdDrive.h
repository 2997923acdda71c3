#pragma once
// The commands the disc reader sends to a drive (READ TOC, READ TRACK
// INFORMATION, READ CD, MODE SENSE of the capabilities page, GET
// CONFIGURATION of the CD Mastering feature, INQUIRY) and the reading of
// their replies. A reply comes from the drive: every field is read only
// when the bytes the drive delivered hold it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/disc/ICdDevice.h"

// A drive's information on one track, in host order.
struct CdTrackInfo {
    uint16_t dataLength = 0;
    uint32_t trackStart = 0;
    uint32_t nextWritable = 0;
    uint32_t freeBlocks = 0;
    uint32_t fixedPacketSize = 0;
    uint32_t trackSize = 0;
    uint32_t lastRecorded = 0;
};

// What the CD/DVD capabilities page (0x2A) and the CD Mastering feature
// (0x002E) say.
struct CdCapabilities {
    // Byte 2 of the page: the media the drive reads.
    uint8_t readMedia = 0;
    // Byte 5 of the page: bit 2 R-W supported, bit 3 R-W de-interleaved and
    // corrected.
    uint8_t subchannelBits = 0;
    uint16_t maxReadSpeed = 0;
    uint16_t currentReadSpeed = 0;
    bool masteringPresent = false;
    // The feature's flags byte: bit 0 R-W.
    uint8_t masteringFlags = 0;
    uint32_t maxCueSheetLength = 0;
    uint16_t currentProfile = 0;
};

constexpr size_t kCdTrackInfoBytes = 36;
constexpr size_t kCdRawSectorBytes = 2448;
constexpr size_t kCdAudioSectorBytes = 2352;
constexpr uint8_t kCdReadCD = 0xBE;

class CdDrive {
public:
    // READ TOC format 2 (the full TOC) into buffer, which keeps its size;
    // *size is what the drive delivered, at most its length field and 2.
    // 0, the errno of the transport, or EIO for a failed command.
    static int ReadFullToc(ICdDevice& device, std::vector<char>& buffer, unsigned long* size);
    // READ TRACK INFORMATION by track number. EIO also for a reply too short
    // to hold the track's start and size.
    static int ReadTrackInfo(ICdDevice& device, int track, CdTrackInfo* info);
    // MODE SENSE(10) of page 0x2A, then GET CONFIGURATION of the CD
    // Mastering feature; a drive without the feature still answers 0.
    static int ReadCapabilities(ICdDevice& device, CdCapabilities* caps);
    // INQUIRY: vendor and product, blanks trimmed.
    static int Inquiry(ICdDevice& device, SuperString* vendor, SuperString* product);
    // READ CD of one sector: CD-DA (sectorType 0x04) or any (0), with the
    // raw P-W subchannel when asked. The result tells the drive's answer.
    static int ReadCD(ICdDevice& device, uint32_t lba, uint8_t sectorType, bool subchannel, uint8_t* buffer,
                      size_t length, CdTaskResult* result);
    // The command block READ CD sends.
    static void MakeReadCD(uint32_t lba, uint8_t sectorType, bool subchannel, uint8_t cdb[12]);

    // The replies on their own (the received bytes only); false when a
    // reply does not hold what is needed.
    static bool ParseTrackInfo(const uint8_t* reply, size_t received, CdTrackInfo* info);
    static bool ParseCapabilitiesPage(const uint8_t* reply, size_t received, CdCapabilities* caps);
    static bool ParseMasteringFeature(const uint8_t* reply, size_t received, CdCapabilities* caps);
    static bool ParseInquiry(const uint8_t* reply, size_t received, SuperString* vendor, SuperString* product);
};
