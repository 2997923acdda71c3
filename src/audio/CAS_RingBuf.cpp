#include "audio/CAS_RingBuf.h"

#include <cmath>

namespace {
constexpr uint32_t kBytesPerSample = 4;
// Two megabytes until the ring is built.
constexpr uint32_t kDefaultHalfCapacity = 2 * 1024 * 1024 / kBytesPerSample;
} // namespace

float CAS_RingBuf::GetRingSizeClampedMegs(float megabytes) {
    if (std::isnan(megabytes) || megabytes < 1.0f) return 1.0f;
    if (megabytes > 10.0f) return 10.0f;
    return megabytes;
}

uint32_t CAS_RingBuf::GetRingHalfCapacity() {
    return kDefaultHalfCapacity;
}

float CAS_RingBuf::Samples_To_Megabytes(uint32_t samples) {
    return static_cast<float>(static_cast<double>(samples) * kBytesPerSample / (1024.0 * 1024.0));
}
