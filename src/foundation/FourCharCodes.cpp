// Four-character codes and their texts, hexadecimal forms, Unicode escapes,
// the string hashes and digest, and the reversible hexadecimal obfuscation.

#include "foundation/FourCharCodes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include <QCryptographicHash>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

namespace {

constexpr OSType kFirstStringNumber = 0x20202030; // "   0"
constexpr OSType kLastStringNumber = 0x20202046;  // "   F"
constexpr OSType kFourSpaces = 0x20202020;

// The code of the last four bytes, most significant first; with number, the
// texts "   0" to "   F" give the number they spell.
OSType CodeOfLastFour(const unsigned char* bytes, size_t count, bool number) {
    if (!bytes || count < 4) return kNoOSType;
    const unsigned char* b = bytes + count - 4;
    OSType code = OSType(b[0]) << 24 | OSType(b[1]) << 16 | OSType(b[2]) << 8 | OSType(b[3]);
    if (number && OSType_IsStringNumber(code)) {
        const char text[5] = {char(b[0]), char(b[1]), char(b[2]), char(b[3]), '\0'};
        code = Hex_To_ULong(text);
    }
    return code;
}

// Rotates the bytes taken as one bit string so that the bit at position bits
// becomes the first; negative values rotate the other way. Any amount works:
// it is taken modulo the bit length.
void RotateBits(std::vector<unsigned char>& bytes, long bits) {
    const long long nbits = static_cast<long long>(bytes.size()) * 8;
    if (nbits == 0) return;
    long long shift = bits % nbits;
    if (shift < 0) shift += nbits;
    if (shift == 0) return;
    std::vector<unsigned char> out(bytes.size(), 0);
    for (long long i = 0; i < nbits; ++i) {
        const long long src = (i + shift) % nbits;
        const int bit = (bytes[size_t(src / 8)] >> (7 - src % 8)) & 1;
        out[size_t(i / 8)] |= static_cast<unsigned char>(bit << (7 - i % 8));
    }
    bytes.swap(out);
}

// ASCII only, whatever the locale says of other bytes.
bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view View(const ustring& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

// ---- Four-character codes

bool OSType_IsNumber(OSType osType, bool warn) {
    const bool isNumber = osType < kFourSpaces;
    if (warn && isNumber && osType > kMaxOSTypeNumber) {
        Logf("$$ osType is a number, but > 15: <%s>\n", ULong_To_HexStr(osType).utf8_cstr());
        SS_ASSERT(osType <= kMaxOSTypeNumber);
    }
    return isNumber;
}

bool OSType_IsStringNumber(OSType code) {
    return code >= kFirstStringNumber && code <= kLastStringNumber;
}

OSType OSType_FromNumber(UInt32 n) {
    const std::string hex = ULong_To_Hex(n);
    // Only the last hexadecimal digit survives, after three spaces.
    return (kFourSpaces & 0xFFFFFF00u) | static_cast<unsigned char>(hex.back());
}

UInt32 OSType_ToNumber(OSType code) {
    char text[5];
    return Hex_To_ULong(OSTypeToChar(code, text));
}

OSType CharToOSType(const char* text, bool number) {
    if (!text) return kNoOSType;
    return CodeOfLastFour(reinterpret_cast<const unsigned char*>(text), std::strlen(text), number);
}

char* OSTypeToChar(OSType code, char* buffer5) {
    if (OSType_IsNumber(code, true)) code = OSType_FromNumber(code);
    buffer5[0] = static_cast<char>(code >> 24);
    buffer5[1] = static_cast<char>(code >> 16);
    buffer5[2] = static_cast<char>(code >> 8);
    buffer5[3] = static_cast<char>(code);
    buffer5[4] = '\0';
    return buffer5;
}

SuperString OSTypeToString(OSType code) {
    // Every dictionary access by code comes here, from any thread. Never
    // destroyed, so late static destructors may still ask.
    static std::mutex* const s_lock = new std::mutex;
    static auto* const s_cache = new std::map<OSType, SuperString>;
    {
        std::lock_guard<std::mutex> guard(*s_lock);
        const auto it = s_cache->find(code);
        if (it != s_cache->end()) return it->second;
    }

    // Made outside the lock: the warning of an oversized number logs.
    SuperString text;
    if (code == kNoOSType) {
        text = SuperString("-");
    } else {
        char buf[5];
        text = SuperString(OSTypeToChar(code, buf));
    }

    std::lock_guard<std::mutex> guard(*s_lock);
    return s_cache->emplace(code, text).first->second;
}

void OSType_ToLower(OSType* code) {
    if (!code) return;
    OSType lowered = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int b = std::tolower(static_cast<unsigned char>(*code >> shift));
        lowered |= OSType(static_cast<unsigned char>(b)) << shift;
    }
    *code = lowered;
}

OSType SuperString::GetAs_OSType(bool fill) const {
    const ustring& bytes = utf8();
    if (!fill) return CodeOfLastFour(bytes.data(), bytes.size(), true);
    unsigned char first[4] = {' ', ' ', ' ', ' '};
    std::copy_n(bytes.begin(), std::min<size_t>(4, bytes.size()), first);
    return CodeOfLastFour(first, 4, true);
}

// ---- Hexadecimal

std::string ULong_To_Hex(UInt32 value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.8lx", static_cast<unsigned long>(value));
    return buf;
}

std::string ULLong_To_Hex(UInt64 value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.16llx", static_cast<unsigned long long>(value));
    return buf;
}

SuperString ULong_To_HexStr(UInt32 value) {
    std::string text = "0x" + ULong_To_Hex(value);
    for (size_t i = 2; i < text.size(); ++i) text[i] = static_cast<char>(std::toupper(text[i]));
    return SuperString(text.c_str());
}

UInt32 Hex_To_ULong(const char* text) {
    return static_cast<UInt32>(Hex_To_ULLong(text));
}

UInt64 Hex_To_ULLong(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 16);
    return end == text ? 0 : v;
}

ustring Hexify(const unsigned char* bytes, size_t length, bool upper) {
    ustring out;
    if (!bytes) return out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        char bufAC[3];
        std::snprintf(bufAC, sizeof bufAC, upper ? "%.2X" : "%.2x", static_cast<unsigned>(bytes[i]));
        SS_ASSERT(strlen(bufAC) == 2);
        out.append(reinterpret_cast<const unsigned char*>(bufAC), 2);
    }
    return out;
}

ustring Hexify(const std::vector<unsigned char>& bytes, bool upper) {
    return Hexify(bytes.data(), bytes.size(), upper);
}

std::vector<unsigned char> UnHexify(const ustring& digits) {
    std::vector<unsigned char> out;
    out.reserve(digits.size() / 2);
    // A trailing unpaired digit is dropped.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const char pair[3] = {char(digits[i]), char(digits[i + 1]), '\0'};
        const unsigned int val = static_cast<unsigned int>(std::strtoul(pair, nullptr, 16));
        const unsigned char i_prevChar = static_cast<unsigned char>(val);
        SS_ASSERT(i_prevChar == val);
        out.push_back(i_prevChar);
    }
    return out;
}

bool SuperString::IsHexString() const {
    for (unsigned char b : utf8())
        if (!IsHexDigit(b)) return false;
    return true;
}

SuperString UTF8HexToString(const char* text) {
    SuperString s;
    s.Set(text, kCFStringEncodingUTF8);
    s.UnScramble(0);
    return s;
}

bool SuperString::GetUnicodeHexStr(SuperString* out) const {
    const std::string_view bytes = View(utf8());
    const size_t at = bytes.find("\\u");
    if (at == std::string_view::npos) return false;
    const std::string_view digits = bytes.substr(at + 2, 4);
    const bool ok = digits.size() == 4 && std::all_of(digits.begin(), digits.end(), [](char c) {
                        return IsHexDigit(static_cast<unsigned char>(c));
                    });
    if (out) *out = FromUTF8(ok ? "\\u" + std::string(digits) : std::string(digits));
    return ok;
}

SuperString SuperString::UnicodeHexToStr() const {
    if (size() <= 2) return SuperString();
    return UTF32ByteToString(Hex_To_ULong(utf8_cstr() + 2));
}

SuperString UTF32ByteToString(UInt32 codePoint) {
    if (codePoint == 0) return SuperString();
    const UInt32 seq[2] = {codePoint, 0};
    return SuperString(seq, size_t(-1));
}

SuperString UTF8BytesToString(UInt32 packed) {
    const char bytes[5] = {char(packed >> 24), char(packed >> 16), char(packed >> 8), char(packed), '\0'};
    SuperString s;
    s.Set(bytes, kCFStringEncodingUTF8);
    return s;
}

CFStringEncoding ValidateEncoding(CFStringEncoding enc) {
    return enc == kCFStringEncodingInvalidId ? kCFStringEncodingMacRoman : enc;
}

// ---- Digest, hashes and obfuscation

SuperString SuperString::md5() const {
    const ustring& bytes = utf8();
    const size_t n = bytes.size();
    const UInt32 convertedN = static_cast<UInt32>(n);
    SS_ASSERT(n == convertedN);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(n)),
        QCryptographicHash::Md5);
    const ustring hex = Hexify(reinterpret_cast<const unsigned char*>(digest.constData()),
                               static_cast<size_t>(digest.size()), false);
    return FromUTF8(std::string(View(hex)));
}

namespace {

// Bytes read back as every setter from UTF-8 bytes reads them: up to the
// first zero byte, through the fallback chain when they are not UTF-8.
ustring Reread(const unsigned char* bytes, size_t count) {
    const ustring zeroEnded(bytes, count);
    SuperString s;
    s.Set(zeroEnded.c_str(), kCFStringEncodingUTF8);
    return s.utf8();
}

} // namespace

UInt32 SuperString::GetAs_Hash() const {
    // Pieces of four UTF-8 bytes, the last one filled with spaces. A cut
    // inside a character leaves the piece and the rest to be read again as
    // Windows Latin 1, which stored hashes follow. For some texts that
    // re-reading never ends (each cut rest comes back longer than the piece
    // taken); where the texts whose hashing ends need a small multiple of
    // their length, the rest is then taken as it stands.
    ustring rest = utf8();
    size_t at = 0;
    size_t zeroAt = rest.find('\0');
    size_t budget = 256 * rest.size() + 4096;
    UInt32 hash = 0;
    while (at < rest.size()) {
        const size_t n = std::min<size_t>(4, rest.size() - at);
        ustring piece = Reread(rest.data() + at, n);
        at += n;
        while (piece.size() < 4) piece.push_back(' ');
        hash ^= CodeOfLastFour(piece.data(), piece.size(), true);
        if (at == rest.size() || budget == 0) continue;
        const bool cutInside = (rest[at] & 0xC0) == 0x80;
        if (!cutInside && (zeroAt == ustring::npos || zeroAt < at)) continue;
        const size_t left = rest.size() - at;
        budget = left < budget ? budget - left : 0;
        rest = Reread(rest.data() + at, left);
        at = 0;
        zeroAt = ustring::npos;
    }
    return hash;
}

UInt64 SuperString::GetAs_Hash64() const {
    const SuperString digest = md5();
    const std::string_view hex = View(digest.utf8());
    const UInt64 high = FromUTF8(std::string(hex.substr(0, 16))).GetAs_Hash();
    const UInt64 low = FromUTF8(std::string(hex.substr(16))).GetAs_Hash();
    return high << 32 | low;
}

SuperString& SuperString::Scramble(short bits) {
    const ustring& text = utf8();
    if (text.empty()) return *this;
    std::vector<unsigned char> bytes(text.begin(), text.end());
    if (bits != 0) RotateBits(bytes, bits);
    const ustring hex = Hexify(bytes, false);
    Set(reinterpret_cast<const unsigned char*>(hex.c_str()), kCFStringEncodingUTF8);
    return *this;
}

SuperString& SuperString::UnScramble(short bits) {
    if (empty() || !IsHexString()) return *this;
    std::vector<unsigned char> bytes = UnHexify(utf8());
    if (bits != 0) RotateBits(bytes, bits);
    // Decoding stops at the first zero byte.
    bytes.push_back(0);
    Set(bytes.data(), kCFStringEncodingUTF8);
    return *this;
}
