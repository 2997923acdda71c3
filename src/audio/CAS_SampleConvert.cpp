/*
 * Converts stereo frames one channel at a time between 16-bit and float, over exactly the frames
 * given.
 */
#include "audio/CAS_SampleConvert.h"

#include <cstdint>

namespace {

constexpr double kIntToFloat = 1.0 / 32767.0;

float ToFloat(int16_t s) {
    // Dividing by 32767, not 32768, maps full scale to exactly 1.0.
    return static_cast<float>(s * kIntToFloat);
}

int16_t ToInt(float x) {
    if (x > 1.0f) return 32767;
    if (x < -1.0f) return -32768;
    const double d = static_cast<double>(x) * 32767.0;
    // 0.5 gives 16383.5, rounded to 16384; -0.5 gives -16384.
    if (d > 0) return static_cast<int16_t>(d + 0.5);
    if (d < 0) return static_cast<int16_t>(d - 0.5);
    return 0;
}

} // namespace

void ConvertItoF(const CAS_StereoRecI* in, CAS_StereoRecF* out, size_t frames) {
    for (size_t k = 0; k < frames; ++k) out[k] = {ToFloat(in[k].left), ToFloat(in[k].right)};
}

void ConvertFtoI(const CAS_StereoRecF* in, CAS_StereoRecI* out, size_t frames) {
    for (size_t k = 0; k < frames; ++k) out[k] = {ToInt(in[k].left), ToInt(in[k].right)};
}
