/*
 * Turns raw subcode bytes into CD+G packs and back. Sectors read from the disc enter a byte queue
 * through push_back4. pop_front lifts one 24-symbol pack out of that queue, either directly or
 * through the interleave table, corrects it with the Reed-Solomon codec and drops 24 bytes from
 * the front. For writing, push_back gives a pack its Q and then its P parity and scatters it into
 * a queue primed with two empty sectors. The type set by SetParams decides both the gather pattern
 * and whether correction runs.
 */
#include "discs/CSubChannels.h"

#include "foundation/AssertAlert.h"

namespace {

constexpr size_t kPackSymbols = sizeof(CDG_SubCode);
constexpr size_t kTwoSectors = 2 * kSubCodeBytesPerSector;
constexpr uint8_t kSymbolMask = 0x3F;
// Q parity sits in symbols 2-3 and P parity in symbols 20-23.
constexpr size_t kParityPositions[6] = {2, 3, 20, 21, 22, 23};

} // namespace

// The largest entry, 191, is just below the 192 bytes of two sectors, which is why pop_front needs
// that much queued.
const uint8_t CSubChannels::kInterleave[24] = {0,   66,  125, 191, 100, 50, 150, 175, 8,   33,  58,  83,
                                               108, 133, 158, 183, 16,  41, 25,  91,  116, 141, 166, 75};

void CSubChannels::SetParams(CSC_Type type) {
    i_type = type;
    if (type == kCSC_NoCorrection) Add_2_Empty_Sectors();
}

void CSubChannels::Add_2_Empty_Sectors() {
    const CDG_SubCode empty[kCDG_PacketsPerSector] = {};
    // Two sectors of zeros give the exact 192-byte queue that push_back requires.
    push_back4(empty);
    push_back4(empty);
}

void CSubChannels::push_back4(const CDG_SubCode* packs) {
    const uint8_t* bytes = packs[0].symbols();
    // All 96 bytes are queued one by one, and the top two bits of each are dropped.
    for (size_t i = 0; i < kSubCodeBytesPerSector; ++i) i_queue.push_back(bytes[i] & kSymbolMask);
}

bool CSubChannels::pop_front(CDG_SubCode* out) {
    const size_t queSizeL = i_queue.size();
    if (queSizeL < kTwoSectors) {
        // The interleave reaches seven packs ahead: a shorter queue has no pack to give.
        AssertAlert("queSizeL >= (short)(2 * kSubCodeBytesPerSector)", __FILE__, __LINE__, true);
        return false;
    }
    uint8_t* symbols = out->symbols();
    switch (i_type) {
    case kCSC_Interleaved:
        // Symbol i comes from its delayed position; for example, symbol 1 comes from byte 66,
        // which lies in a later pack.
        for (size_t i = 0; i < kPackSymbols; ++i) symbols[i] = i_queue[kInterleave[i]];
        break;
    case kCSC_NoCorrection:
    case kCSC_InOrder:
        for (size_t i = 0; i < kPackSymbols; ++i) symbols[i] = i_queue[i];
        break;
    default:
        AssertAlert("0", __FILE__, __LINE__, true);
        return false;
    }
    if (i_type != kCSC_NoCorrection) DetectAndCorrectErrors(out);
    // Only one pack's width leaves the front. The later bytes read through the interleave stay for
    // the packs they belong to.
    i_queue.erase(i_queue.begin(), i_queue.begin() + kPackSymbols);
    return true;
}

bool CSubChannels::push_back(CDG_SubCode* pack) {
    if (i_queue.size() != kTwoSectors) {
        AssertAlert("queSizeL == 2 * kSubCodeBytesPerSector", __FILE__, __LINE__, true);
        return false;
    }
    EncodeErrorCorrection(pack);
    // Every interleave position is below 192, so the pack's symbols overwrite bytes already
    // queued, and the 24 appended zeros only lengthen the queue. The queue then holds more than
    // two sectors, so the next push_back is refused until pop_front removes 24 bytes.
    i_queue.insert(i_queue.end(), kPackSymbols, 0);
    const uint8_t* symbols = pack->symbols();
    for (size_t i = 0; i < kPackSymbols; ++i) i_queue[kInterleave[i]] = symbols[i];
    return true;
}

void CSubChannels::EncodeErrorCorrection(CDG_SubCode* pack) {
    uint8_t* symbols = pack->symbols();
    // Masking first keeps stray high bits out of the parity. Q is encoded before P so that P's
    // parity also covers Q's symbols.
    for (size_t i = 0; i < kPackSymbols; ++i) symbols[i] &= kSymbolMask;
    i_codec.codec(false, false, pack);
    i_codec.codec(false, true, pack);
}

bool CSubChannels::DetectAndCorrectErrors(CDG_SubCode* pack) {
    uint8_t* symbols = pack->symbols();
    bool corrected = true;
    bool hasParity = false;
    // If all six parity symbols are zero, correction and masking are skipped and the bytes stay as
    // they are.
    for (size_t at : kParityPositions) hasParity |= (symbols[at] & kSymbolMask) != 0;
    if (hasParity) {
        for (size_t i = 0; i < kPackSymbols; ++i) symbols[i] &= kSymbolMask;
        if (i_type != kCSC_NoCorrection) {
            // A code without parity of its own answers 0 without touching the pack.
            const bool qHasParity = symbols[2] != 0 || symbols[3] != 0;
            if (qHasParity && i_codec.codec(true, false, pack) == 0) corrected = false;
            bool pHasParity = false;
            for (size_t at = 20; at < kPackSymbols; ++at) pHasParity |= symbols[at] != 0;
            // P covers Q: a pack P repairs is good whatever Q said.
            if (pHasParity) corrected = i_codec.codec(true, true, pack) == 1;
        }
        for (size_t at : kParityPositions) symbols[at] = 0;
    }
    // A pack whose command is not CD+G is zeroed even when correction succeeded.
    if (pack->command != kCDG_Command) *pack = CDG_SubCode();
    return corrected;
}
