/*
 * Implements the date value, a single absolute time counted from the 2001 reference date. Equality
 * and hashing use that number alone. The description renders it in GMT through the Gregorian
 * conversion, and a null date reads as time 0.0 wherever a time is taken from it.
 */
#include "platform/cf/CFDate.h"

#include <chrono>
#include <cmath>

#include <QHash>

#include "platform/cf/CFString.h"

bool CFDateObj::equals(const CFObject* other) const {
    auto* d = CFCast<CFDateObj>(other);
    return d && d->i_time == i_time;
}

CFHashCode CFDateObj::hash() const {
    return qHash(i_time);
}

QString CFDateObj::description() const {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(i_time, nullptr);
    // The null zone means GMT, and seconds are floored, so 59.9 prints as 59.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d +0000", static_cast<int>(g.year), g.month, g.day,
                             g.hour, g.minute, static_cast<int>(std::floor(g.second)));
}

CFTypeID CFDateGetTypeID() {
    return kCFTypeIDDate;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Unix microseconds are shifted to the 2001 epoch; a Unix time of 978307200.5 gives 0.5.
    return static_cast<double>(us) / 1e6 - kCFAbsoluteTimeIntervalSince1970;
}

CFDateRef CFDateCreate(CFAbsoluteTime at) {
    return new CFDateObj(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    // A null date reads as the reference date, so an interval measured against null is the other
    // date's absolute time.
    return date ? date->absoluteTime() : 0.0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef date, CFDateRef other) {
    return CFDateGetAbsoluteTime(date) - CFDateGetAbsoluteTime(other);
}

CFComparisonResult CFDateCompare(CFDateRef a, CFDateRef b, void*) {
    if (!a || !b) {
        if (!a && !b) return kCFCompareEqualTo;
        return a ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    // A NaN time fails both tests below and compares equal to any date.
    double x = a->absoluteTime(), y = b->absoluteTime();
    if (x < y) return kCFCompareLessThan;
    if (x > y) return kCFCompareGreaterThan;
    return kCFCompareEqualTo;
}
