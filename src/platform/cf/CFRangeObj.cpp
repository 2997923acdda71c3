/*
 * Gives range objects value semantics: equality compares location and length, hashing mixes them,
 * and descriptions print "{location, length}". The creators return new objects, CFTypeGetRange
 * falls back to {kCFNotFound, 0} when the cast yields nothing, and the type id comes from a
 * throwaway probe.
 */
#include "platform/cf/CFRangeObj.h"

bool CFRangeObj::equals(const CFObject* other) const {
    const CFRangeObj* that = CFCast<CFRangeObj>(other);
    return that && that->i_range.location == i_range.location && that->i_range.length == i_range.length;
}

CFHashCode CFRangeObj::hash() const {
    // For {2, 5} this gives 2*31 + 5 = 67; {0, 31} and {1, 0} both give 31, so equal hashes still
    // need equals to tell them apart.
    return static_cast<CFHashCode>(i_range.location) * 31u + static_cast<CFHashCode>(i_range.length);
}

QString CFRangeObj::description() const {
    return QStringLiteral("{%1, %2}").arg(i_range.location).arg(i_range.length);
}

CFRangeRef CFRangeCreate(long long location, long long length) {
    return new CFRangeObj(CFRangeMake(static_cast<CFIndex>(location), static_cast<CFIndex>(length)));
}

CFRangeRef CFRangeCreate(const CFRange& range) {
    return new CFRangeObj(range);
}

CFRange CFTypeGetRange(const void* value) {
    const CFRangeObj* range = CFCast<CFRangeObj>(static_cast<CFTypeRef>(value));
    return range ? range->range() : CFRangeMake(kCFNotFound, 0);
}

CFTypeID CFRangeGetTypeID() {
    // Taken from a value once; a function-local static is safe to race on.
    static const CFTypeID id = [] {
        // The probe is released at once; only its type id outlives the lambda.
        CFRangeRef probe = CFRangeCreate(0, 0);
        const CFTypeID found = CFGetTypeID(probe);
        CFRelease(probe);
        return found;
    }();
    return id;
}
