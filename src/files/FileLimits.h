#pragma once
// Sizes no honest file has.

// The status of a file larger than what it claims to be could honestly be:
// a zip that would unpack far beyond its own size, a graphics file longer
// than any song.
constexpr int kFS_TooLarge = -2230;
