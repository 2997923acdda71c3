/*
 * Implements the R-W subcode's two Reed-Solomon codes over GF(64). An exponent table is built once
 * by MakeExponents, and the constructor inverts it into a log table, so multiplying and dividing
 * are lookups on added or subtracted logarithms. codec picks the P or Q sizes and goes either to
 * encode, which writes the remainder of the shifted message by the generator as parity, or to
 * decode, which computes syndromes, finds the error locator by Berlekamp-Massey, finds its roots
 * by Chien search and gets each error value by Forney's formula. decode keeps its scratch arrays
 * in members, so one object must not decode on two threads at once.
 */
#include "discs/CReedSolomon.h"

#include "display/CDG_SubCode.h"

namespace {

// The nonzero elements of GF(64) form a group of 63, so exponents wrap modulo 63.
constexpr int kFieldOrder = 63;
// Real logarithms run from 0 to 62, so 63 is free to mark the zero element.
constexpr uint8_t kZeroLog = 63;

// Each step multiplies by x. When the shift reaches bit 6, XOR with 0x43 clears that bit and adds
// x + 1. For example, after 1, 2, 4, 8, 16 and 32 comes 64, which becomes 64 ^ 0x43 = 3.
constexpr std::array<uint8_t, 64> MakeExponents() {
    std::array<uint8_t, 64> table{};
    unsigned value = 1;
    for (int i = 0; i < kFieldOrder; ++i) {
        table[size_t(i)] = uint8_t(value);
        value <<= 1;
        if (value & 0x40) value ^= 0x43; // x^6 = x + 1
    }
    // Index 63 holds 0, so looking up the zero marker in this table gives the zero element.
    table[kFieldOrder] = 0;
    return table;
}

// Generators as logarithms of their coefficients, lowest degree first:
// Q = (x - 1)(x - a), P = (x - 1)(x - a)(x - a^2)(x - a^3).
constexpr uint8_t kGeneratorQ[3] = {1, 6, 0};
constexpr uint8_t kGeneratorP[5] = {6, 21, 39, 18, 0};

// Parity takes the last r symbols of the word: symbols 2-3 for Q and symbols 20-23 for P.
constexpr int kQLength = 4, kQParity = 2;
constexpr int kPLength = 24, kPParity = 4;

} // namespace

const std::array<uint8_t, 64> CReedSolomon::i_iD = MakeExponents();

CReedSolomon::CReedSolomon() {
    i_log[0] = kZeroLog;
    // Stores each exponent i at the element alpha^i. Index 0 is never written here and keeps the
    // zero marker.
    for (int i = 0; i < kFieldOrder; ++i) i_log[i_iD[size_t(i)]] = uint8_t(i);
}

// C++ % keeps the sign of the dividend, so e = -5 stays -5 after the modulo and becomes 58.
uint8_t CReedSolomon::power(int e) const {
    e %= kFieldOrder;
    if (e < 0) e += kFieldOrder;
    return i_iD[size_t(e)];
}

// Zero has no logarithm, so it is handled first. Otherwise the logs add modulo 63; for example,
// alpha^40 * alpha^30 = alpha^7.
uint8_t CReedSolomon::mul(uint8_t a, uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return i_iD[(i_log[a] + i_log[b]) % kFieldOrder];
}

uint8_t CReedSolomon::div(uint8_t a, uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    // Adding 63 before subtracting keeps the index non-negative. A zero divisor answers 0 instead
    // of failing.
    return i_iD[(i_log[a] + kFieldOrder - i_log[b]) % kFieldOrder];
}

int CReedSolomon::codec(bool decode, bool pCode, CDG_SubCode* pack) {
    // A null pack answers 0, the same answer as an uncorrectable decode.
    if (!pack) return 0;
    uint8_t* symbols = pack->symbols();
    if (pCode)
        return decode ? this->decode(symbols, kPLength, kPParity)
                      : encode(symbols, kPLength, kPParity, kGeneratorP);
    return decode ? this->decode(symbols, kQLength, kQParity)
                  : encode(symbols, kQLength, kQParity, kGeneratorQ);
}

// This is long division done as a shift register. Each message symbol, masked to six bits, is
// XORed with the top remainder coefficient and fed back through every generator coefficient except
// the leading one. The remainder is written highest power first, so remainder[r-1] lands at symbol
// n-r and remainder[0] at the last symbol.
int CReedSolomon::encode(uint8_t* symbols, int n, int r, const uint8_t* generatorLogs) {
    // remainder[d] is the coefficient of x^d of (message * x^r) mod g.
    uint8_t remainder[kMaxParity] = {};
    for (int i = 0; i < n - r; ++i) {
        const uint8_t feedback = uint8_t((symbols[i] & i_mask) ^ remainder[r - 1]);
        for (int d = r - 1; d > 0; --d)
            remainder[d] = uint8_t(remainder[d - 1] ^ mul(feedback, i_iD[generatorLogs[d]]));
        remainder[0] = mul(feedback, i_iD[generatorLogs[0]]);
    }
    for (int d = 0; d < r; ++d) symbols[n - 1 - d] = remainder[d];
    return 1;
}

int CReedSolomon::decode(uint8_t* symbols, int n, int r) {
    bool hasParity = false;
    // A word whose parity symbols are all zero counts as carrying no code and is left untouched.
    for (int i = n - r; i < n; ++i) hasParity |= (symbols[i] & i_mask) != 0;
    if (!hasParity) return 0;

    // Symbol i stands for the power n - 1 - i; S_j is the word at alpha^j.
    bool clean = true;
    for (int j = 0; j < r; ++j) {
        uint8_t s = 0;
        // This is Horner's rule. Symbol 0 is multiplied by alpha^j the most times, which matches
        // its power n-1.
        for (int i = 0; i < n; ++i) s = uint8_t(mul(s, i_iD[size_t(j)]) ^ (symbols[i] & i_mask));
        i_syndromes[j] = s;
        clean &= s == 0;
    }
    if (clean) return 1;

    // Berlekamp-Massey: the shortest locator generating the syndromes.
    for (int k = 0; k <= kMaxParity; ++k) i_lambda[k] = i_prior[k] = 0;
    i_lambda[0] = i_prior[0] = 1;
    // degree is the locator length L. shift counts the steps since the helper polynomial was last
    // replaced. lastDiscrepancy is the discrepancy at that replacement.
    int degree = 0, shift = 1;
    uint8_t lastDiscrepancy = 1;
    for (int k = 0; k < r; ++k) {
        uint8_t discrepancy = i_syndromes[k];
        for (int i = 1; i <= degree; ++i) discrepancy ^= mul(i_lambda[i], i_syndromes[k - i]);
        if (discrepancy == 0) {
            ++shift;
            continue;
        }
        const uint8_t scale = div(discrepancy, lastDiscrepancy);
        uint8_t previous[kMaxParity + 1];
        for (int i = 0; i <= kMaxParity; ++i) previous[i] = i_lambda[i];
        // Computes Lambda -= (d/b) x^shift B. The copy in previous keeps the old Lambda in case it
        // becomes the new helper.
        for (int i = 0; i + shift <= kMaxParity; ++i) i_lambda[i + shift] ^= mul(scale, i_prior[i]);
        if (2 * degree <= k) {
            degree = k + 1 - degree;
            for (int i = 0; i <= kMaxParity; ++i) i_prior[i] = previous[i];
            lastDiscrepancy = discrepancy;
            shift = 1;
        } else {
            ++shift;
        }
    }
    // r parity symbols correct at most r/2 errors: one for Q and two for P.
    if (degree == 0 || 2 * degree > r) return 0;

    // Omega = S * Lambda mod x^r, for Forney's error values.
    for (int k = 0; k < r; ++k) {
        uint8_t v = 0;
        for (int i = 0; i <= k && i <= degree; ++i) v ^= mul(i_lambda[i], i_syndromes[k - i]);
        i_omega[k] = v;
    }

    // Chien search over the whole field, Forney for each root found.
    int roots = 0;
    int positions[kMaxParity];
    // For each e, Lambda is evaluated at alpha^-e. A root there means an error at power e, which
    // is symbol n-1-e.
    for (int e = 0; e < kFieldOrder && roots < degree; ++e) {
        const uint8_t inverse = power(-e);
        uint8_t value = 0, x = 1;
        for (int i = 0; i <= degree; ++i) {
            value ^= mul(i_lambda[i], x);
            x = mul(x, inverse);
        }
        if (value == 0) positions[roots++] = e;
    }
    // Fewer roots than the locator's degree means the errors cannot be placed.
    if (roots < degree) return 0;

    for (int k = 0; k < roots; ++k) {
        const int e = positions[k];
        if (e >= n) return 0; // outside the shortened word
        const uint8_t inverse = power(-e);
        uint8_t omega = 0, x = 1;
        for (int i = 0; i < r; ++i) {
            omega ^= mul(i_omega[i], x);
            x = mul(x, inverse);
        }
        // The formal derivative keeps the odd powers only.
        uint8_t derivative = 0;
        // In characteristic 2, i * lambda_i equals lambda_i for odd i, and x^(i-1) is evaluated
        // here as alpha^(-e(i-1)).
        for (int i = 1; i <= degree; i += 2) derivative ^= mul(i_lambda[i], power(-e * (i - 1)));
        if (derivative == 0) return 0;
        // Computes X * Omega(X^-1) / Lambda'(X^-1) with X = alpha^e.
        const uint8_t errorValue = mul(power(e), div(omega, derivative));
        // Each symbol is changed as soon as its root is handled. A later root that fails returns 0
        // after earlier symbols have already been changed.
        symbols[n - 1 - e] = uint8_t((symbols[n - 1 - e] & i_mask) ^ errorValue);
    }
    return 1;
}
