#include "display/hqx.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Luma and the two chroma differences of each channel value, times 256, so
// that a colour's components are three sums of table entries.
struct YUVTables {
    int yr[256], yg[256], yb[256];
    int ur[256], ug[256], ub[256];
    int vr[256], vg[256], vb[256];
};

YUVTables s_tables;
std::once_flag s_tablesOnce;

void BuildTables() {
    for (int c = 0; c < 256; ++c) {
        s_tables.yr[c] = int(0.299 * 256 * c);
        s_tables.yg[c] = int(0.587 * 256 * c);
        s_tables.yb[c] = int(0.114 * 256 * c);
        s_tables.ur[c] = int(-0.169 * 256 * c);
        s_tables.ug[c] = int(-0.331 * 256 * c);
        s_tables.ub[c] = int(0.5 * 256 * c);
        s_tables.vr[c] = int(0.5 * 256 * c);
        s_tables.vg[c] = int(-0.419 * 256 * c);
        s_tables.vb[c] = int(-0.081 * 256 * c);
    }
}

constexpr int kThresholdY = 48 * 256;
constexpr int kThresholdU = 7 * 256;
constexpr int kThresholdV = 6 * 256;

struct YUV {
    int y, u, v;
};

// The colour bytes of a pixel in memory order blue, green, red (the fourth
// byte, alpha, plays no part in the comparison).
YUV ToYUV(uint32_t p) {
    const unsigned b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    const YUVTables& t = s_tables;
    return YUV{t.yr[r] + t.yg[g] + t.yb[b], t.ur[r] + t.ug[g] + t.ub[b], t.vr[r] + t.vg[g] + t.vb[b]};
}

bool Differ(uint32_t a, uint32_t b, const YUV& ya, const YUV& yb) {
    if (((a ^ b) & 0x00FFFFFF) == 0) return false;
    return std::abs(ya.y - yb.y) > kThresholdY || std::abs(ya.u - yb.u) > kThresholdU ||
           std::abs(ya.v - yb.v) > kThresholdV;
}

// Weighted mean of up to three pixels, byte by byte; the weights sum to a
// power of two (1 << shift).
uint32_t Blend(uint32_t a, unsigned wa, uint32_t b, unsigned wb, uint32_t c, unsigned wc, unsigned shift) {
    uint32_t out = 0;
    for (unsigned byte = 0; byte < 32; byte += 8) {
        const unsigned sum =
            ((a >> byte) & 0xFF) * wa + ((b >> byte) & 0xFF) * wb + ((c >> byte) & 0xFF) * wc;
        out |= uint32_t((sum >> shift) & 0xFF) << byte;
    }
    return out;
}

// One quarter of a block: the 2 x 2 sub-pixels nearest a corner, given as
// out[0] the outermost, out[1] the one beside it along the row, out[2] the
// one beside it down the column, out[3] the innermost. side1 is the
// neighbour across the row edge (above or below), side2 across the column
// edge (left or right), corner the diagonal neighbour.
void Quarter(uint32_t c, uint32_t side1, uint32_t side2, uint32_t corner, bool d1, bool d2, bool dCorner,
             bool dSides, uint32_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = c;
    if (d1 && d2 && !dSides) {
        // A diagonal edge cuts this corner off: the outer sub-pixel takes the
        // neighbours' colour, the two beside it half and half.
        out[0] = Blend(c, 2, side1, 7, side2, 7, 4);
        out[1] = Blend(c, 5, side1, 3, 0, 0, 3);
        out[2] = Blend(c, 5, side2, 3, 0, 0, 3);
    } else if (dCorner && !d1 && !d2) {
        out[0] = Blend(c, 3, corner, 1, 0, 0, 2);
    }
}

} // namespace

void hqxInit() {
    std::call_once(s_tablesOnce, BuildTables);
}

void hq4x_32_rb(const uint32_t* src, uint32_t srcRowBytes, uint32_t* dest, uint32_t destRowBytes, int width,
                int height) {
    if (!src || !dest || width <= 0 || height <= 0) return;
    hqxInit();
    // Each source pixel's YUV form once, kept between calls (one picture
    // size is used over and over).
    thread_local std::vector<YUV> t_yuv;
    t_yuv.resize(size_t(width) * size_t(height));
    const auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                 size_t(y) * srcRowBytes);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) t_yuv[size_t(y) * size_t(width) + size_t(x)] = ToYUV(row(y)[x]);
    for (int y = 0; y < height; ++y) {
        const int ys[3] = {y > 0 ? y - 1 : 0, y, y + 1 < height ? y + 1 : height - 1};
        for (int x = 0; x < width; ++x) {
            const int xs[3] = {x > 0 ? x - 1 : 0, x, x + 1 < width ? x + 1 : width - 1};
            // w[0..8]: the 3 x 3 neighbourhood row by row, w[4] the pixel;
            // edges repeat the border pixels.
            uint32_t w[9];
            YUV yuv[9];
            bool d[9] = {};
            for (int k = 0; k < 9; ++k) {
                w[k] = row(ys[k / 3])[xs[k % 3]];
                yuv[k] = t_yuv[size_t(ys[k / 3]) * size_t(width) + size_t(xs[k % 3])];
            }
            bool anyDiffers = false;
            for (int k = 0; k < 9; ++k)
                if (k != 4) anyDiffers |= d[k] = Differ(w[4], w[k], yuv[4], yuv[k]);
            const uint32_t c = w[4];
            uint8_t* block =
                reinterpret_cast<uint8_t*>(dest) + size_t(4 * y) * destRowBytes + size_t(4 * x) * 4;
            if (!anyDiffers) {
                for (int by = 0; by < 4; ++by)
                    std::fill_n(reinterpret_cast<uint32_t*>(block + size_t(by) * destRowBytes), 4, c);
                continue;
            }
            uint32_t q[4][4];
            // Top left, top right, bottom left, bottom right: the row-edge
            // neighbour, the column-edge one and the corner.
            static constexpr int kSides[4][3] = {{1, 3, 0}, {1, 5, 2}, {7, 3, 6}, {7, 5, 8}};
            for (int i = 0; i < 4; ++i) {
                const int s1 = kSides[i][0], s2 = kSides[i][1], corner = kSides[i][2];
                const bool sidesDiffer = d[s1] && d[s2] && Differ(w[s1], w[s2], yuv[s1], yuv[s2]);
                Quarter(c, w[s1], w[s2], w[corner], d[s1], d[s2], d[corner], sidesDiffer, q[i]);
            }
            const auto put = [&](int bx, int by, uint32_t p) {
                *reinterpret_cast<uint32_t*>(block + size_t(by) * destRowBytes + size_t(bx) * 4) = p;
            };
            // Each quarter's sub-pixels, mirrored into its corner.
            for (int i = 0; i < 4; ++i) {
                const bool right = i & 1, bottom = i & 2;
                const int outerX = right ? 3 : 0, innerX = right ? 2 : 1;
                const int outerY = bottom ? 3 : 0, innerY = bottom ? 2 : 1;
                put(outerX, outerY, q[i][0]);
                put(innerX, outerY, q[i][1]);
                put(outerX, innerY, q[i][2]);
                put(innerX, innerY, q[i][3]);
            }
        }
    }
}
