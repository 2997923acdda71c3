/*
 * Holds a time as days, hours, minutes, seconds, frames at 75 per second and records at 4 per
 * frame, with the sign kept apart in i_negB. Each setter normalises through Set, which takes
 * frames, or Set_Records. Each getter rebuilds a total from the fields, so arithmetic runs on
 * UInt32 record counts. Text is parsed field by field from the right. CopyMSFToC renders the value
 * in the layout chosen by kTimeCodeType.
 */
#include "foundation/CDHMSF.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/AssertAlert.h"
#include "foundation/SuperString.h"

// Spelled-out duration of an interval in seconds (+1 reference).
CFStringRef CFTimeIntervalCopyString(double seconds);

namespace {

constexpr UInt32 kRecordsPerFrame = 4;
constexpr UInt32 kFramesPerSecond = 75;
// 300 records per second, 18000 per minute, and 6,480,000 frames per day.
constexpr UInt32 kRecordsPerSecond = kRecordsPerFrame * kFramesPerSecond;
constexpr UInt32 kRecordsPerMinute = kRecordsPerSecond * 60;
constexpr UInt32 kFramesPerDay = kFramesPerSecond * 86400;

// atoi without its undefined overflow: leading blanks, a sign and digits,
// saturating at the range of int.
long long readField(const std::string& field) {
    errno = 0;
    long v = std::strtol(field.c_str(), nullptr, 10);
    // Where long is wider than int, strtol's own saturation still lies beyond int, so these clamps
    // bring it down to INT_MAX or INT_MIN.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return v;
}

// Cuts a UTF-8 text to fit in size - 1 bytes without splitting a character.
void copyUtf8(const char* text, char* buffer, size_t size) {
    size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace

CDHMSF::CDHMSF(const char* text) {
    std::string rest = text ? text : "";
    if (!rest.empty() && rest[0] == '-') {
        i_negB = true;
        rest.erase(0, 1);
    }
    struct FieldRule {
        char separator;
        long long multiplier;
        bool optional;
    };
    // Fields are taken from the right: records after '.', then frames, seconds and minutes after
    // ':'. The minutes rule takes whatever text is left when no colon remains.
    static constexpr FieldRule kFields[] = {
        {'.', 1, true},
        {':', kRecordsPerFrame, false},
        {':', kRecordsPerSecond, false},
        {':', kRecordsPerMinute, false},
    };
    long long total = 0;
    for (const FieldRule& rule : kFields) {
        std::string field;
        const size_t at = rest.rfind(rule.separator);
        if (at != std::string::npos) {
            field = rest.substr(at + 1);
            rest.erase(at);
        } else if (!rule.optional) {
            field.swap(rest);
        }
        // For example, "1:02:03.2" gives 2 + 3×4 + 2×300 + 1×18000 = 18614 records.
        if (!field.empty()) total += readField(field) * rule.multiplier;
    }
    // Fields with a minus sign inside the text cannot make a negative magnitude.
    Set_Records(total > 0 ? static_cast<unsigned long long>(total) : 0);
}

CDHMSF::CDHMSF(double secs) {
    i_negB = secs < 0;
    // Adding 0.5 rounds to the nearest record: 1.5 s gives 450.5, which becomes 450. A value at or
    // above 2^64 saturates, and NaN becomes 0.
    const double scaled = std::fabs(secs) * kRecordsPerSecond + 0.5;
    unsigned long long n = 0;
    if (std::isnan(scaled)) {
        n = 0;
    } else if (scaled >= 18446744073709551615.0) {
        n = ULLONG_MAX;
    } else {
        n = static_cast<unsigned long long>(scaled);
    }
    Set_Records(n);
}

void CDHMSF::Set(unsigned long long f) {
    // Records are cleared here; Set_Records sets them after calling Set.
    records = 0;
    frames = static_cast<UInt8>(f % kFramesPerSecond);
    seconds = static_cast<UInt8>((f / kFramesPerSecond) % 60);
    minutes = static_cast<UInt8>((f / (kFramesPerSecond * 60)) % 60);
    hours = static_cast<UInt8>((f / (kFramesPerSecond * 3600)) % 24);
    days = static_cast<UInt16>(f / kFramesPerDay);
}

void CDHMSF::Set_Records(unsigned long long n) {
    Set(n / kRecordsPerFrame);
    records = static_cast<UInt8>(n % kRecordsPerFrame);
}

void CDHMSF::Set_HMSF(unsigned int p) {
    const UInt32 hh = (p >> 24) & 0xFF, mm = (p >> 16) & 0xFF, ss = (p >> 8) & 0xFF, ff = p & 0xFF;
    // 270000 and 4500 are frames per hour and per minute. For example, 0x01020304 gives 270000 +
    // 9000 + 225 + 4 = 279229 frames.
    Set(hh * 270000u + mm * 4500u + ss * kFramesPerSecond + ff);
}

UInt32 CDHMSF::GetTotalSeconds() const {
    SS_ASSERT(!i_negB);
    return UInt32(days) * 86400u + UInt32(hours) * 3600u + UInt32(minutes) * 60u + seconds;
}

UInt32 CDHMSF::GetTotalFrames() const {
    SS_ASSERT(!i_negB);
    return GetTotalSeconds() * kFramesPerSecond + frames;
}

UInt32 CDHMSF::Get_Records() const {
    SS_ASSERT(!i_negB);
    return GetTotalFrames() * kRecordsPerFrame + records;
}

double CDHMSF::GetAs_CFTimeInterval() const {
    // Dividing the record count by 300 gives seconds, and the sign is then applied from i_negB.
    const double secs = Get_Records() / double(kRecordsPerSecond);
    return i_negB ? -secs : secs;
}

CDHMSF operator+(const CDHMSF& a, const CDHMSF& b) {
    CDHMSF result = a;
    // Only the magnitudes are added, and the result keeps a's sign whatever b's sign is.
    result.Set_Records(UInt32(a.Get_Records() + b.Get_Records()));
    return result;
}

CDHMSF operator-(const CDHMSF& a, const CDHMSF& b) {
    CDHMSF result = a;
    const UInt32 left = a.Get_Records();
    const UInt32 right = b.Get_Records();
    // When b is larger, the difference is stored and a's sign is flipped: 100 records minus 300
    // records gives 200 records with the opposite sign.
    if (right > left) {
        result.i_negB = !a.i_negB;
        result.Set_Records(right - left);
    } else {
        result.Set_Records(left - right);
    }
    return result;
}

char* CopyMSFToC(const CDHMSF& value, char* buffer, kTimeCodeType type) {
    if (!buffer) return buffer;
    char* out = buffer;
    size_t room = kTimeCodeBufferSize;
    // A leading minus takes one byte of the buffer's room.
    if (value.i_negB) {
        *out++ = '-';
        --room;
    }
    const int D = value.days, H = value.hours, M = value.minutes, S = value.seconds, F = value.frames;
    if (type == 1) {
        // The sign is already in front: spell out the magnitude.
        SuperString words(CFTimeIntervalCopyString(std::fabs(value.GetAs_CFTimeInterval())), false);
        copyUtf8(words.utf8_cstr(), out, room);
        return buffer;
    }
    const int T = H * 60 + M;
    // Minutes and seconds rounded by the frames, for the short layouts.
    int roundedT = T, roundedS = S;
    // 38 of 75 frames is more than half a second, so the seconds round up, and 59 carries into the
    // minutes. Only the final short layout uses these rounded values.
    if (F >= 38) {
        if (S == 59) {
            ++roundedT;
            roundedS = 0;
        } else {
            ++roundedS;
        }
    }
    // These layouts keep frames: days lead when present, hours show from 2 up, and below that the
    // total minutes T (under 120) lead.
    if (type == 3 || type == 4) {
        if (D > 0) {
            std::snprintf(out, room, "%.2d:%.2d:%.2d:%.2d:%.2d", D, H, M, S, F);
        } else if (H >= 2) {
            std::snprintf(out, room, "%.2d:%.2d:%.2d:%.2d", H, M, S, F);
        } else if (type == 3) {
            std::snprintf(out, room, "%.2d:%.2d:%.2d", T, S, F);
        } else {
            // Type 4 writes fractional seconds: T=5, S=3, F=30 gives "05:3.400".
            const float secs = float(S) + float(F) / 75.0f;
            std::snprintf(out, room, "%.2d:%.3f", T, double(secs));
        }
    } else if (D > 0) {
        std::snprintf(out, room, "%d:%.2d:%.2d:%.2d", D, H, M, S);
    } else if (H >= 2 || (type == 2 && H == 1)) {
        std::snprintf(out, room, "%d:%.2d:%.2d", H, M, S);
    } else {
        // For example, 1 h 5 min 59 s with F=40 under type 0 gives T=65, which rounds to "66:00".
        std::snprintf(out, room, "%d:%.2d", roundedT, roundedS);
    }
    return buffer;
}
