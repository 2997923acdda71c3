#pragma once
// The standard song-name templates: L album, T track, R artist, S song,
// V version.

#include "foundation/SuperString.h"

// "L-T-R-S", spaced "L-T - R - S".
SuperString GetNameTemplate_LTRS(bool spaced);
// "L-T-R-S (V)", spaced "L-T - R - S (V)".
SuperString GetNameTemplate_LTRSV(bool spaced);
