/*
 * Implements the reference counting, equality, hashing and descriptions common to every object,
 * and the null and boolean constants. Immortal objects skip both retain and release, so their
 * count never reaches zero and they are never deleted.
 */
#include "platform/cf/CFBase.h"

#include "platform/cf/CFString.h"

bool CFObject::release() const {
    if (isImmortal()) return false;
    // fetch_sub answers the previous count, so 1 means this was the last reference;
    // acquire-release makes other threads' writes visible before the delete.
    if (i_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        return true;
    }
    return false;
}

QString CFObject::description() const {
    return QStringLiteral("<CFType %1 %2>").arg(i_typeID).arg(reinterpret_cast<quintptr>(this), 0, 16);
}

CFTypeRef CFRetain(CFTypeRef obj) {
    if (obj && !obj->isImmortal()) obj->retain();
    return obj;
}

void CFRelease(CFTypeRef obj) {
    if (obj) obj->release();
}

CFIndex CFGetRetainCount(CFTypeRef obj) {
    return obj ? obj->retainCount() : 0;
}

CFTypeID CFGetTypeID(CFTypeRef obj) {
    return obj ? obj->typeID() : kCFTypeIDNone;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    // The same pointer is always equal, so two nulls match; a single null never does.
    if (a == b) return true;
    if (!a || !b) return false;
    return a->equals(b);
}

CFHashCode CFHash(CFTypeRef obj) {
    return obj ? obj->hash() : 0;
}

CFStringRef CFCopyDescription(CFTypeRef obj) {
    return CFStringCreateWithQString(obj ? obj->description() : QStringLiteral("(null)"));
}

CFStringRef CFCopyTypeIDDescription(CFTypeID typeID) {
    static const char* const names[] = {
        "CFType",        "CFNull",   "CFBoolean",       "CFNumber",          "CFDate",
        "CFTimeZone",    "CFString", "CFDictionary",    "CFArray",           "CFData",
        "CFHTTPMessage", "CFURL",    "CFRange",         "CFLocale",          "CFError",
        "CFXMLNode",     "CFTree",   "CFDateFormatter", "CFNumberFormatter", "CFCalendar",
    };
    // Any type number past the table is described as "CFType".
    const char* name = typeID < sizeof(names) / sizeof(names[0]) ? names[typeID] : "CFType";
    return CFStringCreateWithQString(QString::fromLatin1(name));
}

static const CFNullObj s_null;
static const CFBooleanObj s_true(true);
static const CFBooleanObj s_false(false);

const CFNullRef kCFNull = &s_null;
const CFBooleanRef kCFBooleanTrue = &s_true;
const CFBooleanRef kCFBooleanFalse = &s_false;

CFTypeID CFNullGetTypeID() {
    return kCFTypeIDNull;
}
CFTypeID CFBooleanGetTypeID() {
    return kCFTypeIDBoolean;
}
Boolean CFBooleanGetValue(CFBooleanRef b) {
    return b && b->value();
}
