#include "display/hqx.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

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

// The YUV forms of the colours met, by colour: a CD+G picture has at most
// seventeen, so nearly every look-up is a hit.
class YUVCache {
public:
    YUVCache() { std::fill_n(i_keys, kSize, kEmpty); }
    YUV operator()(uint32_t p) {
        const uint32_t key = p & 0x00FFFFFF;
        const unsigned slot = (key * 2654435761u) >> 24;
        if (i_keys[slot] != key) {
            i_keys[slot] = key;
            i_values[slot] = ToYUV(key);
        }
        return i_values[slot];
    }

private:
    static constexpr unsigned kSize = 256;
    // No colour key has a byte above its 24 bits.
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    uint32_t i_keys[kSize];
    YUV i_values[kSize];
};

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
    hq4x_32_rb_part(src, srcRowBytes, dest, destRowBytes, width, height, 0, 0, width, height, false);
}

void hq4x_32_rb_part(const uint32_t* src, uint32_t srcRowBytes, uint32_t* dest, uint32_t destRowBytes,
                     int width, int height, int left, int top, int right, int bottom, bool opaque) {
    if (!src || !dest || width <= 0 || height <= 0) return;
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, width), bottom = std::min(bottom, height);
    if (left >= right || top >= bottom) return;
    hqxInit();
    const uint32_t alpha = opaque ? 0xFF000000u : 0;
    YUVCache yuvOf;
    const auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                 size_t(y) * srcRowBytes);
    };
    for (int y = top; y < bottom; ++y) {
        const uint32_t* rows[3] = {row(y > 0 ? y - 1 : 0), row(y), row(y + 1 < height ? y + 1 : height - 1)};
        for (int x = left; x < right; ++x) {
            const int xs[3] = {x > 0 ? x - 1 : 0, x, x + 1 < width ? x + 1 : width - 1};
            // w[0..8]: the 3 x 3 neighbourhood row by row, w[4] the pixel;
            // edges repeat the border pixels.
            uint32_t w[9];
            for (int k = 0; k < 9; ++k) w[k] = rows[k / 3][xs[k % 3]];
            const uint32_t c = w[4];
            uint8_t* block =
                reinterpret_cast<uint8_t*>(dest) + size_t(4 * y) * destRowBytes + size_t(4 * x) * 4;
            // Most of a CD+G picture is areas of one colour: a pixel whose
            // neighbours all share its colour needs no comparison.
            uint32_t unlike = 0;
            for (int k = 0; k < 9; ++k) unlike |= (w[k] ^ c) & 0x00FFFFFF;
            bool d[9] = {};
            YUV yuv[9];
            bool anyDiffers = false;
            if (unlike) {
                for (int k = 0; k < 9; ++k) yuv[k] = yuvOf(w[k]);
                for (int k = 0; k < 9; ++k)
                    if (k != 4) anyDiffers |= d[k] = Differ(c, w[k], yuv[4], yuv[k]);
            }
            if (!anyDiffers) {
                for (int by = 0; by < 4; ++by)
                    std::fill_n(reinterpret_cast<uint32_t*>(block + size_t(by) * destRowBytes), 4, c | alpha);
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
                *reinterpret_cast<uint32_t*>(block + size_t(by) * destRowBytes + size_t(bx) * 4) = p | alpha;
            };
            // Each quarter's sub-pixels, mirrored into its corner.
            for (int i = 0; i < 4; ++i) {
                const bool toRight = i & 1, toBottom = i & 2;
                const int outerX = toRight ? 3 : 0, innerX = toRight ? 2 : 1;
                const int outerY = toBottom ? 3 : 0, innerY = toBottom ? 2 : 1;
                put(outerX, outerY, q[i][0]);
                put(innerX, outerY, q[i][1]);
                put(outerX, innerY, q[i][2]);
                put(innerX, innerY, q[i][3]);
            }
        }
    }
}
