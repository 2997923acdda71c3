#pragma once
// One CD+G packet: 24 six-bit symbols in the low bits of 24 bytes, 300 a
// second, four to a CD sector's subcode. Only the low six bits of each byte
// count; the parity symbols are zero once a packet has been corrected.

#include <cstddef>
#include <cstdint>

struct CDG_SubCode {
    uint8_t command = 0; // 9: CD+G graphics
    uint8_t instruction = 0;
    uint8_t parityQ[2] = {};
    uint8_t data[16] = {};
    uint8_t parityP[4] = {};

    // The packet as 24 symbols, in disc order.
    uint8_t* symbols() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* symbols() const { return reinterpret_cast<const uint8_t*>(this); }
};

static_assert(sizeof(CDG_SubCode) == 24, "a CD+G packet is 24 bytes");

constexpr uint8_t kCDG_Command = 9;
constexpr size_t kCDG_PacketsPerSector = 4;
