/*
 * Simulates a CD drive in-process: Register puts an opener under a name, and each open yields a
 * Handle that forwards command blocks to Answer and kernel-TOC reads to the stored entries. Disc
 * data, failure lists, canned replies, capability bytes, the command log and open counts all sit
 * behind one mutex, so tests may change the drive while a reader thread uses it. Answer applies
 * failing opcodes first, then raw replies, then the built reply for that opcode. Handles keep the
 * drive alive through a shared_ptr, while the registration holds only a weak_ptr.
 */
#pragma once
// A drive in the test process, answering under a name in place of a device
// node: it serves a disc's sectors from bytes (2,448 a sector: audio, then
// subcode; beyond them, zero sectors), its full TOC (plain numbers or BCD),
// the kernel's TOC, track information, the capabilities page, the CD
// Mastering feature and INQUIRY; it fails the sectors a test names with a
// CHECK CONDITION and its sense data, and records every command block.
//
//   auto drive = std::make_shared<FakeCdDrive>();
//   drive->SetTracks({0, 1000, 2500}, 4000);
//   drive->Register("fake-sr0");      // CDiscReader::Open(0, "fake-sr0")
//   ...
//   drive->Unregister();

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/disc/CdDrive.h"
#include "platform/disc/ICdDevice.h"

// Every data member except i_name is read and written under i_mutex.
class FakeCdDrive : public std::enable_shared_from_this<FakeCdDrive> {
public:
    // 2,352 bytes of CD audio plus 96 bytes of subcode per sector.
    static constexpr size_t kSector = 2448;

    // The disc: each track's first sector (LBA) and the lead-out; the full
    // TOC (drive form), the kernel's TOC and every track's information follow
    // from them. bcd writes the full TOC's numbers in BCD.
    void SetTracks(const std::vector<uint32_t>& starts, uint32_t leadOut, bool bcd = false) {
        // Rebuilds the full TOC, the kernel TOC and the track information together. Track numbers
        // are 1-based. For starts {0, 1000, 2500} and lead-out 4000, the track sizes are 1000,
        // 1500 and 1500.
        std::lock_guard<std::mutex> lock(i_mutex);
        i_toc = MakeFullToc(starts, leadOut, bcd);
        // Clearing first means information from an earlier SetTracks or SetTrackInfo does not
        // survive.
        i_kernelToc.clear();
        i_trackInfo.clear();
        for (size_t i = 0; i < starts.size(); ++i) {
            CdKernelTocEntry e;
            e.track = uint8_t(i + 1);
            e.adr = 1;
            e.lba = int32_t(starts[i]);
            i_kernelToc.push_back(e);
            CdTrackInfo info;
            info.trackStart = starts[i];
            info.trackSize = (i + 1 < starts.size() ? starts[i + 1] : leadOut) - starts[i];
            i_trackInfo[int(i + 1)] = info;
        }
        // The lead-out entry goes last and carries kCdKernelLeadOut as its track number.
        CdKernelTocEntry out;
        out.track = kCdKernelLeadOut;
        out.adr = 1;
        out.lba = int32_t(leadOut);
        i_kernelToc.push_back(out);
    }

    // The full TOC of a drive: A0, A1, A2, then the tracks, session 1, ADR 1.
    static std::vector<uint8_t> MakeFullToc(const std::vector<uint32_t>& starts, uint32_t leadOut, bool bcd) {
        // In BCD each decimal digit takes a nibble: 34 becomes 0x34.
        auto num = [bcd](unsigned v) { return uint8_t(bcd ? (v / 10) << 4 | v % 10 : v); };
        // A 4-byte header plus an 11-byte descriptor for each of A0, A1, A2 and every track. Three
        // tracks give 70 bytes, and the length field, which excludes its own 2 bytes, is 68.
        std::vector<uint8_t> toc(4 + 11 * (starts.size() + 3), 0);
        const size_t length = toc.size() - 2;
        toc[0] = uint8_t(length >> 8);
        toc[1] = uint8_t(length);
        toc[2] = 1;
        toc[3] = 1;
        // Each descriptor gets session 1, ADR 1 in the high nibble of byte 1 with control 0, the
        // point in byte 3, and the MSF in bytes 8 to 10. All other bytes stay zero.
        auto put = [&](size_t i, uint8_t point, unsigned pmin, unsigned psec, unsigned pframe) {
            uint8_t* d = &toc[4 + 11 * i];
            d[0] = 1;
            d[1] = 0x10;
            d[3] = point;
            d[8] = num(pmin);
            d[9] = num(psec);
            d[10] = num(pframe);
        };
        // Adds the 150-frame offset, at 75 frames a second and 4,500 a minute. LBA 4000 becomes
        // 4150, which is 00:55:25.
        auto msf = [](uint32_t lba, unsigned* m, unsigned* s, unsigned* f) {
            const uint32_t a = lba + 150;
            *m = a / 4500;
            *s = a % 4500 / 75;
            *f = a % 75;
        };
        // A0 holds the first track number, A1 the last, and A2 the lead-out time.
        put(0, 0xA0, 1, 0, 0);
        put(1, 0xA1, unsigned(starts.size()), 0, 0);
        unsigned m, s, f;
        msf(leadOut, &m, &s, &f);
        put(2, 0xA2, m, s, f);
        for (size_t i = 0; i < starts.size(); ++i) {
            msf(starts[i], &m, &s, &f);
            // The point is the track number, BCD-coded when bcd is set; track 10 becomes 0x10.
            put(3 + i, num(unsigned(i + 1)), m, s, f);
        }
        return toc;
    }

    // Replaces only the full TOC, leaving the kernel TOC and track information from SetTracks, so
    // a test can make them disagree.
    void SetFullToc(std::vector<uint8_t> toc) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_toc = std::move(toc);
    }
    void SetKernelToc(std::vector<CdKernelTocEntry> toc) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_kernelToc = std::move(toc);
    }
    void SetTrackInfo(int track, const CdTrackInfo& info) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_trackInfo[track] = info;
    }
    // After removal, READ TRACK INFORMATION for that track ends in CHECK CONDITION.
    void RemoveTrackInfo(int track) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_trackInfo.erase(track);
    }
    // Sector n starts at byte n × kSector. A short final sector and everything past the end read
    // as zeros.
    void SetSectors(std::string bytes) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_sectors = std::move(bytes);
    }
    // A READ CD of the sector ends in CHECK CONDITION with this sense
    // (default: Medium Error, unrecovered read error).
    void FailSector(uint32_t lba, uint8_t key = 0x3, uint8_t asc = 0x11, uint8_t ascq = 0x00) {
        // Keyed by LBA; calling again for the same sector replaces its sense.
        std::lock_guard<std::mutex> lock(i_mutex);
        i_failing[lba] = {key, asc, ascq};
    }
    // Byte 2 (media read) and byte 5 (subchannel bits) of the capabilities
    // page; whether the CD Mastering feature is there and its flags.
    void SetCapabilities(uint8_t readMedia, uint8_t subchannelBits, bool mastering, uint8_t masteringFlags) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_readMedia = readMedia;
        i_subchannelBits = subchannelBits;
        i_mastering = mastering;
        i_masteringFlags = masteringFlags;
    }
    void SetIdentity(const std::string& vendor, const std::string& product) {
        // INQUIRY copies at most 8 vendor bytes and 16 product bytes, padding with spaces.
        std::lock_guard<std::mutex> lock(i_mutex);
        i_vendor = vendor;
        i_product = product;
    }
    // The reply to every command of this operation code, as given (the
    // drive's own answer is not made): short or lying replies.
    void SetRawReply(uint8_t opcode, std::vector<uint8_t> reply) {
        // Checked after FailCommand and before any built reply, and truncated to the caller's
        // buffer.
        std::lock_guard<std::mutex> lock(i_mutex);
        i_rawReplies[opcode] = std::move(reply);
    }
    // Every command of this operation code ends in CHECK CONDITION.
    void FailCommand(uint8_t opcode) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_failingCommands.insert(opcode);
    }

    // Returns a copy taken under the lock, so a test can inspect it while commands keep arriving.
    std::vector<std::vector<uint8_t>> Commands() const {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_commands;
    }
    // The command blocks of one operation code.
    std::vector<std::vector<uint8_t>> Commands(uint8_t opcode) const {
        // Filters a copy and skips empty command blocks.
        std::vector<std::vector<uint8_t>> out;
        for (auto& c : Commands())
            if (!c.empty() && c[0] == opcode) out.push_back(c);
        return out;
    }
    void ClearCommands() {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_commands.clear();
    }
    int OpenCount() const {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_opens;
    }
    // Counts every exclusive open ever made; closing a handle does not lower it.
    int ExclusiveOpens() const {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_exclusiveOpensTotal;
    }

    // The drive must already be owned by a shared_ptr. Otherwise weak_from_this is empty and every
    // open returns ENOENT.
    void Register(const std::string& name) {
        i_name = name;
        std::weak_ptr<FakeCdDrive> weak = weak_from_this();
        RegisterCdDevice(FromUTF8(name), [weak](bool exclusive, std::unique_ptr<ICdDevice>* out) {
            auto drive = weak.lock();
            // Once the drive is destroyed, opens under its name return ENOENT.
            if (!drive) return ENOENT;
            return drive->OpenHandle(exclusive, out);
        });
    }
    // Does nothing if no name is registered, and clears the name so a repeat call is harmless.
    void Unregister() {
        if (!i_name.empty()) RegisterCdDevice(FromUTF8(i_name), nullptr);
        i_name.clear();
    }

private:
    // One open of the drive. Destroying it closes it, which releases an exclusive hold.
    class Handle final : public ICdDevice {
    public:
        Handle(std::shared_ptr<FakeCdDrive> drive, bool exclusive) : i_drive(std::move(drive)), i_exclusive(exclusive) {}
        ~Handle() override { i_drive->CloseHandle(i_exclusive); }
        int Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t length, unsigned timeoutMs,
                    CdTaskResult* result) override {
            return i_drive->Answer(cdb, cdbLength, data, length, timeoutMs, result);
        }
        int ReadKernelToc(std::vector<CdKernelTocEntry>* out) override {
            std::lock_guard<std::mutex> lock(i_drive->i_mutex);
            *out = i_drive->i_kernelToc;
            // Reports EIO when the list is empty, for example before SetTracks or after
            // SetKernelToc with no entries.
            return out->empty() ? EIO : 0;
        }

    private:
        std::shared_ptr<FakeCdDrive> i_drive;
        bool i_exclusive;
    };

    struct Sense {
        uint8_t key, asc, ascq;
    };

    // Any open fails while an exclusive handle is held, and an exclusive open fails while any
    // handle is open. Two shared opens are allowed.
    int OpenHandle(bool exclusive, std::unique_ptr<ICdDevice>* out) {
        std::lock_guard<std::mutex> lock(i_mutex);
        if (i_exclusiveHeld || (exclusive && i_opens > 0)) return EBUSY;
        ++i_opens;
        if (exclusive) {
            i_exclusiveHeld = true;
            ++i_exclusiveOpensTotal;
        }
        *out = std::make_unique<Handle>(shared_from_this(), exclusive);
        return 0;
    }
    void CloseHandle(bool exclusive) {
        std::lock_guard<std::mutex> lock(i_mutex);
        --i_opens;
        if (exclusive) i_exclusiveHeld = false;
    }

    // SCSI fields are big-endian, so the high byte comes first.
    static void Put16(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
    static void Put32(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }

    // Status 2 is CHECK CONDITION. The sense is in fixed format 0x70, with the key in byte 2,
    // additional length 10 for 18 bytes in all, and ASC and ASCQ in bytes 12 and 13. Nothing is
    // counted as transferred.
    static void Check(CdTaskResult* result, Sense s) {
        result->status = 2;
        result->sense[0] = 0x70;
        result->sense[2] = s.key;
        result->sense[7] = 10;
        result->sense[12] = s.asc;
        result->sense[13] = s.ascq;
        result->senseLength = 18;
        result->transferred = 0;
    }

    static void Deliver(const std::vector<uint8_t>& reply, uint8_t* data, size_t length, CdTaskResult* result) {
        // A 36-byte reply into an 8-byte buffer transfers 8 bytes.
        const size_t n = std::min(reply.size(), length);
        if (n) std::memcpy(data, reply.data(), n);
        result->transferred = n;
    }

    // Returns 0 on every path; errors are reported only through result. Each call resets result
    // and logs the command block and timeout before deciding anything.
    int Answer(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t length, unsigned timeoutMs,
               CdTaskResult* result) {
        std::lock_guard<std::mutex> lock(i_mutex);
        *result = CdTaskResult();
        i_commands.emplace_back(cdb, cdb + cdbLength);
        i_lastTimeout = timeoutMs;
        // An empty command block is treated as opcode 0, which falls to the default case unless a
        // test fails or scripts opcode 0.
        const uint8_t op = cdbLength ? cdb[0] : 0;
        const Sense illegal{0x5, 0x24, 0x00};
        if (i_failingCommands.count(op)) {
            Check(result, illegal);
            return 0;
        }
        if (auto it = i_rawReplies.find(op); it != i_rawReplies.end()) {
            Deliver(it->second, data, length, result);
            return 0;
        }
        switch (op) {
        case 0x43: // READ TOC
            // Only a 10-byte command asking for format 2 (the full TOC) is served, and only once a
            // TOC exists.
            if (i_toc.empty() || cdbLength < 10 || (cdb[2] & 0x0F) != 2) {
                Check(result, illegal);
                return 0;
            }
            Deliver(i_toc, data, length, result);
            return 0;
        case 0x52: { // READ TRACK INFORMATION
            // The track number comes from bytes 2 to 5. The address type in the low two bits of
            // byte 1 must be 1.
            const int track = int(uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5]);
            auto it = i_trackInfo.find(track);
            if ((cdb[1] & 0x03) != 1 || it == i_trackInfo.end()) {
                Check(result, illegal);
                return 0;
            }
            // The reply carries the length field, the track number in byte 2, session 1 in byte 3,
            // the start at byte 8 and the size at byte 24.
            std::vector<uint8_t> reply(kCdTrackInfoBytes, 0);
            Put16(&reply[0], kCdTrackInfoBytes - 2);
            reply[2] = uint8_t(track);
            reply[3] = 1;
            Put32(&reply[8], it->second.trackStart);
            Put32(&reply[24], it->second.trackSize);
            Deliver(reply, data, length, result);
            return 0;
        }
        case 0x5A: { // MODE SENSE(10), the capabilities page
            // The page code sits in the low six bits of byte 2; any page other than 0x2A is
            // rejected.
            if ((cdb[2] & 0x3F) != 0x2A) {
                Check(result, illegal);
                return 0;
            }
            // An 8-byte mode header plus the page; the page length of 26 counts the bytes after
            // the page's own 2-byte header.
            std::vector<uint8_t> reply(8 + 28, 0);
            Put16(&reply[0], uint32_t(reply.size() - 2));
            reply[8] = 0x2A;
            reply[9] = 26;
            reply[10] = i_readMedia;
            reply[13] = i_subchannelBits;
            Put16(&reply[16], 7056);
            Put16(&reply[22], 1764);
            Deliver(reply, data, length, result);
            return 0;
        }
        case 0x46: { // GET CONFIGURATION
            // The data length counts the bytes after its own 4: 4 without the feature, 12 with it.
            // The descriptor is added only when mastering is on and feature 0x002E is the one
            // requested.
            std::vector<uint8_t> reply(8, 0);
            reply[7] = 0x08; // current profile: CD-ROM
            const uint16_t feature = uint16_t(cdb[2] << 8 | cdb[3]);
            if (i_mastering && feature == 0x002E) {
                const uint8_t descriptor[8] = {0x00, 0x2E, 0x09, 4, i_masteringFlags, 0x00, 0x10, 0x00};
                reply.insert(reply.end(), descriptor, descriptor + 8);
            }
            Put32(&reply[0], uint32_t(reply.size() - 4));
            Deliver(reply, data, length, result);
            return 0;
        }
        case 0x12: { // INQUIRY
            // Space-filled, so short vendor and product names come out padded. The additional
            // length of 31 is the 36 bytes minus the first 5.
            std::vector<uint8_t> reply(36, ' ');
            reply[0] = 0x05;
            reply[1] = 0x80;
            reply[2] = 0x05;
            reply[3] = 0x32;
            reply[4] = 31;
            std::copy_n(i_vendor.begin(), std::min<size_t>(i_vendor.size(), 8), reply.begin() + 8);
            std::copy_n(i_product.begin(), std::min<size_t>(i_product.size(), 16), reply.begin() + 16);
            Deliver(reply, data, length, result);
            return 0;
        }
        case kCdReadCD: {
            const uint32_t lba = uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
            const uint32_t count = uint32_t(cdb[6]) << 16 | uint32_t(cdb[7]) << 8 | cdb[8];
            // A 1 in byte 10 requests subcode, giving kSector bytes a sector; otherwise each
            // sector gets kCdAudioSectorBytes, the audio part of each stored slot.
            const size_t each = cdb[10] == 1 ? kSector : kCdAudioSectorBytes;
            // The whole request must fit the caller's buffer, or it is rejected before any sector
            // is written.
            if (count * each > length) {
                Check(result, illegal);
                return 0;
            }
            for (uint32_t k = 0; k < count; ++k) {
                // Sectors before the first failing one are already copied into data, but
                // transferred stays 0.
                if (auto it = i_failing.find(lba + k); it != i_failing.end()) {
                    Check(result, it->second);
                    return 0;
                }
                uint8_t* out = data + k * each;
                std::memset(out, 0, each);
                const size_t at = size_t(lba + k) * kSector;
                if (at < i_sectors.size())
                    std::memcpy(out, i_sectors.data() + at, std::min(each, i_sectors.size() - at));
            }
            result->transferred = count * each;
            return 0;
        }
        default:
            // Unknown opcodes get the same sense key but ASC 0x20.
            Check(result, Sense{0x5, 0x20, 0x00});
            return 0;
        }
    }

    // mutable so that the const readers can lock it.
    mutable std::mutex i_mutex;
    std::string i_name;
    std::vector<uint8_t> i_toc;
    std::vector<CdKernelTocEntry> i_kernelToc;
    std::map<int, CdTrackInfo> i_trackInfo;
    std::string i_sectors;
    std::map<uint32_t, Sense> i_failing;
    std::map<uint8_t, std::vector<uint8_t>> i_rawReplies;
    std::set<uint8_t> i_failingCommands;
    uint8_t i_readMedia = 0x3B;
    uint8_t i_subchannelBits = 0x04;
    bool i_mastering = true;
    uint8_t i_masteringFlags = 0x01;
    std::string i_vendor = "SONVI";
    std::string i_product = "Test Drive";
    // Grows with every command until ClearCommands.
    std::vector<std::vector<uint8_t>> i_commands;
    // Only the timeout of the most recent command is kept.
    unsigned i_lastTimeout = 0;
    int i_opens = 0;
    // Tracks whether an exclusive handle is open; i_opens counts every open handle, exclusive or
    // shared.
    bool i_exclusiveHeld = false;
    int i_exclusiveOpensTotal = 0;

public:
    unsigned LastTimeout() const {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_lastTimeout;
    }
};
