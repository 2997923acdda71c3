#pragma once
// Numbers keep the kind they were made with, so a writer can tell an SInt8
// from a Float64; equality compares values across kinds.

#include "platform/cf/CFBase.h"

enum CFNumberType : CFIndex {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
    kCFNumberMaxType = 16,
};

class CFNumberObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDNumber;
    CFNumberObj(CFNumberType type, SInt64 i) : CFObject(kTypeID), i_type(type), i_float(false), i_int(i) {}
    CFNumberObj(CFNumberType type, Float64 d) : CFObject(kTypeID), i_type(type), i_float(true), i_double(d) {}

    CFNumberType type() const { return i_type; }
    bool isFloat() const { return i_float; }
    // A real outside the 64-bit range reads as the nearer end of it, NaN as 0.
    SInt64 asInt64() const;
    Float64 asDouble() const { return i_float ? i_double : static_cast<Float64>(i_int); }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    CFNumberType i_type;
    bool i_float;
    union {
        SInt64 i_int;
        Float64 i_double;
    };
};
using CFNumberRef = const CFNumberObj*;

CFTypeID CFNumberGetTypeID();
CFNumberRef CFNumberCreate(CFNumberType type, const void* valuePtr);
CFNumberType CFNumberGetType(CFNumberRef n);
CFIndex CFNumberGetByteSize(CFNumberRef n);
Boolean CFNumberIsFloatType(CFNumberRef n);
// True when the value fits the asked type without loss. A real outside an
// integer type's range is stored as the nearer end of it (NaN as 0), as
// CoreFoundation's conversion does.
Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* valuePtr);
CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void* context);
