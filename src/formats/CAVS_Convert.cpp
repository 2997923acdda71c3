/*
 * Converts CAVS, MCG and NCG graphics data into a stream of CDG subcode packets. Each walk reads
 * 16-byte records, turns each into one packet (or sixteen), and places it by the sector its time
 * names. Each conversion walks twice: first with no output, only to count packets, then into a
 * zero-filled buffer of that size, so sectors no record reaches stay zero packets. NCG data is
 * either format behind a 32-byte header, its format told by a signature near the end.
 */
#include "formats/CAVS_Convert.h"

#include <algorithm>
#include <cstring>

#include "display/CDG_SubCode.h"
#include "files/CFileRef.h"

namespace {

constexpr ptrdiff_t kRecordSize = 16;
constexpr ptrdiff_t kMCG_HeaderSize = 16;
constexpr size_t kNCG_HeaderSize = 32;
constexpr size_t kTrailerSize = 20;
// The signature lies 13 bytes before the end of the file.
constexpr size_t kSignatureFromEnd = 13;
constexpr uint16_t kEndTime = 0xFFFF;
constexpr uint8_t kMCG_MemoryPreset = 0x7F;

// One record as both formats carry it.
struct Record {
    uint16_t time = 0;
    uint8_t kind = 0;
    uint8_t payload[12] = {};
};

// The bytes of the data, with those past either end answering nothing.
struct Bytes {
    const uint8_t* data;
    ptrdiff_t size;

    bool Has(ptrdiff_t at) const { return at >= 0 && at < size; }
    int At(ptrdiff_t at) const { return Has(at) ? data[at] : -1; }
};

// The sixteen (or twelve) 6-bit groups of a big-endian bit string.
void SixBitGroups(const uint8_t* bits, int groups, uint8_t* out) {
    for (int g = 0; g < groups; ++g) {
        const int first = 6 * g;
        // The bytes read are bounded by (groups*6+7)/8: 12 bytes for 16 groups, 9 for 12, so the
        // last group never reads past its string. Example: g=1 starts at bit 6, takes bytes 0 and
        // 1, shifts right by 4 and keeps 6 bits.
        const unsigned pair =
            unsigned(bits[first / 8]) << 8 | (first / 8 + 1 < (groups * 6 + 7) / 8 ? bits[first / 8 + 1] : 0);
        out[g] = uint8_t((pair >> (10 - first % 8)) & 63);
    }
}

// The packet for one record of a kind already mapped to its CAVS number.
CDG_SubCode Packet(int kind, const uint8_t* p) {
    CDG_SubCode packet;
    packet.command = kCDG_Command;
    switch (kind) {
    case 0:
        packet.instruction = kCDG_MemoryPreset;
        packet.data[0] = p[0] & 15;
        packet.data[1] = p[0] >> 4;
        break;
    case 1:
        packet.instruction = kCDG_BorderPreset;
        packet.data[0] = p[0] & 15;
        break;
    case 2:
    case 3:
        packet.instruction = kind == 2 ? kCDG_LoadClutLow : kCDG_LoadClutHigh;
        // The twelve payload bytes hold exactly the 96 bits of 16 groups.
        SixBitGroups(p, 16, packet.data);
        break;
    case 4:
    case 5:
        packet.instruction = kind == 4 ? kCDG_TileBlock : kCDG_TileBlockXOR;
        packet.data[0] = p[0] & 15;
        packet.data[1] = p[0] >> 4;
        packet.data[2] = p[1] & 31;
        packet.data[3] = p[2] & 63;
        SixBitGroups(p + 3, 12, packet.data + 4);
        break;
    case 6:
    case 7:
        packet.instruction = kind == 6 ? kCDG_ScrollPreset : kCDG_ScrollCopy;
        std::memcpy(packet.data, p, 4);
        break;
    default:
        break; // instruction 0: ignored by the player
    }
    return packet;
}

// Where the walk writes: packet q = 4s + k, s the sector. A null out only
// counts.
class Writer {
public:
    explicit Writer(uint8_t* out) : i_out(out) {}

    // A record due in sector t starts there unless the walk is past it.
    void Due(uint32_t t) {
        // A record due no later than the current sector follows straight after the packets already
        // written. Example: two records at time 3 give packets 12 and 13, not both 12.
        if (t <= i_sector) return;
        i_packet = 4 * t;
        i_sector = t;
        i_inSector = 0;
    }
    void Put(const CDG_SubCode& packet) {
        // The counting pass ends on the largest index plus one, which sizes the buffer, so the
        // second pass writes within it.
        if (i_out) std::memcpy(i_out + size_t(i_packet) * sizeof(CDG_SubCode), &packet, sizeof packet);
        ++i_packet;
        if (++i_inSector == kCDG_PacketsPerSector) {
            i_inSector = 0;
            ++i_sector;
        }
    }
    uint32_t Packets() const { return i_packet; }

private:
    uint8_t* i_out;
    uint32_t i_sector = 0;
    uint32_t i_inSector = 0;
    uint32_t i_packet = 0;
};

void PutRecord(Writer& writer, const Record& r, int kind, bool fill) {
    writer.Due(r.time);
    if (!fill) {
        writer.Put(Packet(kind, r.payload));
        return;
    }
    // A memory preset marked for filling becomes the sixteen presets a disc
    // carries, repeats 0 to 15.
    for (uint8_t repeat = 0; repeat < 16; ++repeat) {
        CDG_SubCode packet = Packet(0, r.payload);
        packet.data[1] = repeat;
        writer.Put(packet);
    }
}

// CAVS: records from offset 0, a record at o read only while o < size - 16.
uint32_t WalkCAVS(const Bytes in, uint8_t* out) {
    Writer writer(out);
    // The comparison is strict: with 48 bytes the records at 0 and 16 are read, and the one at 32
    // is not.
    for (ptrdiff_t o = 0; o < in.size - kRecordSize; o += kRecordSize) {
        const uint8_t* rec = in.data + o;
        Record r;
        r.time = uint16_t(rec[0] | rec[1] << 8);
        // The end record has time 0xFFFF followed by 0, 'C', 'A' where the payload starts.
        if (r.time == kEndTime && rec[3] == 0 && rec[4] == 'C' && rec[5] == 'A') break;
        r.kind = rec[2];
        std::memcpy(r.payload, rec + 3, 12);
        // The follower's bytes past the end of the data count as neither 1
        // nor 0x7F.
        const bool fill = r.kind == 0 && rec[5] == kMCG_MemoryPreset && in.At(o + kRecordSize + 2) != 1 &&
                          in.At(o + kRecordSize + 5) != kMCG_MemoryPreset;
        PutRecord(writer, r, r.kind, fill);
    }
    return writer.Packets();
}

// MCG: a 16-byte header, then whole records.
uint32_t WalkMCG(const Bytes in, uint8_t* out) {
    Writer writer(out);
    // Unlike CAVS, a record that ends exactly at the end of the data is read.
    for (ptrdiff_t o = kMCG_HeaderSize; o + kRecordSize <= in.size; o += kRecordSize) {
        const uint8_t* rec = in.data + o;
        Record r;
        // Here the time is at the record's end (bytes 14 and 15, low byte first), and the payload
        // is taken from the front with each of the first two byte pairs swapped.
        r.time = uint16_t(rec[14] | rec[15] << 8);
        if (r.time == kEndTime && rec[0] == 0 && rec[1] == 'C' && rec[2] == 'A') break;
        r.kind = rec[4];
        r.payload[0] = rec[1];
        r.payload[1] = rec[0];
        r.payload[2] = rec[3];
        r.payload[3] = rec[2];
        std::memcpy(r.payload + 4, rec + 5, 8);
        // MCG kinds count down from 0x7F: 0x7F is 0 (memory preset), 0x78 is 7 (scroll copy), and
        // any other kind becomes -1, an ignored packet.
        const int kind = r.kind >= 0x78 && r.kind <= 0x7F ? 0x7F - r.kind : -1;
        const bool fill = r.kind == kMCG_MemoryPreset && r.payload[0] <= 15 &&
                          in.At(o + kRecordSize + 4) != kMCG_MemoryPreset;
        PutRecord(writer, r, kind, fill);
    }
    return writer.Packets();
}

Bytes Of(const CAVS_Bytes& v) {
    return Bytes{v.data(), ptrdiff_t(v.size())};
}

void Convert(uint32_t (*walk)(Bytes, uint8_t*), const CAVS_Bytes& in, CAVS_Bytes& out) {
    // The first walk only counts. With no packets, out stays empty and the second walk is skipped.
    out.assign(size_t(walk(Of(in), nullptr)) * sizeof(CDG_SubCode), 0);
    if (!out.empty()) walk(Of(in), out.data());
}

} // namespace

uint32_t CDG_GetSize(const CAVS_Bytes& in) {
    return WalkCAVS(Of(in), nullptr) * uint32_t(sizeof(CDG_SubCode));
}

void CDG_Convert(const CAVS_Bytes& in, CAVS_Bytes& out) {
    Convert(WalkCAVS, in, out);
}

uint32_t MCG_GetSize(const CAVS_Bytes& in) {
    return WalkMCG(Of(in), nullptr) * uint32_t(sizeof(CDG_SubCode));
}

void MCG_Convert(const CAVS_Bytes& in, CAVS_Bytes& out) {
    Convert(WalkMCG, in, out);
}

OSType NCG_ConvertFormat(const CAVS_Bytes& in, CAVS_Bytes& body) {
    // Anything not starting with 'C' is no NCG data and yields type 0, which both callers turn
    // into nothing.
    if (in.empty() || in[0] != 'C') return 0;
    OSType type = kCAVS_TypeRaw;
    // Data shorter than the signature's offset, or with neither signature, is raw.
    if (in.size() >= kSignatureFromEnd) {
        const uint8_t* signature = in.data() + in.size() - kSignatureFromEnd;
        if (std::memcmp(signature, "CAVS", 4) == 0) type = kCAVS_TypeCDG;
        if (std::memcmp(signature, "VSUS", 4) == 0) type = kCAVS_TypeMCG;
    }
    if (in.size() > kNCG_HeaderSize)
        body.assign(in.begin() + ptrdiff_t(kNCG_HeaderSize), in.end());
    else
        body.clear();
    return type;
}

void NCG_Convert(const CAVS_Bytes& in, CAVS_Bytes& out) {
    CAVS_Bytes body;
    const OSType type = NCG_ConvertFormat(in, body);
    if (type == kCAVS_TypeCDG) CDG_Convert(body, out);
    if (type == kCAVS_TypeMCG) MCG_Convert(body, out);
    // For type 0, out is left as it was.
    if (type == kCAVS_TypeRaw) out = body;
}

uint32_t NCG_GetSize(const CAVS_Bytes& in) {
    CAVS_Bytes body;
    const OSType type = NCG_ConvertFormat(in, body);
    if (type == kCAVS_TypeCDG) return CDG_GetSize(body);
    if (type == kCAVS_TypeMCG) return MCG_GetSize(body);
    if (type == kCAVS_TypeRaw) return uint32_t(body.size());
    return 0;
}

void CAVS_Convert(OSType type, const CAVS_Bytes& in, CAVS_Bytes& out) {
    switch (type) {
    case kCAVS_TypeCDG:
        CDG_Convert(in, out);
        break;
    case kCAVS_TypeMCG:
        MCG_Convert(in, out);
        break;
    case kCAVS_TypeNCG:
        NCG_Convert(in, out);
        break;
    case kCAVS_TypeRaw:
        out = in;
        break;
    default:
        break;
    }
}

uint32_t CAVS_GetSize(OSType type, const CAVS_Bytes& in) {
    switch (type) {
    case kCAVS_TypeCDG:
        return CDG_GetSize(in);
    case kCAVS_TypeMCG:
        return MCG_GetSize(in);
    case kCAVS_TypeNCG:
        return NCG_GetSize(in);
    case kCAVS_TypeRaw:
        return uint32_t(in.size());
    default:
        return 0;
    }
}

bool CAVS_IsCDG(const FSRef& file) {
    try {
        CFileRef ref(file);
        std::vector<unsigned char> tail;
        // The 20 bytes are taken from the end, so offset 7 in them is 13 bytes from the end, where
        // NCG_ConvertFormat looks too.
        ref.Load(&tail, -long(kTrailerSize));
        return tail.size() == kTrailerSize && std::memcmp(tail.data() + 7, "CAVS", 4) == 0;
    } catch (...) {
        // A file that cannot be opened or read counts as not CDG.
        return false;
    }
}
