#pragma once
// The integer colour forms: 16-bit-per-component colours and colour-table
// entries, the two 32-bit byte orders and the 12-bit colour of CD+G. The
// float forms and every conversion are in display/RGBColorF.h.

#include "platform/cf/CFBase.h"

struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
};

inline bool operator==(const RGBColor& a, const RGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// One colour-table entry: its index value, then the colour. Entries are equal
// when their colours are; the value plays no part.
struct ColorSpec {
    SInt16 value;
    RGBColor rgb;

    bool operator==(const ColorSpec& other) const { return rgb == other.rgb; }
};

// The stored and hexadecimal order: read as a big-endian number it is
// 0xAARRGGBB.
struct RGBColor32 {
    UInt8 alpha;
    UInt8 red;
    UInt8 green;
    UInt8 blue;
};

// A pixel of a 32-bit picture: read as a native (little-endian) number it is
// 0xAARRGGBB, which is what QImage::Format_ARGB32 holds.
struct PlatColor32 {
    UInt8 blue;
    UInt8 green;
    UInt8 red;
    UInt8 alpha;
};

static_assert(sizeof(RGBColor32) == 4 && sizeof(PlatColor32) == 4, "32-bit colours are four bytes");

// 0xARGB, four bits a channel: the precision of the CD+G colour table.
using RGBColor12 = UInt16;
