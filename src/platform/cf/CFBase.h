#pragma once
// The object model of our CoreFoundation stand-in: reference-counted values
// with a type id. Create/Copy functions hand out a +1 reference the caller
// releases; Get functions hand out borrowed references. A value is shared by
// every holder, so a change to a mutable value is seen by all of them.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <QString>

using CFIndex = long;
using CFTypeID = unsigned long;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;
using Boolean = bool;
using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using UniChar = char16_t;
using Float32 = float;
using Float64 = double;
using OSType = UInt32;
using OSStatus = SInt32;
using OSErr = SInt16;

constexpr CFIndex kCFNotFound = -1;

struct CFRange {
    CFIndex location;
    CFIndex length;
};
inline CFRange CFRangeMake(CFIndex loc, CFIndex len) {
    return CFRange{loc, len};
}

enum CFComparisonResult : CFIndex {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1,
};

// Type ids; the numbering is ours and stays stable for the run.
enum : CFTypeID {
    kCFTypeIDNone = 0,
    kCFTypeIDNull,
    kCFTypeIDBoolean,
    kCFTypeIDNumber,
    kCFTypeIDDate,
    kCFTypeIDTimeZone,
    kCFTypeIDString,
    kCFTypeIDDictionary,
    kCFTypeIDArray,
    kCFTypeIDData,
    kCFTypeIDHTTPMessage,
    kCFTypeIDURL,
    kCFTypeIDRange,
    kCFTypeIDLocale,
    kCFTypeIDError,
    kCFTypeIDXMLNode,
    kCFTypeIDTree,
    kCFTypeIDDateFormatter,
    kCFTypeIDNumberFormatter,
    kCFTypeIDCalendar,
};

// Base of every value. The count starts at 1 for its creator.
class CFObject {
public:
    explicit CFObject(CFTypeID typeID) : i_typeID(typeID) {}
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;
    virtual ~CFObject() = default;

    CFTypeID typeID() const { return i_typeID; }
    void retain() const { i_count.fetch_add(1, std::memory_order_relaxed); }
    // True when this release freed the object.
    bool release() const;
    CFIndex retainCount() const { return i_count.load(std::memory_order_relaxed); }

    virtual bool equals(const CFObject* other) const { return other == this; }
    virtual CFHashCode hash() const { return reinterpret_cast<CFHashCode>(this); }
    // The text CFCopyDescription gives.
    virtual QString description() const;
    // Immortal values (constants) ignore retain and release.
    virtual bool isImmortal() const { return false; }

private:
    CFTypeID i_typeID;
    mutable std::atomic<CFIndex> i_count{1};
};

using CFTypeRef = const CFObject*;

CFTypeRef CFRetain(CFTypeRef obj);
void CFRelease(CFTypeRef obj);
CFIndex CFGetRetainCount(CFTypeRef obj);
CFTypeID CFGetTypeID(CFTypeRef obj);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef obj);

class CFStringObj;
using CFStringRef = const CFStringObj*;
using CFMutableStringRef = CFStringObj*;

// +1 references.
CFStringRef CFCopyDescription(CFTypeRef obj);
CFStringRef CFCopyTypeIDDescription(CFTypeID typeID);

// Null and Boolean are process-wide constants; retain and release leave them be.
class CFNullObj final : public CFObject {
public:
    CFNullObj() : CFObject(kCFTypeIDNull) {}
    bool isImmortal() const override { return true; }
    QString description() const override { return QStringLiteral("<CFNull>"); }
};

class CFBooleanObj final : public CFObject {
public:
    explicit CFBooleanObj(bool v) : CFObject(kCFTypeIDBoolean), i_value(v) {}
    bool isImmortal() const override { return true; }
    QString description() const override {
        return i_value ? QStringLiteral("true") : QStringLiteral("false");
    }
    bool value() const { return i_value; }

private:
    bool i_value;
};

using CFNullRef = const CFNullObj*;
using CFBooleanRef = const CFBooleanObj*;

extern const CFNullRef kCFNull;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFNullGetTypeID();
CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef b);

// Casts a borrowed reference to a concrete kind; null when it is another kind.
template <class T>
const T* CFCast(CFTypeRef obj) {
    return obj && obj->typeID() == T::kTypeID ? static_cast<const T*>(obj) : nullptr;
}
