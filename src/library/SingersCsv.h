#pragma once
// Reading "Singers.csv": one singer a line, name, nickname and password
// separated by commas. The text is UTF-8, or UTF-16 of either order when a
// byte-order mark says so; a line ends at LF or CR (CR LF and LF CR are one
// ending). A field is trimmed and loses its enclosing double quotes; a comma
// always separates, also inside quotes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/SuperString.h"

struct SingersCsvLine {
    SuperString name;
    SuperString nick;
    SuperString password;
};

// Every line of the file's bytes; a line with no text in any field is left
// out.
std::vector<SingersCsvLine> ParseSingersCsv(const uint8_t* bytes, size_t size);
// The form 'Spas' keeps: the password's MD5 digest in lower-case
// hexadecimal, unless it already is one (as the CSV export writes it).
SuperString SingerPasswordDigest(const SuperString& password);
