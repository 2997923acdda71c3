#pragma once
// The two sample conversions between the engine's 16-bit frames and the
// float frames of pitch, tempo and playback.

#include <cstddef>

#include "audio/CAS_Units.h"

// s × (1/32767), taken in double: 32767 gives 1.0, -32768 about -1.0000305.
void ConvertItoF(const CAS_StereoRecI* in, CAS_StereoRecF* out, size_t frames);
// Clipped to -32768..32767; halves round away from zero, so 1.0 gives 32767
// and -1.0 gives -32767.
void ConvertFtoI(const CAS_StereoRecF* in, CAS_StereoRecI* out, size_t frames);
