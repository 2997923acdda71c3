#pragma once
// The R-W subcode as CD+G packs: raw subcode read from a disc is
// de-interleaved and corrected, packs already in playing order are checked,
// and packs to be written get their parity and are interleaved.
//
// One stream owns one object and uses it on one thread.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "discs/CReedSolomon.h"
#include "display/CDG_SubCode.h"

enum CSC_Type : int32_t {
    // No correction: packs passed as they are, or packs to be written.
    kCSC_NoCorrection = 0,
    // Packs already in playing order ('.bin' images, graphics files).
    kCSC_InOrder = 1,
    // Raw interleaved subcode (a disc, 'rbin' images).
    kCSC_Interleaved = 2,
};

constexpr size_t kSubCodeBytesPerSector = 96;

class CSubChannels {
public:
    // Position in the queue of the symbol that becomes symbol i of a pack:
    // the standard subcode interleave, delaying position p by p mod 8 packs.
    static const uint8_t kInterleave[24];

    CSubChannels() = default;

    // Type 0 also primes the queue with two empty sectors, so that
    // push_back can interleave from the first pack on.
    void SetParams(CSC_Type type);
    CSC_Type GetType() const { return i_type; }
    // One sector's 96 subcode bytes as read, each kept to its low six bits.
    void push_back4(const CDG_SubCode* packs);
    // Whole packs queued.
    size_t size() const { return i_queue.size() / sizeof(CDG_SubCode); }

    // The next pack; false, with an assertion and nothing taken, while fewer
    // than two sectors are queued.
    bool pop_front(CDG_SubCode* out);
    // Adds the pack's parity (in place) and interleaves it into the queue;
    // the queue must hold exactly two sectors, otherwise nothing is pushed.
    bool push_back(CDG_SubCode* pack);

    void EncodeErrorCorrection(CDG_SubCode* pack);
    // Corrects a pack with parity (unless the type is 0) and clears the
    // parity; a pack that is not CD+G afterwards becomes all zeros. False
    // when a code found errors it could not correct.
    bool DetectAndCorrectErrors(CDG_SubCode* pack);

private:
    void Add_2_Empty_Sectors();

    CReedSolomon i_codec;
    std::deque<uint8_t> i_queue;
    CSC_Type i_type = kCSC_Interleaved;
};
