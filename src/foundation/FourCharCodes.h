#pragma once
// Four-character codes (OSType) and their texts, hexadecimal forms of numbers
// and bytes, and Unicode escapes.

#include <string>
#include <vector>

#include "foundation/SuperString.h"

constexpr OSType kMaxOSTypeNumber = 15;
constexpr OSType kNoOSType = 0xFFFFFFFFu;

// The code of a four-character literal, first character most significant.
constexpr OSType FourCC(const char (&k)[5]) {
    return (OSType(UInt8(k[0])) << 24) | (OSType(UInt8(k[1])) << 16) | (OSType(UInt8(k[2])) << 8) |
           OSType(UInt8(k[3]));
}

bool OSType_IsNumber(OSType code, bool warn = false);
bool OSType_IsStringNumber(OSType code);
OSType OSType_FromNumber(UInt32 n);
UInt32 OSType_ToNumber(OSType code);
OSType CharToOSType(const char* text, bool number = false);
char* OSTypeToChar(OSType code, char* buffer5);
// Thread safe: the text cache is shared by every thread.
SuperString OSTypeToString(OSType code);
void OSType_ToLower(OSType* code);

std::string ULong_To_Hex(UInt32 value);
std::string ULLong_To_Hex(UInt64 value);
SuperString ULong_To_HexStr(UInt32 value);
UInt32 Hex_To_ULong(const char* text);
UInt64 Hex_To_ULLong(const char* text);
ustring Hexify(const unsigned char* bytes, size_t length, bool upper = false);
ustring Hexify(const std::vector<unsigned char>& bytes, bool upper = false);
std::vector<unsigned char> UnHexify(const ustring& digits);
SuperString UTF8HexToString(const char* text);
SuperString UTF32ByteToString(UInt32 codePoint);
SuperString UTF8BytesToString(UInt32 packed);
CFStringEncoding ValidateEncoding(CFStringEncoding enc);
