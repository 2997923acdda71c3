#pragma once
// The two Reed-Solomon codes of the CD's R-W subcode, over GF(64) with the
// primitive polynomial x^6 + x + 1: Q, RS(4,2) over symbols 0-3, and P,
// RS(24,20) over all 24 symbols of a pack. Both are the 63-symbol code
// shortened: symbol 0 is the highest power, parity sits at the end.
//
// One codec serves one thread at a time: decoding works in members.

#include <array>
#include <cstdint>

struct CDG_SubCode;

class CReedSolomon {
public:
    // alpha^0 .. alpha^62, then 0 for the zero element's marker.
    static const std::array<uint8_t, 64> i_iD;

    CReedSolomon();

    // Decoding answers 1 when the codeword is valid or was made valid, 0
    // when it cannot be corrected or carries no parity at all. Encoding
    // writes the parity and answers 1.
    int codec(bool decode, bool pCode, CDG_SubCode* pack);

private:
    static constexpr int kMaxParity = 4;

    int decode(uint8_t* symbols, int n, int r);
    int encode(uint8_t* symbols, int n, int r, const uint8_t* generatorLogs);

    uint8_t mul(uint8_t a, uint8_t b) const;
    uint8_t div(uint8_t a, uint8_t b) const;
    // alpha^e for any e, negative ones too.
    uint8_t power(int e) const;

    const uint8_t i_mask = 63;
    // log of each field element; 63 marks zero.
    std::array<uint8_t, 64> i_log{};
    // Working area of one decode: syndromes, locator, its helper polynomial.
    uint8_t i_syndromes[kMaxParity] = {};
    uint8_t i_lambda[kMaxParity + 1] = {};
    uint8_t i_prior[kMaxParity + 1] = {};
    uint8_t i_omega[kMaxParity] = {};
};
