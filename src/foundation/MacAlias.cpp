/*
 * Reads the path stored in a version 2 alias record, swaps the record's fixed part between record
 * and host byte order, and converts UTF-16 big-endian text to UTF-8. MacAlias_Resolve walks the
 * tagged fields after the 150-byte fixed part, keeping values by tag until the end tag -1.
 */
#include "foundation/MacAlias.h"

#include <cstring>
#include <map>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"

namespace {

UInt16 BE16(const unsigned char* p) {
    return UInt16((p[0] << 8) | p[1]);
}

void Swap16At(MacAliasRec& rec, size_t offset) {
    auto* p = reinterpret_cast<unsigned char*>(&rec) + offset;
    std::swap(p[0], p[1]);
}

void Swap32At(MacAliasRec& rec, size_t offset) {
    auto* p = reinterpret_cast<unsigned char*>(&rec) + offset;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

constexpr size_t kFixedSize = 150;

// A string field: a count of UTF-16 units, then the units. False when the
// count does not match the length.
bool ExtractV2String(const unsigned char* data, size_t length, std::string* out) {
    // Example: a field of length 10 must start with a count of 4. Odd lengths fail, and lengths of
    // 0 or 2 give an empty string. The units are copied byte for byte, so they stay big-endian for
    // MA_ConvertUTF16_BE_to8.
    out->clear();
    if (length % 2 != 0) return false;
    if (length <= 2) return true;
    UInt16 count = BE16(data);
    if (count == 0) return true;
    if (count != length / 2 - 1) return false;
    std::vector<UInt16> units(count);
    std::memcpy(units.data(), data + 2, size_t(count) * 2);
    *out = MA_ConvertUTF16_BE_to8(units);
    return true;
}

} // namespace

std::string MacAlias_Resolve(const char* bytes, unsigned long length) {
    if (!bytes || length <= kFixedSize + 1) return std::string();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    // The version sits at byte offset 6, after userType and recordSize. Version 3 raises an
    // assertion alert, and any version other than 2 gives an empty path.
    UInt16 version = BE16(p + 6);
    if (version == 3) {
        AssertAlert("0", "shared/MacAlias", 504);
        return std::string();
    }
    if (version != 2) return std::string();

    std::map<SInt16, std::string> values;
    size_t pos = kFixedSize;
    for (;;) {
        if (pos + 4 > length) return std::string(); // no end tag within the record
        SInt16 tag = SInt16(BE16(p + pos));
        size_t fieldLength = BE16(p + pos + 2);
        if (tag == -1) break;
        const unsigned char* data = p + pos + 4;
        if (pos + 4 + fieldLength > length) return std::string();
        std::string value;
        // Tags 0 to 8, 18, 19 and negative tags are kept as raw bytes. Tag 9 is skipped. Any other
        // tag must hold a valid UTF-16 string, or the whole record fails.
        if ((tag >= 0 && tag <= 8) || tag == 18 || tag == 19 || tag < 0) {
            value.assign(reinterpret_cast<const char*>(data), fieldLength);
        } else if (tag != 9) {
            if (!ExtractV2String(data, fieldLength, &value)) return std::string();
        }
        if (!value.empty()) values[tag] = value;
        // Field data is padded to an even length, so a 5-byte field advances pos by 4 + 5 + 1 =
        // 10.
        pos += 4 + fieldLength + (fieldLength & 1);
    }
    std::string path;
    // Tag 19 comes first, then tag 18; a missing tag leaves its part out.
    if (auto it = values.find(19); it != values.end()) path = it->second;
    if (auto it = values.find(18); it != values.end()) path += it->second;
    return path;
}

void SwapAliasRec(MacAliasRec& rec) {
    // The version is read big-endian before anything is swapped, so rec must still be in record
    // order. Other versions get only their first five fields swapped.
    UInt16 version = BE16(reinterpret_cast<const unsigned char*>(&rec) + 6);
    Swap32At(rec, 0);
    Swap16At(rec, 4);
    Swap16At(rec, 6);
    Swap16At(rec, 8);
    if (version == 3) {
        for (size_t offset : {12, 16, 24, 28, 34, 60, 64}) Swap32At(rec, offset);
    } else if (version == 2) {
        for (size_t offset : {38, 46, 114, 118, 122, 126, 134}) Swap32At(rec, offset);
        for (size_t offset : {42, 44, 130, 132, 138}) Swap16At(rec, offset);
    }
}

std::string MA_ConvertUTF16_BE_to8(const std::vector<UInt16>& units) {
    if (units.empty()) return std::string();
    SuperString text;
    const auto* begin = reinterpret_cast<const unsigned char*>(units.data());
    text.assign(begin, begin + units.size() * 2, kCFStringEncodingUTF16BE);
    return text.utf8_cstr();
}

void MA_LogString(const char* utf8) {
    Log(utf8);
}

int math_gcd(int a, int b) {
    while (b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

void math_reduce(int& a, int& b) {
    int g = math_gcd(a, b);
    // g is 0 only when both values are 0. Example: 1920 and 1080 give g = 120, which leaves 16 and
    // 9.
    if (g == 0) return;
    a /= g;
    b /= g;
}
