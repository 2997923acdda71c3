// printf-style formatting into strings, the shared formatting buffer, decimal
// texts of numbers and pointers, byte counts, and small byte-level helpers.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "foundation/AssertAlert.h"
#include "foundation/SuperString.h"
#include "threads/CMutex.h"
#include "threads/CThreads.h"

namespace {

// vsnprintf is given one byte less than the buffer, and the buffer's last
// byte is zeroed besides, so the text always ends inside the buffer.
constexpr size_t kFormatLimit = CThreads::kSprintfBufSize - 1;

// Numbers written by the program are read back with "." as the decimal point
// whatever the user's locale says.
locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

} // namespace

char* mt_vsnprintf(const char* format, va_list args) {
    char* buf = CThreads::GetSprintfBuf();
    if (format)
        std::vsnprintf(buf, kFormatLimit, format, args);
    else
        buf[0] = '\0';
    buf[CThreads::kSprintfBufSize - 1] = '\0';
    return buf;
}

CMutex* GetSprintfMutex() {
    // Never destroyed: logging from late static destructors still takes it.
    static CMutex* const s_mutex = [] {
        auto* mutex = new CMutex;
        if (mutex->GetError()) std::fputs("error creating vsprintf mutex", stdout);
        return mutex;
    }();
    return s_mutex;
}

SuperString& SuperString::ssprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vssprintf(format, args);
    va_end(args);
    return *this;
}

SuperString& SuperString::vssprintf(const char* format, va_list args) {
    // A null format makes the current value the format. That is for formats
    // the program built itself; text from outside (files, tags, the network,
    // the user) is never a format: pass it as an argument to "%s" or "%@".
    const SuperString formatStr = format ? SuperString(format) : *this;

    if (formatStr.Contains("%@") || formatStr.Contains("$@")) {
        // Byte arguments have no place among CF values: "%s" is read as UTF-8
        // here, not as the caller's bytes, so say so and go on.
        SS_ASSERT(!formatStr.Contains("%s"));
        SS_ASSERT(!formatStr.Contains("$s"));
        Set(CFStringCreateWithFormatAndArguments(nullptr, formatStr.ref(), args), false);
        return *this;
    }

    const char* text = mt_vsnprintf(formatStr.utf8_cstr(), args);
    Set(reinterpret_cast<const unsigned char*>(text), kCFStringEncodingUTF8);
    return *this;
}

SuperString& SuperString::append(double value, short decimals) {
    SuperString format;
    format.ssprintf("%%.%dlf", decimals < 0 ? 0 : static_cast<int>(decimals));
    SuperString number;
    number.ssprintf(format.utf8_cstr(), value);
    return append_utf8(number.utf8());
}

SuperString PtrToString(const void* ptr) {
    // glibc writes a null "%p" as "(nil)", so the digits are made directly.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ptr)));
    std::string text = "0x";
    text += digits;
    return SuperString(text.c_str());
}

void SuperString::Set(unsigned long long n) {
    ssprintf("%llu", n);
}

void SuperString::Set(long long n) {
    ssprintf("%lld", n);
}

void SuperString::Set_Ptr(char* ptr) {
    ssprintf("%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ptr)));
}

UInt64 SuperString::GetAs_UInt64() const {
    unsigned long long n = 0;
    if (std::sscanf(utf8_cstr(), "%llu", &n) != 1) return 0;
    return n;
}

SInt64 SuperString::GetAs_SInt64() const {
    long long n = 0;
    if (std::sscanf(utf8_cstr(), "%lld", &n) != 1) return 0;
    return n;
}

void* SuperString::GetAs_Ptr() const {
    unsigned long long n = 0;
    if (std::sscanf(utf8_cstr(), "%llu", &n) != 1) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(n));
}

float CStringToFloat(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const float f = strtof_l(text, &end, CLocale());
    return end == text ? 0 : f;
}

double CStringToDouble(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const double d = strtod_l(text, &end, CLocale());
    return end == text ? 0 : d;
}

bool SuperString::IsNumeric() const {
    const ustring& bytes = utf8();
    if (bytes.empty()) return false;
    for (unsigned char b : bytes)
        if (b < '0' || b > '9') return false;
    return true;
}

SuperString FormatBytes(UInt64 n) {
    double x = static_cast<double>(n);
    const char* unit = "b";
    // The unit is chosen before rounding, so 1048575 is "1024 K".
    if (n >= 1024) {
        x /= 1024;
        if (x < 1024) {
            unit = "K";
        } else if ((x /= 1024) < 1024) {
            unit = "MB";
        } else if ((x /= 1024) < 1024) {
            unit = "GB";
        } else {
            x /= 1024;
            unit = "TB";
        }
    }
    SuperString text;
    text.ssprintf("%.1f %s", x, unit);
    text.Replace(".0", "", true);
    return text;
}

UInt64 ParseBytes(SuperString text) {
    SuperString unit;
    text.Split(" ", &unit);

    // atoi, without its undefined overflow: out-of-range values are clamped.
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    UInt64 bytes = static_cast<UInt64>(static_cast<SInt64>(n));

    static const struct {
        const char* name;
        int shift;
    } kUnits[] = {{"TB", 40}, {"GB", 30}, {"MB", 20}, {"K", 10}};
    for (const auto& u : kUnits) {
        if (CFStringEqual(unit.ref(), SuperString(u.name).ref(), false)) {
            bytes <<= u.shift;
            break;
        }
    }
    return bytes;
}

bool SuperString::Contains(const SuperString& other) const {
    const ustring& needle = other.utf8();
    return needle.empty() || utf8().find(needle) != ustring::npos;
}

void SuperString::Set_CFData(CFDataRef data, CFStringEncoding enc) {
    if (!data) {
        Set(CFStringRef(nullptr), true);
        return;
    }
    if (enc == kSS_DefaultEncoding) enc = GetDefaultEncoding();
    // Undecodable bytes give null, which Set turns into the empty string.
    Set(CFStringCreateWithBytes(CFDataGetBytePtr(data), CFDataGetLength(data), enc, true), false);
}

SuperString& SuperString::append_char(char c) {
    if (c == '\0') return *this;
    const char text[2] = {c, '\0'};
    CFStringRef s = CFStringCreateWithC(text, kCFStringEncodingASCII);
    append_CFString(s);
    CFRelease(s);
    return *this;
}

const char* strrstr(const char* text, const char* needle) {
    if (!text || !needle || !*needle) return nullptr;
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(needle);
    if (m > n) return nullptr;
    for (size_t i = n - m + 1; i-- > 0;)
        if (std::memcmp(text + i, needle, m) == 0) return text + i;
    return nullptr;
}

void SplitOffExtension(std::string& text, std::string* extension) {
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return;
    if (extension) *extension = text.substr(dot);
    text.erase(dot);
}
