/*
 * Maps CD+G tile coordinates to pixel rectangles, and converts colour-table triplets to and from
 * 12-bit colours.
 */
#include "display/CDG_SubCode.h"

Rect CDG_RowColToRect(short row, short col) {
    // Example: row 2, column 3 gives top 24 and left 18, with bottom 36 and right 24.
    const SInt16 top = SInt16(row * kCDG_TileHeight);
    const SInt16 left = SInt16(col * kCDG_TileWidth);
    return Rect{top, left, SInt16(top + kCDG_TileHeight), SInt16(left + kCDG_TileWidth)};
}

RGBColor12 RGBConvertCDGTo12(const CDG_ColorTriplet& triplet) {
    const unsigned red = (triplet.first >> 2) & 15;
    // Example: first 0x03 and second 0x20 give green (3 << 2) | 2 = 14.
    const unsigned green = (triplet.first & 3) << 2 | ((triplet.second >> 4) & 3);
    const unsigned blue = triplet.second & 15;
    return RGBColor12(0xF000 | red << 8 | green << 4 | blue);
}

CDG_ColorTriplet RGBConvert12toCDG(RGBColor12 color) {
    const unsigned red = (color >> 8) & 15;
    const unsigned green = (color >> 4) & 15;
    const unsigned blue = color & 15;
    // Green is split in two: its top two bits go into bits 1-0 of the first byte, its low two into
    // bits 5-4 of the second. The alpha nibble is dropped.
    return CDG_ColorTriplet{uint8_t(red << 2 | green >> 2), uint8_t((green & 3) << 4 | blue)};
}
