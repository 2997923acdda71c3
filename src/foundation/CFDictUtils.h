#pragma once
// Functions on raw dictionaries, arrays, numbers and dates, for code that
// holds a CoreFoundation container without a wrapper. Keys of the Dict_
// functions are read in the default 8-bit encoding. Getters hand out borrowed
// values; a value of a kind a getter cannot read answers its default.
//
// These stored forms differ from CCFDictionary's: numbers are SInt64 and a
// rectangle also carries "Width" and "Height".

#include <string>

#include <QDateTime>

#include "foundation/RGBColor.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDate.h"

// Empty mutable containers; 0, or 1 with a null out when none could be made.
int CFDictionaryCreate(CFMutableDictionaryRef* out);
int CFArrayCreate(CFMutableArrayRef* out);

// +1 numbers.
CFNumberRef CFNumberCreateWithSInt32(int value);
CFNumberRef CFNumberCreateWithUInt32(unsigned int value);       // SInt32 of the same bits
CFNumberRef CFNumberCreateWithUInt64(unsigned long long value); // SInt64 of the same bits
CFNumberRef CFNumberCreateWithFloat(float value);
CFNumberRef CFNumberCreateWithDouble(double value);
// 0 (after an assertion) for a value that is not a number.
double CFNumberToDouble(const CFNumberRef& numRef);

void Dict_Set_Str(CFMutableDictionaryRef dict, const char* key, CFStringRef value);
void Dict_Set_Str(CFMutableDictionaryRef dict, const char* key, const char* value);
CFStringRef Dict_Get_Str(CFDictionaryRef dict, const char* key);
bool Dict_Get_Str(CFDictionaryRef dict, const char* key, std::string& out);
bool Dict_Get_Str(CFDictionaryRef dict, const char* key, std::basic_string<unsigned char>& out);
bool Dict_Get_Str(CFDictionaryRef dict, const char* key, SuperString* out);
void Dict_Set_OSType(CFMutableDictionaryRef dict, const char* key, OSType code);
OSType Dict_Get_OSType(CFDictionaryRef dict, const char* key, OSType defaultValue);
void Dict_Set_Bool(CFMutableDictionaryRef dict, const char* key, bool value);
bool Dict_Get_Bool(CFDictionaryRef dict, const char* key, bool defaultValue);
void Dict_Set_Float(CFMutableDictionaryRef dict, const char* key, float value);
float Dict_Get_Float(CFDictionaryRef dict, const char* key, float defaultValue);
void Dict_Set_Long(CFMutableDictionaryRef dict, const char* key, long value);
void Dict_Set_Long(CFMutableDictionaryRef dict, CFStringRef key, long value);
long Dict_Get_Long(CFDictionaryRef dict, const char* key, long defaultValue);
void Dict_Set_Dict(CFMutableDictionaryRef dict, const char* key, CFDictionaryRef value);
void Dict_Set_Array(CFMutableDictionaryRef dict, const char* key, CFArrayRef value);
void Dict_Set_Data(CFMutableDictionaryRef dict, const char* key, CFDataRef value);
void Dict_Set_Date(CFMutableDictionaryRef dict, const char* key, CFDateRef value);
CFDictionaryRef Dict_Get_Dict(CFDictionaryRef dict, const char* key);
CFArrayRef Dict_Get_Array(CFDictionaryRef dict, const char* key);
CFDataRef Dict_Get_Data(CFDictionaryRef dict, const char* key);
// +1, or null.
CFMutableDictionaryRef Dict_Copy_Dict(CFDictionaryRef dict, const char* key);
CFDateRef Dict_Copy_Date(CFDictionaryRef dict, const char* key);
void Dict_Set_Rect(CFMutableDictionaryRef dict, const char* key, const Rect& r);
// The key is a UTF-8 key path here.
Rect Dict_Get_Rect(CFDictionaryRef dict, const char* key);
void Dict_Set_Color(CFMutableDictionaryRef dict, const char* key, const RGBColor& color);
RGBColor Dict_Get_Color(CFDictionaryRef dict, const char* key);

// -1 when no element equals value (numbers compare across kinds).
CFIndex Array_GetLongIndex(CFArrayRef array, long value);
long long Array_GetIndLong(CFArrayRef array, long long index);
SuperString Array_GetIndStr(CFArrayRef array, long index);
void Array_Add_Long(CFMutableArrayRef array, unsigned int value);
// Index -2 appends.
void Array_Add_Long_AtIndex(CFMutableArrayRef array, long long index, unsigned int value);
// Index equal to the count appends.
void Array_SetIndLong(CFMutableArrayRef array, long long index, long value);
void Array_Append_ColorSpec(CFMutableArrayRef array, const ColorSpec& spec);
// Index -2 is the last entry; a bad index throws -20002.
ColorSpec Array_GetInd_ColorSpec(CFArrayRef array, long long index);

// Gregorian dates in the cached current time zone; a null date is time 0.
CFGregorianDate CFDateGetGregorian(CFDateRef date);
CFDateRef CFDateCreateWithGregorian(const CFGregorianDate& gdate); // +1
// a - b in seconds; 3600 when only b is missing, -3600 when only a is.
double CFDateDifference(CFDateRef a, CFDateRef b);
QDateTime CFDateGetQDateTime(CFDateRef date);
CFDateRef CFDateCreateFromQDateTime(const QDateTime& dateTime); // +1
long long CFSecondsToMilliseconds(double seconds);
double CFMillisecondsToSeconds(long long ms);
