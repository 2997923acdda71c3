/*
 * Builds SCSI command blocks for a CD drive, sends each through an ICdDevice, and reads the
 * replies with the Parse functions, which look only at the byte count the drive actually
 * delivered. Send resets the result, passes a transport errno through, turns a command that did
 * not finish GOOD into EIO, and clamps the transferred count to the buffer length, so every parser
 * can treat that count as an upper bound. All multi-byte fields are big-endian. ReadCapabilities
 * chains two MODE SENSE calls and a GET CONFIGURATION call; ReadCD skips Send so the caller judges
 * the drive's answer itself.
 */
#include "platform/disc/CdDrive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// p[0] is promoted to int before the shift, so the bytes 0x12, 0x34 give 0x1234.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Each byte is widened to uint32_t first so a high top byte cannot shift into the sign bit of an
// int.
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A command sent and answered GOOD; otherwise the errno the caller gives on.
int Send(ICdDevice& device, const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t length,
         CdTaskResult* result) {
    *result = CdTaskResult();
    // A nonzero return means the transport failed before the drive answered; that errno goes back
    // unchanged.
    if (const int err = device.Execute(cdb, cdbLength, data, length, kCdCommandTimeoutMs, result)) return err;
    // A nonzero SCSI status or an incomplete command becomes EIO, so no caller parses a reply that
    // came with a CHECK CONDITION.
    if (!result->complete || result->status != 0) return EIO;
    // A device that reports more than the buffer holds must not lead a parser past its end.
    result->transferred = std::min(result->transferred, length);
    return 0;
}

// Control and non-ASCII bytes become blanks, then leading and trailing blanks are dropped; an
// all-blank field gives an empty string. Example: the 8 bytes "ACME" plus four blanks give "ACME".
SuperString Trimmed(const uint8_t* p, size_t n) {
    std::string text(reinterpret_cast<const char*>(p), n);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return SuperString();
    return FromUTF8(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

} // namespace

int CdDrive::ReadFullToc(ICdDevice& device, std::vector<char>& buffer, unsigned long* size) {
    *size = 0;
    // Bytes the drive does not deliver then read as zero rather than as an earlier reply.
    std::fill(buffer.begin(), buffer.end(), 0);
    // The allocation length is a 16-bit field, so a larger buffer still asks for at most 65535
    // bytes.
    const size_t allocation = std::min<size_t>(buffer.size(), 0xFFFF);
    const uint8_t cdb[10] = {0x43, 0x00, 0x02, 0, 0, 0, 0x00, uint8_t(allocation >> 8), uint8_t(allocation), 0};
    CdTaskResult result;
    const int err = Send(device, cdb, sizeof cdb, reinterpret_cast<uint8_t*>(buffer.data()), allocation, &result);
    if (err) return err;
    size_t got = result.transferred;
    // The first two bytes count the bytes after themselves, so the TOC is that value plus 2: a
    // length field of 48 with 100 bytes transferred gives 50. Under 2 bytes the transferred count
    // stands.
    if (got >= 2) got = std::min<size_t>(got, size_t(Be16(reinterpret_cast<const uint8_t*>(buffer.data()))) + 2);
    *size = got;
    return 0;
}

bool CdDrive::ParseTrackInfo(const uint8_t* reply, size_t received, CdTrackInfo* info) {
    // The track's start (8) and size (24) are what a reader needs.
    if (received < 28) return false;
    *info = CdTrackInfo();
    info->dataLength = Be16(reply);
    // The drive's own length must also reach the track size: dataLength of at least 26.
    if (size_t(info->dataLength) + 2 < 28) return false;
    info->trackStart = Be32(reply + 8);
    info->nextWritable = Be32(reply + 12);
    info->freeBlocks = Be32(reply + 16);
    info->fixedPacketSize = Be32(reply + 20);
    info->trackSize = Be32(reply + 24);
    // lastRecorded stays 0 unless the four bytes at 28 arrived.
    if (received >= 32) info->lastRecorded = Be32(reply + 28);
    return true;
}

int CdDrive::ReadTrackInfo(ICdDevice& device, int track, CdTrackInfo* info) {
    uint8_t reply[kCdTrackInfoBytes] = {};
    // Address type 1: the address is a track number.
    const uint8_t cdb[10] = {0x52, 0x01, uint8_t(track >> 24), uint8_t(track >> 16), uint8_t(track >> 8),
                             uint8_t(track), 0, 0, uint8_t(sizeof reply), 0};
    CdTaskResult result;
    if (const int err = Send(device, cdb, sizeof cdb, reply, sizeof reply, &result)) return err;
    return ParseTrackInfo(reply, result.transferred, info) ? 0 : EIO;
}

// The 8-byte mode header ends with the block descriptor length, so the page starts at 8 plus that.
// The page code is the low six bits of its first byte. Example: with no descriptors the page is at
// 8, maxReadSpeed needs total of at least 18 and currentReadSpeed at least 24.
bool CdDrive::ParseCapabilitiesPage(const uint8_t* reply, size_t received, CdCapabilities* caps) {
    if (received < 8) return false;
    const size_t total = std::min<size_t>(received, size_t(Be16(reply)) + 2);
    const size_t page = 8 + Be16(reply + 6); // after the block descriptors, when a drive sends any
    if (page + 6 > total || (reply[page] & 0x3F) != 0x2A) return false;
    caps->readMedia = reply[page + 2];
    caps->subchannelBits = reply[page + 5];
    if (page + 10 <= total) caps->maxReadSpeed = Be16(reply + page + 8);
    if (page + 16 <= total) caps->currentReadSpeed = Be16(reply + page + 14);
    return true;
}

// The mastering fields are cleared first so a drive without the feature leaves them false and 0.
// The header's length counts the bytes after its own four and is capped at 0xFFFF. The profile at
// 6 is taken once 8 bytes arrived; the feature descriptor at 8 needs bytes up to 16. A missing
// feature still returns true.
bool CdDrive::ParseMasteringFeature(const uint8_t* reply, size_t received, CdCapabilities* caps) {
    caps->masteringPresent = false;
    caps->masteringFlags = 0;
    if (received < 8) return false;
    const size_t total = std::min<size_t>(received, size_t(std::min<uint32_t>(Be32(reply), 0xFFFF)) + 4);
    caps->currentProfile = Be16(reply + 6);
    if (total < 16 || Be16(reply + 8) != 0x002E) return true;
    caps->masteringPresent = true;
    caps->masteringFlags = reply[12];
    // A 24-bit big-endian length in bytes 13-15.
    caps->maxCueSheetLength = uint32_t(reply[13]) << 16 | uint32_t(reply[14]) << 8 | reply[15];
    return true;
}

int CdDrive::ReadCapabilities(ICdDevice& device, CdCapabilities* caps) {
    *caps = CdCapabilities();
    // The header first, then the page at the length the drive gives.
    uint8_t header[8] = {};
    // The first pass asks for only the 8-byte header, to learn the page's full length.
    uint8_t sense[10] = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, sizeof header, 0};
    CdTaskResult result;
    if (const int err = Send(device, sense, sizeof sense, header, sizeof header, &result)) return err;
    if (result.transferred < 2) return EIO;
    // Length field plus 2, capped because the allocation length is 16 bits.
    const size_t length = std::min<size_t>(size_t(Be16(header)) + 2, 0xFFFF);
    // Never below 8, so the second reply can hold at least the header.
    std::vector<uint8_t> page(std::max<size_t>(length, sizeof header));
    // The same command is reused with only its allocation length rewritten.
    sense[7] = uint8_t(page.size() >> 8);
    sense[8] = uint8_t(page.size());
    if (const int err = Send(device, sense, sizeof sense, page.data(), page.size(), &result))
        return err;
    if (!ParseCapabilitiesPage(page.data(), result.transferred, caps)) return EIO;

    uint8_t config[16] = {};
    // RT 2: the one feature named.
    const uint8_t get[10] = {0x46, 0x02, 0x00, 0x2E, 0, 0, 0, 0, sizeof config, 0};
    const int err = Send(device, get, sizeof get, config, sizeof config, &result);
    // The page's values stay in caps even when this call's error is returned; a short reply here
    // still gives 0.
    if (err == 0) ParseMasteringFeature(config, result.transferred, caps);
    return err;
}

// Vendor is bytes 8-15 and product bytes 16-31, so 32 bytes are needed; a null output is skipped.
bool CdDrive::ParseInquiry(const uint8_t* reply, size_t received, SuperString* vendor, SuperString* product) {
    if (received < 32) return false;
    if (vendor) *vendor = Trimmed(reply + 8, 8);
    if (product) *product = Trimmed(reply + 16, 16);
    return true;
}

int CdDrive::Inquiry(ICdDevice& device, SuperString* vendor, SuperString* product) {
    uint8_t reply[36] = {};
    const uint8_t cdb[6] = {0x12, 0, 0, 0, sizeof reply, 0};
    CdTaskResult result;
    if (const int err = Send(device, cdb, sizeof cdb, reply, sizeof reply, &result)) return err;
    return ParseInquiry(reply, result.transferred, vendor, product) ? 0 : EIO;
}

// Byte 1 carries sectorType, bytes 2-5 the LBA big-endian, bytes 6-8 a transfer length of one
// sector, byte 10 selects the subchannel (1 when asked, else none).
void CdDrive::MakeReadCD(uint32_t lba, uint8_t sectorType, bool subchannel, uint8_t cdb[12]) {
    const uint8_t block[12] = {kCdReadCD,
                               sectorType,
                               uint8_t(lba >> 24),
                               uint8_t(lba >> 16),
                               uint8_t(lba >> 8),
                               uint8_t(lba),
                               0,
                               0,
                               1,
                               0xF8,
                               uint8_t(subchannel ? 1 : 0),
                               0};
    std::memcpy(cdb, block, sizeof block);
}

// Returns only the transport's errno; the status, completeness and untrimmed transferred count are
// left in result for the caller.
int CdDrive::ReadCD(ICdDevice& device, uint32_t lba, uint8_t sectorType, bool subchannel, uint8_t* buffer,
                    size_t length, CdTaskResult* result) {
    uint8_t cdb[12];
    MakeReadCD(lba, sectorType, subchannel, cdb);
    *result = CdTaskResult();
    return device.Execute(cdb, sizeof cdb, buffer, length, kCdCommandTimeoutMs, result);
}
