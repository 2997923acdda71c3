#pragma once
// The playback ring, as far as the preferences need it: its size rule.

#include <cstdint>

class CAS_RingBuf {
public:
    // A ring size in megabytes clamped to 1..10.
    static float GetRingSizeClampedMegs(float megabytes);
    // The current half capacity in samples (4-byte stereo frames).
    static uint32_t GetRingHalfCapacity();
    static float Samples_To_Megabytes(uint32_t samples);
};
