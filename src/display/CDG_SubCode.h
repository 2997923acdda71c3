#pragma once
// One CD+G packet: 24 six-bit symbols in the low bits of 24 bytes, 300 a
// second, four to a CD sector's subcode. Only the low six bits of each byte
// count; the parity symbols are zero once a packet has been corrected.
//
// Also the geometry every user of CD+G shares (a 300 x 216 picture of 50 x 18
// tiles of 6 x 12 pixels) and the colour encodings of the CD+G colour table.

#include <cstddef>
#include <cstdint>

#include "foundation/RGBColor.h"
#include "foundation/Rect.h"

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
constexpr int kCDG_PacketsPerSecond = 300;

// The instructions the player executes; every other code is ignored.
enum CDG_Instruction : uint8_t {
    kCDG_MemoryPreset = 1,
    kCDG_BorderPreset = 2,
    kCDG_TileBlock = 6,
    kCDG_ScrollPreset = 20,
    kCDG_ScrollCopy = 24,
    kCDG_DefineTransparent = 28,
    kCDG_LoadClutLow = 30,
    kCDG_LoadClutHigh = 31,
    kCDG_TileBlockXOR = 38,
};

constexpr short kCDG_Width = 300;
constexpr short kCDG_Height = 216;
constexpr short kCDG_TileWidth = 6;
constexpr short kCDG_TileHeight = 12;
constexpr short kCDG_Columns = 50;
constexpr short kCDG_Rows = 18;

// The tile at row and column: 12 x row down, 6 x col across.
Rect CDG_RowColToRect(short row, short col);

// One colour of a load-colour-table packet, two data bytes: the first holds
// red in bits 5-2 and green's top two bits in bits 1-0, the second green's
// low two bits in bits 5-4 and blue in bits 3-0. Bits 7-6 are ignored.
struct CDG_ColorTriplet {
    uint8_t first = 0;
    uint8_t second = 0;
};

// Alpha 15.
RGBColor12 RGBConvertCDGTo12(const CDG_ColorTriplet& triplet);
// Bits 7-6 of both bytes 0.
CDG_ColorTriplet RGBConvert12toCDG(RGBColor12 color);
