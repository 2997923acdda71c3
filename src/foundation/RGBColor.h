#pragma once
// 16-bit-per-component colours and colour-table entries.

#include "platform/cf/CFBase.h"

struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
};

// One colour-table entry: its index value, then the colour.
struct ColorSpec {
    SInt16 value;
    RGBColor rgb;
};
