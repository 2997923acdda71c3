// A drive's replies from outside: any bytes as the answer to READ TOC, READ
// TRACK INFORMATION, MODE SENSE, GET CONFIGURATION, INQUIRY and the kernel's
// table of contents are read or refused with a status, never read out of
// bounds. The input is six pieces, each a big-endian 16-bit length and that
// many bytes, in that order; a missing piece is an empty reply.

#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "discs/CDiscReader.h"
#include "platform/disc/CdDrive.h"
#include "platform/disc/ICdDevice.h"

namespace {

enum Piece { kToc, kTrackInfo, kModeSense, kConfig, kInquiry, kKernel, kPieces };

std::vector<uint8_t> s_pieces[kPieces];

class FuzzDrive final : public ICdDevice {
public:
    int Execute(const uint8_t* cdb, size_t, uint8_t* data, size_t length, unsigned, CdTaskResult* result) override {
        *result = CdTaskResult();
        int piece;
        switch (cdb[0]) {
        case 0x43: piece = kToc; break;
        case 0x52: piece = kTrackInfo; break;
        case 0x5A: piece = kModeSense; break;
        case 0x46: piece = kConfig; break;
        case 0x12: piece = kInquiry; break;
        default:
            result->status = 2;
            return 0;
        }
        const std::vector<uint8_t>& reply = s_pieces[piece];
        const size_t n = std::min(reply.size(), length);
        if (n) std::memcpy(data, reply.data(), n);
        result->transferred = n;
        return 0;
    }
    int ReadKernelToc(std::vector<CdKernelTocEntry>* out) override {
        out->clear();
        const std::vector<uint8_t>& bytes = s_pieces[kKernel];
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            CdKernelTocEntry e;
            e.track = bytes[i];
            e.control = bytes[i + 1] & 0x0F;
            e.adr = 1;
            e.lba = int32_t(bytes[i + 2] << 8 | bytes[i + 3]);
            out->push_back(e);
        }
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    RegisterCdDevice(SuperString("fuzz-drive"), [](bool, std::unique_ptr<ICdDevice>* out) {
        *out = std::make_unique<FuzzDrive>();
        return 0;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (auto& piece : s_pieces) {
        piece.clear();
        if (at + 2 > size) continue;
        const size_t n = std::min<size_t>(size_t(data[at] << 8 | data[at + 1]), size - at - 2);
        piece.assign(data + at + 2, data + at + 2 + n);
        at += 2 + n;
    }
    // The parsers on their own, over the received bytes only.
    CdTrackInfo info;
    CdCapabilities caps;
    SuperString vendor, product;
    CdDrive::ParseTrackInfo(s_pieces[kTrackInfo].data(), s_pieces[kTrackInfo].size(), &info);
    CdDrive::ParseCapabilitiesPage(s_pieces[kModeSense].data(), s_pieces[kModeSense].size(), &caps);
    CdDrive::ParseMasteringFeature(s_pieces[kConfig].data(), s_pieces[kConfig].size(), &caps);
    CdDrive::ParseInquiry(s_pieces[kInquiry].data(), s_pieces[kInquiry].size(), &vendor, &product);

    // The reader over the drive: everything it answers stays inside the TOC.
    CDiscReader reader;
    reader.SetQuiet(true);
    if (reader.Open(0, SuperString("fuzz-drive"), false) != 0) return 0;
    const unsigned long tracks = std::min<unsigned long>(reader.size(), 99);
    for (unsigned long t = 1; t <= tracks; ++t) {
        unsigned start = 0, length = 0;
        reader.GetTrackStartAndLength(t, &start, &length);
    }
    std::vector<unsigned> lengths;
    reader.GetLengthVec(&lengths);
    std::vector<FDB_Toc> starts;
    FDB_Toc leadOut;
    reader.Get_FDB_TOC(&starts, &leadOut, true, false);
    reader.Get_FDB_TOC(&starts, &leadOut, false, true);
    reader.Are_Toc_And_PList_Equal();
    bool reads = false, writes = false;
    SuperString description;
    reader.GetCapabilities(&reads, &writes, &description);
    return 0;
}
