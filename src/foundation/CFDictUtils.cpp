/*
 * Reads and writes typed values in raw CoreFoundation dictionaries and arrays, and converts dates
 * between CoreFoundation, Gregorian fields and QDateTime. Every keyed call goes through Get or
 * Put, which turn the C key into a temporary CFString and do nothing when the container or key is
 * null. Values made here pass through PutCreated, which stores them and then releases the creating
 * reference. Rectangles and colours are stored as nested records of SInt64 numbers and are read
 * back through CCFDictionary as SInt16 fields. Each date conversion copies the current time zone
 * for that call and releases it on return.
 */
#include "foundation/CFDictUtils.h"

#include <cmath>

#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFTimeZone.h"

namespace {

using ScString = ScCFReleaser<CFStringRef>;

// Keys of the raw functions are in the default 8-bit encoding.
ScString Key(const char* key) {
    // The temporary returned here lasts until the end of the caller's statement, which covers the
    // call that uses its Get().
    return ScString(CFStringCreateWithC(key, kSS_DefaultEncoding));
}

CFTypeRef Get(CFDictionaryRef dict, const char* key) {
    // A null container or key reads as absent, so every getter built on this falls back to its
    // default or to null.
    if (!dict || !key) return nullptr;
    return CFDictionaryGetValue(dict, Key(key).Get());
}

void Put(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) {
    // A null value is not stored, which leaves any existing entry under the key unchanged.
    if (dict && key && value) CFDictionarySetValue(dict, Key(key).Get(), value);
}

// Stores a value made here and lets go of it.
void PutCreated(CFMutableDictionaryRef dict, const char* key, CFTypeRef created) {
    Put(dict, key, created);
    // The creating reference is released whether or not Put stored the value, so a null dict or
    // key does not leave it unreleased; a null created value is skipped.
    if (created) CFRelease(created);
}

CFNumberRef NewSInt64(SInt64 value) {
    return CFNumberCreate(kCFNumberSInt64Type, &value);
}

bool ReadSInt64(CFTypeRef value, SInt64* out) {
    // CFCast yields null for anything that is not a number, and that null is what sends the
    // callers to their defaults.
    CFNumberRef n = CFCast<CFNumberObj>(value);
    if (!n) return false;
    CFNumberGetValue(n, kCFNumberSInt64Type, out);
    return true;
}

// "Red", "Green", "Blue" of a colour record, each cut to 16 bits.
RGBColor ReadColor(CFDictionaryRef record) {
    RGBColor c{0, 0, 0};
    if (!record) return c;
    CCFDictionary sub(const_cast<CFMutableDictionaryRef>(record), true);
    // The SInt16 read is reinterpreted as unsigned, so a stored -1 comes back as 65535.
    c.red = static_cast<UInt16>(sub.GetAs_SInt16("Red", 0));
    c.green = static_cast<UInt16>(sub.GetAs_SInt16("Green", 0));
    c.blue = static_cast<UInt16>(sub.GetAs_SInt16("Blue", 0));
    return c;
}

void PutColor(CFMutableDictionaryRef record, const RGBColor& color) {
    // Components go in as SInt64, so a full 65535 is stored as 65535 and not as a negative number.
    PutCreated(record, "Red", NewSInt64(color.red));
    PutCreated(record, "Green", NewSInt64(color.green));
    PutCreated(record, "Blue", NewSInt64(color.blue));
}

// Owns one copy of the current time zone for a scope and releases it on destruction; copying is
// deleted so the zone is released exactly once.
struct ScZone {
    ScZone() : zone(CFTimeZoneCopyCurrent_Mutex()) {}
    ~ScZone() {
        if (zone) CFRelease(zone);
    }
    ScZone(const ScZone&) = delete;
    ScZone& operator=(const ScZone&) = delete;
    CFTimeZoneRef zone;
};

} // namespace

// ---- Containers and numbers

int CFDictionaryCreate(CFMutableDictionaryRef* out) {
    // A null out is reported as failure without creating anything.
    if (!out) return 1;
    *out = CFDictionaryCreateMutable(0);
    return *out ? 0 : 1;
}

int CFArrayCreate(CFMutableArrayRef* out) {
    if (!out) return 1;
    *out = CFArrayCreateMutable(0);
    return *out ? 0 : 1;
}

CFNumberRef CFNumberCreateWithSInt32(int value) {
    SInt32 v = value;
    return CFNumberCreate(kCFNumberSInt32Type, &v);
}

CFNumberRef CFNumberCreateWithUInt32(unsigned int value) {
    // The unsigned bits are kept in a signed 32-bit number, so 4294967295 is stored as -1.
    SInt32 v = static_cast<SInt32>(value);
    return CFNumberCreate(kCFNumberSInt32Type, &v);
}

CFNumberRef CFNumberCreateWithUInt64(unsigned long long value) {
    // Values above 9223372036854775807 come out negative; for example, 18446744073709551615 is
    // stored as -1.
    return NewSInt64(static_cast<SInt64>(value));
}

CFNumberRef CFNumberCreateWithFloat(float value) {
    Float32 v = value;
    return CFNumberCreate(kCFNumberFloat32Type, &v);
}

CFNumberRef CFNumberCreateWithDouble(double value) {
    Float64 v = value;
    return CFNumberCreate(kCFNumberFloat64Type, &v);
}

double CFNumberToDouble(const CFNumberRef& numRef) {
    SS_ASSERT(CFGetTypeID(numRef) == CFNumberGetTypeID());
    CFNumberRef n = CFCast<CFNumberObj>(numRef);
    if (!n) return 0;
    Float64 result = 0;
    // Any number kind, integer or floating, is read through the Float64 conversion; for example, a
    // stored SInt64 7 gives 7.0.
    CFNumberGetValue(n, kCFNumberFloat64Type, &result);
    return result;
}

// ---- Dictionary getters and setters

void Dict_Set_Str(CFMutableDictionaryRef dict, const char* key, CFStringRef value) {
    // The string object is stored as given; a null string leaves the entry as it was.
    Put(dict, key, value);
}

void Dict_Set_Str(CFMutableDictionaryRef dict, const char* key, const char* value) {
    PutCreated(dict, key, CFStringCreateWithC(value, kSS_DefaultEncoding));
}

CFStringRef Dict_Get_Str(CFDictionaryRef dict, const char* key) {
    return CFCast<CFStringObj>(Get(dict, key));
}

bool Dict_Get_Str(CFDictionaryRef dict, const char* key, std::string& out) {
    CFStringRef s = Dict_Get_Str(dict, key);
    if (!s) return false;
    // The text comes out in the default 8-bit encoding, while the unsigned-char overload below
    // uses UTF-8.
    CopyCFStringToStd(s, out, kSS_DefaultEncoding);
    return true;
}

bool Dict_Get_Str(CFDictionaryRef dict, const char* key, std::basic_string<unsigned char>& out) {
    CFStringRef s = Dict_Get_Str(dict, key);
    if (!s) return false;
    CopyCFStringToUString(s, out, kCFStringEncodingUTF8, false);
    return true;
}

bool Dict_Get_Str(CFDictionaryRef dict, const char* key, SuperString* out) {
    CFStringRef s = Dict_Get_Str(dict, key);
    if (!s) return false;
    // A null out still returns true, so this form can test whether a string is present without
    // reading it.
    if (out) out->Set(s, true);
    return true;
}

void Dict_Set_OSType(CFMutableDictionaryRef dict, const char* key, OSType code) {
    // The buffer holds four code characters plus the terminator; the code is stored as that text,
    // not as a number.
    char text[5];
    Dict_Set_Str(dict, key, static_cast<const char*>(OSTypeToChar(code, text)));
}

OSType Dict_Get_OSType(CFDictionaryRef dict, const char* key, OSType defaultValue) {
    CFStringRef s = Dict_Get_Str(dict, key);
    if (!s) return defaultValue;
    std::string text;
    CopyCFStringToStd(s, text, kSS_DefaultEncoding);
    // Only a string value is decoded; a number under the key answers the default.
    return CharToOSType(text.c_str(), true);
}

void Dict_Set_Bool(CFMutableDictionaryRef dict, const char* key, bool value) {
    Put(dict, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

bool Dict_Get_Bool(CFDictionaryRef dict, const char* key, bool defaultValue) {
    CFTypeRef value = Get(dict, key);
    // Any value that is present but is not kCFBooleanTrue, such as a number 1 or a string, reads
    // as false rather than as the default.
    return value ? value == kCFBooleanTrue : defaultValue;
}

void Dict_Set_Float(CFMutableDictionaryRef dict, const char* key, float value) {
    PutCreated(dict, key, CFNumberCreateWithFloat(value));
}

float Dict_Get_Float(CFDictionaryRef dict, const char* key, float defaultValue) {
    CFNumberRef n = CFCast<CFNumberObj>(Get(dict, key));
    if (!n) return defaultValue;
    Float32 result = 0;
    // A stored integer is converted to Float32, so a Dict_Set_Long value of 3 reads as 3.0f.
    CFNumberGetValue(n, kCFNumberFloat32Type, &result);
    return result;
}

void Dict_Set_Long(CFMutableDictionaryRef dict, const char* key, long value) {
    PutCreated(dict, key, NewSInt64(value));
}

void Dict_Set_Long(CFMutableDictionaryRef dict, CFStringRef key, long value) {
    CFNumberRef n = NewSInt64(value);
    // The key is used as given, with no encoding step, and the number is released even when
    // nothing was stored.
    if (dict && key) CFDictionarySetValue(dict, key, n);
    CFRelease(n);
}

long Dict_Get_Long(CFDictionaryRef dict, const char* key, long defaultValue) {
    SInt64 result = 0;
    // A floating number under the key is still read, through the SInt64 conversion; only a
    // non-number or an absent value gives the default.
    return ReadSInt64(Get(dict, key), &result) ? static_cast<long>(result) : defaultValue;
}

void Dict_Set_Dict(CFMutableDictionaryRef dict, const char* key, CFDictionaryRef value) {
    Put(dict, key, value);
}

void Dict_Set_Array(CFMutableDictionaryRef dict, const char* key, CFArrayRef value) {
    Put(dict, key, value);
}

void Dict_Set_Data(CFMutableDictionaryRef dict, const char* key, CFDataRef value) {
    Put(dict, key, value);
}

void Dict_Set_Date(CFMutableDictionaryRef dict, const char* key, CFDateRef value) {
    Put(dict, key, value);
}

CFDictionaryRef Dict_Get_Dict(CFDictionaryRef dict, const char* key) {
    return CFCast<CFDictionaryObj>(Get(dict, key));
}

CFArrayRef Dict_Get_Array(CFDictionaryRef dict, const char* key) {
    return CFCast<CFArrayObj>(Get(dict, key));
}

CFDataRef Dict_Get_Data(CFDictionaryRef dict, const char* key) {
    return CFCast<CFDataObj>(Get(dict, key));
}

CFMutableDictionaryRef Dict_Copy_Dict(CFDictionaryRef dict, const char* key) {
    CFDictionaryRef value = Dict_Get_Dict(dict, key);
    // The copy is a new mutable dictionary, so changes to it do not reach the nested record in
    // dict; the caller releases it.
    return value ? CFDictionaryCreateMutableCopy(0, value) : nullptr;
}

CFDateRef Dict_Copy_Date(CFDictionaryRef dict, const char* key) {
    CFDateRef value = CFCast<CFDateObj>(Get(dict, key));
    // The value is retained before return because it is otherwise only borrowed from dict; the
    // caller releases it.
    if (value) CFRetain(value);
    return value;
}

void Dict_Set_Rect(CFMutableDictionaryRef dict, const char* key, const Rect& r) {
    CFMutableDictionaryRef record = nullptr;
    // If the record cannot be created, dict is left untouched.
    if (CFDictionaryCreate(&record) != 0) return;
    PutCreated(record, "Left", NewSInt64(r.left));
    PutCreated(record, "Top", NewSInt64(r.top));
    PutCreated(record, "Right", NewSInt64(r.right));
    PutCreated(record, "Bottom", NewSInt64(r.bottom));
    // Width and Height are computed in SInt64 from the corners; for example, left 10 and right 30
    // give Width 20.
    PutCreated(record, "Width", NewSInt64(static_cast<SInt64>(r.right) - r.left));
    PutCreated(record, "Height", NewSInt64(static_cast<SInt64>(r.bottom) - r.top));
    PutCreated(dict, key, record);
}

Rect Dict_Get_Rect(CFDictionaryRef dict, const char* key) {
    Rect r{0, 0, 0, 0};
    if (!dict || !key) return r;
    // This wrapper resolves the key the way CCFDictionary does, not through Key() above.
    CCFDictionary wrapper(const_cast<CFMutableDictionaryRef>(dict), true);
    CFDictionaryRef found = wrapper.GetAs_Dict(key);
    // A missing or empty record gives the zero rectangle.
    if (!found || CFDictionaryGetCount(found) == 0) return r;
    CCFDictionary record(const_cast<CFMutableDictionaryRef>(found), true);
    r.left = record.GetAs_SInt16("Left", 0);
    r.top = record.GetAs_SInt16("Top", 0);
    SInt16 width = record.GetAs_SInt16("Width", -1);
    SInt16 height = record.GetAs_SInt16("Height", -1);
    // Right and Bottom are used only when Width and Height both read -1. Otherwise the corners are
    // derived; for example, Left 10, Top 5, Width 20 and Height 30 give right 30 and bottom 35,
    // cut to SInt16.
    if (width == -1 && height == -1) {
        r.right = record.GetAs_SInt16("Right", 0);
        r.bottom = record.GetAs_SInt16("Bottom", 0);
    } else {
        r.right = static_cast<SInt16>(r.left + width);
        r.bottom = static_cast<SInt16>(r.top + height);
    }
    return r;
}

void Dict_Set_Color(CFMutableDictionaryRef dict, const char* key, const RGBColor& color) {
    CFMutableDictionaryRef record = nullptr;
    if (CFDictionaryCreate(&record) != 0) return;
    PutColor(record, color);
    PutCreated(dict, key, record);
}

RGBColor Dict_Get_Color(CFDictionaryRef dict, const char* key) {
    return ReadColor(Dict_Get_Dict(dict, key));
}

// ---- Arrays

CFIndex Array_GetLongIndex(CFArrayRef array, long value) {
    if (!array) return -1;
    CFNumberRef n = NewSInt64(value);
    // The value is wrapped as an SInt64 number and matched by CF equality over the whole array;
    // the not-found result is mapped to -1.
    CFIndex index = CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, CFArrayGetCount(array)), n);
    CFRelease(n);
    return index < 0 ? -1 : index;
}

long long Array_GetIndLong(CFArrayRef array, long long index) {
    SInt64 result = 0;
    if (!array || index < 0 || index >= CFArrayGetCount(array)) return 0;
    // An out-of-range index or a non-number element gives 0, the same as a stored 0.
    return ReadSInt64(CFArrayGetValueAtIndex(array, static_cast<CFIndex>(index)), &result) ? result : 0;
}

SuperString Array_GetIndStr(CFArrayRef array, long index) {
    if (!array || index < 0 || index >= CFArrayGetCount(array)) return SuperString();
    CFStringRef s = CFCast<CFStringObj>(CFArrayGetValueAtIndex(array, index));
    return s ? SuperString(s) : SuperString();
}

void Array_Add_Long(CFMutableArrayRef array, unsigned int value) {
    if (!array) return;
    CFNumberRef n = CFNumberCreateWithUInt32(value);
    CFArrayAppendValue(array, n);
    CFRelease(n);
}

void Array_Add_Long_AtIndex(CFMutableArrayRef array, long long index, unsigned int value) {
    // Index -2 is checked before the null test, so Array_Add_Long handles a null array itself.
    if (index == -2) return Array_Add_Long(array, value);
    // An index equal to the count inserts at the end; any other out-of-range index is ignored.
    if (!array || index < 0 || index > CFArrayGetCount(array)) return;
    CFNumberRef n = CFNumberCreateWithUInt32(value);
    CFArrayInsertValueAtIndex(array, static_cast<CFIndex>(index), n);
    CFRelease(n);
}

void Array_SetIndLong(CFMutableArrayRef array, long long index, long value) {
    // The upper bound admits the count itself, where setting the value appends it.
    if (!array || index < 0 || index > CFArrayGetCount(array)) return;
    CFNumberRef n = NewSInt64(value);
    CFArraySetValueAtIndex(array, static_cast<CFIndex>(index), n);
    CFRelease(n);
}

void Array_Append_ColorSpec(CFMutableArrayRef array, const ColorSpec& spec) {
    CFMutableDictionaryRef record = nullptr;
    if (!array || CFDictionaryCreate(&record) != 0) return;
    // Value and the colour components share one flat record, which Array_GetInd_ColorSpec reads
    // back.
    PutCreated(record, "Value", NewSInt64(spec.value));
    PutColor(record, spec.rgb);
    CFArrayAppendValue(array, record);
    CFRelease(record);
}

ColorSpec Array_GetInd_ColorSpec(CFArrayRef array, long long index) {
    CCFArray wrapper(const_cast<CFMutableArrayRef>(array), true);
    CFDictionaryRef record = wrapper.GetIndValAs_Dict(index);
    ColorSpec spec{0, {0, 0, 0}};
    if (!record) return spec;
    CCFDictionary entry(const_cast<CFMutableDictionaryRef>(record), true);
    spec.value = entry.GetAs_SInt16("Value", 0);
    // The colour is read from the same record by ReadColor, which wraps it again.
    spec.rgb = ReadColor(record);
    return spec;
}

// ---- Dates

CFGregorianDate CFDateGetGregorian(CFDateRef date) {
    ScZone tz;
    // A null date converts absolute time 0, the reference date itself; tz releases its zone when
    // it leaves scope.
    return CFAbsoluteTimeGetGregorianDate(date ? CFDateGetAbsoluteTime(date) : 0, tz.zone);
}

CFDateRef CFDateCreateWithGregorian(const CFGregorianDate& gdate) {
    ScZone tz;
    return CFDateCreate(CFGregorianDateGetAbsoluteTime(gdate, tz.zone));
}

double CFDateDifference(CFDateRef a, CFDateRef b) {
    // A single missing date counts as one hour before the present one, so a present date always
    // compares as the later of the two.
    if (a && b) return CFDateGetAbsoluteTime(a) - CFDateGetAbsoluteTime(b);
    if (a) return 3600;
    if (b) return -3600;
    return 0;
}

QDateTime CFDateGetQDateTime(CFDateRef date) {
    if (!date) return QDateTime();
    // CF absolute time counts from its own reference date, so kCFAbsoluteTimeIntervalSince1970 is
    // added to reach Unix seconds before rounding to milliseconds.
    return QDateTime::fromMSecsSinceEpoch(
        CFSecondsToMilliseconds(CFDateGetAbsoluteTime(date) + kCFAbsoluteTimeIntervalSince1970),
        Qt::LocalTime);
}

CFDateRef CFDateCreateFromQDateTime(const QDateTime& dateTime) {
    // This is the inverse of CFDateGetQDateTime: milliseconds since 1970 become seconds, the same
    // offset is subtracted, and fractional milliseconds are kept.
    return CFDateCreate(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0 -
                        kCFAbsoluteTimeIntervalSince1970);
}

long long CFSecondsToMilliseconds(double seconds) {
    // Rounds to the nearest millisecond, with halves going away from zero.
    return std::llround(seconds * 1000.0);
}

double CFMillisecondsToSeconds(long long ms) {
    return static_cast<double>(ms) / 1000.0;
}
