#pragma once
// Song names: the scanner that cuts a file name into up to five parts and
// finds the one that is a track number, the twelve layouts that say which
// part is album, track, song and artist, and the compact date-time of the
// binary library file.

#include "foundation/SP_IndexType.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDate.h"

constexpr int kSP_MaxParts = 5;
constexpr int kSP_PartSize = 256; // 255 bytes and the terminating zero

// The scanner's result; the caller clears it before the call.
struct SP_StringRec {
    SInt16 count = 0;
    SInt16 trackIndex = -1;
    char parts[kSP_MaxParts][kSP_PartSize] = {};
};

// Scans a file name without its extension (UTF-8). File names come from
// outside: a name that would need a sixth part keeps the rest in the fifth,
// and a part is cut at 255 bytes on a character boundary.
void SP_Parse(const char* name, SP_StringRec& rec, bool dropLeadingNumber);
// For formats 1 to 12: the role of the part at positions 0 to 3; entries 4
// and 5 are left alone. Any other format asserts and gives Song, Artist,
// Track, Album.
void SP_FormatToIndices(short format, short (&positions)[6]);
// "Album", "Track", "Song", "Artist".
SuperString SP_IndexTypeToString(SP_IndexType type);
// An empty part becomes the localised "Unknown Album", "Unknown Artist" or
// "Unknown Song" (a track stays empty); answers whether it was empty.
bool SP_VerifyStringExists(SP_IndexType type, SuperString* part);

// A date and time in 32 bits: year - 2000 (bits 0-5), month (6-9), day
// (10-14), hour (15-19), minute (20-25), second (26-31).
struct ShortDateTime {
    UInt32 value = 0;

    UInt32 Year() const { return value & 0x3F; } // years since 2000
    UInt32 Month() const { return (value >> 6) & 0xF; }
    UInt32 Day() const { return (value >> 10) & 0x1F; }
    UInt32 Hour() const { return (value >> 15) & 0x1F; }
    UInt32 Minute() const { return (value >> 20) & 0x3F; }
    UInt32 Second() const { return (value >> 26) & 0x3F; }
    // Each field is cut to its width.
    void Set(UInt32 year, UInt32 month, UInt32 day, UInt32 hour, UInt32 minute, UInt32 second);
};
inline bool operator==(const ShortDateTime& a, const ShortDateTime& b) {
    return a.value == b.value;
}

// The same value as the binary library file stores it: the month, hour and
// minute fields are split and stored in another bit order.
struct ShortDateTime_Disk {
    UInt32 value = 0;
};
inline bool operator==(const ShortDateTime_Disk& a, const ShortDateTime_Disk& b) {
    return a.value == b.value;
}

ShortDateTime SDT_FromDisk(const ShortDateTime_Disk& disk);
ShortDateTime_Disk SDT_ToDisk(const ShortDateTime& date);

// +1: the Gregorian date in the default time zone.
CFDateRef CFDateCreateWithShortDateTime(const ShortDateTime& date);
// The year is kept modulo 64 from 2000; the second is truncated.
ShortDateTime CFDateToShortDateTime(CFDateRef date);
