#pragma once
// Four-fold enlargement in the manner of the hqx magnifiers: each pixel is
// compared with its eight neighbours in YUV space (it differs from one when
// luma differs by more than 48, blue-difference chroma by more than 7 or
// red-difference chroma by more than 6), and each quarter of its 4 x 4 block
// is blended from the pixel and the neighbours of that corner: a diagonal
// edge (both side neighbours alike and unlike the pixel) is smoothed, a lone
// unlike corner tints the outermost sub-pixel, and straight edges stay
// sharp. Areas of one colour stay exactly that colour. Not bit-identical with
// other hq4x implementations.
//
// Pixels are 32 bits; every byte is blended alike, so whatever byte holds
// alpha keeps it where neighbours agree. Edges repeat the border pixels.

#include <cstdint>

// Prepares the colour tables; once, before the first enlargement. Enlarging
// prepares them too when this was not called.
void hqxInit();

// src: width x height pixels, srcRowBytes apart; dest: 4 x width by
// 4 x height pixels, destRowBytes apart.
void hq4x_32_rb(const uint32_t* src, uint32_t srcRowBytes, uint32_t* dest, uint32_t destRowBytes, int width,
                int height);

// The blocks of the source pixels in columns left to right - 1 and rows top to
// bottom - 1 only, each exactly as the whole enlargement makes it (the
// neighbours are read from the whole source). With opaque, every alpha byte
// written is 255, as if the source were fully transparent and the result
// then made opaque; the colour bytes never depend on alpha.
void hq4x_32_rb_part(const uint32_t* src, uint32_t srcRowBytes, uint32_t* dest, uint32_t destRowBytes,
                     int width, int height, int left, int top, int right, int bottom, bool opaque);
