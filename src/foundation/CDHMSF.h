#pragma once
// Time code of the audio and disc code: a duration or position in days,
// hours, minutes, seconds, CD frames (75 a second) and records (4 a frame,
// 1/300 s). Negative values are carried in i_negB but not computed with:
// taking the total of one raises the assertion "!i_negB" and uses the magnitude.

#include <cstdint>

#include "platform/cf/CFBase.h"

// Text layouts of CopyMSFToC: 0 minutes and seconds, 1 spelled out, 2 with
// hours from one hour, 3 with frames, 4 with fractional seconds; others as 0.
using kTimeCodeType = int;

// Every text CopyMSFToC writes fits in a buffer of this size.
constexpr size_t kTimeCodeBufferSize = 256;

struct CDHMSF {
    bool i_negB = false;
    UInt16 days = 0;
    UInt8 hours = 0;
    UInt8 minutes = 0;
    UInt8 seconds = 0;
    UInt8 frames = 0;
    UInt8 records = 0;

    CDHMSF() = default;
    // "[-][[minutes:]seconds:]frames[.records]", read from the right; never fails.
    explicit CDHMSF(const char* text);
    // Seconds, rounded half up to whole records.
    explicit CDHMSF(double seconds);

    // Setters keep i_negB.
    void Set(unsigned long long cdFrames);
    void Set_Records(unsigned long long totalRecords);
    // Packed bytes 0xHHMMSSFF (not BCD); out-of-range bytes carry.
    void Set_HMSF(unsigned int packed);

    // Totals in unsigned 32 bits; they wrap beyond about 165 days.
    UInt32 Get_Records() const;
    double GetAs_CFTimeInterval() const;

private:
    UInt32 GetTotalSeconds() const;
    UInt32 GetTotalFrames() const;
};

// The result carries the left operand's sign. A difference below zero keeps its
// magnitude and flips that sign rather than wrapping.
CDHMSF operator+(const CDHMSF& a, const CDHMSF& b);
CDHMSF operator-(const CDHMSF& a, const CDHMSF& b);

// Writes the text of the layout into buffer (kTimeCodeBufferSize bytes) and returns it.
char* CopyMSFToC(const CDHMSF& value, char* buffer, kTimeCodeType type);
