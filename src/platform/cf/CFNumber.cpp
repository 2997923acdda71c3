/*
 * Implements numbers that hold either a 64-bit integer or a double, together with the type tag
 * they were created with. Creation reads the caller's value at the width its tag names and widens
 * it. CFNumberGetValue converts to the asked width and reports whether anything was lost, with
 * reals clamped into integer ranges by ClampReal. Equality, hashing and comparison look only at
 * values, not tags, so an SInt8 of 3 and a Float64 of 3.0 are equal and hash alike.
 */
#include "platform/cf/CFNumber.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <QHash>

namespace {

bool IsFloatKind(CFNumberType t) {
    return t == kCFNumberFloat32Type || t == kCFNumberFloat64Type || t == kCFNumberFloatType ||
           t == kCFNumberDoubleType || t == kCFNumberCGFloatType;
}

// The default covers SInt64, Long, LongLong, Float64, Double, CFIndex, NSInteger and CGFloat, and
// also any unknown tag.
CFIndex ByteSize(CFNumberType t) {
    switch (t) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return 4;
    default:
        return 8;
    }
}

// The integer of type T nearest to the real d, NaN giving 0; inRange tells
// whether d lay inside T's range.
template <class T>
T ClampReal(double d, bool& inRange) {
    // The range's ends are powers of two, so their doubles are exact.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    inRange = false;
    if (std::isnan(d)) return 0;
    if (d < lo) return std::numeric_limits<T>::min();
    // -lo is one past the maximum, so anything at or beyond it clamps. For SInt8, lo is -128:
    // 127.9 converts to 127 and stays in range, while 128.0 gives 127 with inRange false.
    if (d >= -lo) return std::numeric_limits<T>::max();
    inRange = true;
    // The cast truncates toward zero, so -3.7 becomes -3.
    return static_cast<T>(d);
}

template <class T>
bool Store(void* out, const CFNumberObj& n) {
    if (n.isFloat()) {
        const double d = n.asDouble();
        bool inRange = false;
        *static_cast<T*>(out) = ClampReal<T>(d, inRange);
        // A real converts losslessly only if it is in range and has no fraction. For example, 2.5
        // stores 2 and returns false.
        return inRange && d == std::trunc(d);
    }
    // For an integer source, the result is true only when the value lies inside T's range. For
    // example, 300 into SInt8 returns false.
    const SInt64 v = n.asInt64();
    *static_cast<T*>(out) = static_cast<T>(v);
    return v >= static_cast<SInt64>(std::numeric_limits<T>::min()) &&
           v <= static_cast<SInt64>(std::numeric_limits<T>::max());
}

} // namespace

SInt64 CFNumberObj::asInt64() const {
    bool inRange = false;
    // The range flag is ignored here: reals outside the 64-bit range read as the nearer end.
    return i_float ? ClampReal<SInt64>(i_double, inRange) : i_int;
}

bool CFNumberObj::equals(const CFObject* other) const {
    auto* n = CFCast<CFNumberObj>(other);
    if (!n) return false;
    // Two integers compare exactly, so values above 2^53, which doubles cannot all represent, stay
    // distinct.
    if (!i_float && !n->i_float) return i_int == n->i_int;
    // Mixed kinds compare as doubles, so the integer 2^53+1 equals the real 2^53. NaN never equals
    // anything, including itself.
    return asDouble() == n->asDouble();
}

CFHashCode CFNumberObj::hash() const {
    // Equal values of different kinds must hash alike.
    double d = asDouble();
    // A real with no fraction hashes as its int64, matching the hash of an equal integer. For
    // example, 3.0 and 3 give the same hash.
    if (!i_float || d == std::floor(d)) return qHash(static_cast<qint64>(asInt64()));
    return qHash(d);
}

QString CFNumberObj::description() const {
    // Seventeen significant digits are enough to reproduce any double exactly.
    return i_float ? QString::number(i_double, 'g', 17) : QString::number(i_int);
}

CFTypeID CFNumberGetTypeID() {
    return kCFTypeIDNumber;
}

CFNumberRef CFNumberCreate(CFNumberType type, const void* v) {
    // A null value pointer gives a null number.
    if (!v) return nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return new CFNumberObj(type, static_cast<SInt64>(*static_cast<const SInt8*>(v)));
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return new CFNumberObj(type, static_cast<SInt64>(*static_cast<const SInt16*>(v)));
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return new CFNumberObj(type, static_cast<SInt64>(*static_cast<const SInt32*>(v)));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        // Float32 input is widened to double exactly, but keeps its Float32 tag.
        return new CFNumberObj(type, static_cast<Float64>(*static_cast<const Float32*>(v)));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return new CFNumberObj(type, *static_cast<const Float64*>(v));
    default:
        // Any other tag, unknown ones included, reads eight bytes as SInt64.
        return new CFNumberObj(type, *static_cast<const SInt64*>(v));
    }
}

CFNumberType CFNumberGetType(CFNumberRef n) {
    // A null number reports the SInt32 tag.
    return n ? n->type() : kCFNumberSInt32Type;
}
CFIndex CFNumberGetByteSize(CFNumberRef n) {
    return n ? ByteSize(n->type()) : 0;
}
Boolean CFNumberIsFloatType(CFNumberRef n) {
    return n && IsFloatKind(n->type());
}

Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* out) {
    if (!n || !out) return false;
    if (IsFloatKind(type)) {
        double d = n->asDouble();
        if (ByteSize(type) == 4) {
            *static_cast<Float32*>(out) = static_cast<Float32>(d);
            // Narrowing to 4 bytes is lossless only if the float converts back to the same double.
            // For example, 0.1 returns false and 0.5 returns true.
            return static_cast<double>(static_cast<Float32>(d)) == d;
        }
        *static_cast<Float64*>(out) = d;
        // A real source reaches Float64 unchanged.
        if (n->isFloat()) return true;
        // An integer near the 64-bit ends may round to a double outside them.
        bool inRange = false;
        const SInt64 back = ClampReal<SInt64>(d, inRange);
        // An integer source is checked by converting back. INT64_MAX rounds to 2^63, which clamps
        // out of range, and 2^53+1 rounds to 2^53, which differs from the original; both return
        // false.
        return inRange && back == n->asInt64();
    }
    // Integer targets are picked by byte size alone, so Long and CFIndex both go through SInt64.
    switch (ByteSize(type)) {
    case 1:
        return Store<SInt8>(out, *n);
    case 2:
        return Store<SInt16>(out, *n);
    case 4:
        return Store<SInt32>(out, *n);
    default:
        return Store<SInt64>(out, *n);
    }
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void*) {
    // Neither argument may be null, since both are dereferenced unchecked. NaN against anything
    // falls through both tests and reports kCFCompareEqualTo.
    if (!a->isFloat() && !b->isFloat()) {
        SInt64 x = a->asInt64(), y = b->asInt64();
        return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
    }
    double x = a->asDouble(), y = b->asDouble();
    return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
}
