// File names from outside cut into song-name parts: at most five parts,
// each terminated inside the record and never cut inside a character.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "songs/SongNameParts.h"

namespace {

// Well-formed UTF-8 (overlong forms are not looked for).
bool IsUTF8(const char* text, size_t length) {
    for (size_t i = 0; i < length;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4 || i + extra >= length) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    // A part of a well-formed name is never cut inside a character.
    const bool wellFormed = IsUTF8(name.c_str(), std::strlen(name.c_str()));
    for (bool drop : {false, true}) {
        SP_StringRec rec;
        SP_Parse(name.c_str(), rec, drop);
        if (rec.count < 0 || rec.count > kSP_MaxParts) std::abort();
        if (rec.trackIndex < -1 || rec.trackIndex >= kSP_MaxParts) std::abort();
        for (const auto& part : rec.parts) {
            const size_t length = strnlen(part, kSP_PartSize);
            if (length >= size_t(kSP_PartSize)) std::abort();
            if (wellFormed && !IsUTF8(part, length)) std::abort();
        }
    }
    return 0;
}
