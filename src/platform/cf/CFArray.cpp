/*
 * Implements the immutable and mutable array on top of CFObject reference counting: each stored
 * value is retained on the way in and released on removal or destruction, so the array owns one
 * reference per slot. Mutating calls check the mutable flag and do nothing on an immutable or null
 * array or an out-of-range index. Lookups and equality compare elements with CFEqual, so distinct
 * but equal objects match.
 */
#include "platform/cf/CFArray.h"

#include <QStringList>

CFArrayObj::~CFArrayObj() {
    // Gives back the one reference taken for each element.
    for (CFTypeRef v : i_values) CFRelease(v);
}

bool CFArrayObj::equals(const CFObject* other) const {
    auto* a = CFCast<CFArrayObj>(other);
    // CFCast answers null for an object of another type, which makes the arrays unequal.
    if (!a || a->i_values.size() != i_values.size()) return false;
    for (size_t i = 0; i < i_values.size(); ++i)
        if (!CFEqual(i_values[i], a->i_values[i])) return false;
    return true;
}

CFHashCode CFArrayObj::hash() const {
    // Only the count goes into the hash, which keeps equal arrays at equal hashes.
    return i_values.size();
}

QString CFArrayObj::description() const {
    QStringList parts;
    for (CFTypeRef v : i_values) parts << (v ? v->description() : QStringLiteral("(null)"));
    return QStringLiteral("(\n    ") + parts.join(QStringLiteral(",\n    ")) + QStringLiteral("\n)");
}

CFTypeID CFArrayGetTypeID() {
    return kCFTypeIDArray;
}

static CFArrayObj* Make(const CFTypeRef* values, CFIndex count, bool isMutable) {
    auto* a = new CFArrayObj(isMutable);
    // Each value is retained, so the caller keeps its own references.
    for (CFIndex i = 0; i < count; ++i) a->values().push_back(CFRetain(values[i]));
    return a;
}

CFArrayRef CFArrayCreate(const CFTypeRef* values, CFIndex count) {
    return Make(values, count, false);
}

CFArrayRef CFArrayCreateCopy(CFArrayRef array) {
    if (!array) return nullptr;
    return Make(array->values().data(), static_cast<CFIndex>(array->values().size()), false);
}

// The capacity is not used.
CFMutableArrayRef CFArrayCreateMutable(CFIndex) {
    return new CFArrayObj(true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFIndex, CFArrayRef array) {
    // A null source gives an empty mutable array rather than null.
    if (!array) return new CFArrayObj(true);
    return Make(array->values().data(), static_cast<CFIndex>(array->values().size()), true);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    return array ? static_cast<CFIndex>(array->values().size()) : 0;
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
    if (!array || idx < 0 || idx >= CFArrayGetCount(array)) return nullptr;
    return array->values()[static_cast<size_t>(idx)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, CFTypeRef value) {
    if (!array) return kCFNotFound;
    // The range is clipped to the array: location 2, length 10 on five elements checks indexes 2
    // to 4; a negative location starts at 0.
    CFIndex end = std::min(CFArrayGetCount(array), range.location + range.length);
    for (CFIndex i = std::max<CFIndex>(0, range.location); i < end; ++i)
        if (CFEqual(array->values()[static_cast<size_t>(i)], value)) return i;
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, CFTypeRef value) {
    return CFArrayGetFirstIndexOfValue(array, range, value) != kCFNotFound;
}

static bool Writable(CFMutableArrayRef a) {
    return a && a->isMutable();
}

void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value) {
    if (Writable(array)) array->values().push_back(CFRetain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value) {
    // idx may equal the count, which appends.
    if (!Writable(array) || idx < 0 || idx > CFArrayGetCount(array)) return;
    array->values().insert(array->values().begin() + idx, CFRetain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value) {
    if (!Writable(array) || idx < 0 || idx > CFArrayGetCount(array)) return;
    // Setting one past the end appends, so it never leaves a gap.
    if (idx == CFArrayGetCount(array)) {
        CFArrayAppendValue(array, value);
        return;
    }
    CFRetain(value); // before the release: value may be the element itself
    CFRelease(array->values()[static_cast<size_t>(idx)]);
    array->values()[static_cast<size_t>(idx)] = value;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx) {
    if (!Writable(array) || idx < 0 || idx >= CFArrayGetCount(array)) return;
    CFTypeRef v = array->values()[static_cast<size_t>(idx)];
    // The slot is erased before the release, so the array is already consistent if releasing
    // deletes the element.
    array->values().erase(array->values().begin() + idx);
    CFRelease(v);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array) {
    if (!Writable(array)) return;
    std::vector<CFTypeRef> old;
    // The array is emptied before any release runs, so nothing released can find stale values in
    // it.
    old.swap(array->values());
    for (CFTypeRef v : old) CFRelease(v);
}

void CFArrayAppendArray(CFMutableArrayRef array, CFArrayRef other, CFRange range) {
    if (!Writable(array) || !other) return;
    // Clipped like the range in CFArrayGetFirstIndexOfValue.
    CFIndex end = std::min(CFArrayGetCount(other), range.location + range.length);
    std::vector<CFTypeRef> copy(other->values()); // other may be array itself
    for (CFIndex i = std::max<CFIndex>(0, range.location); i < end; ++i)
        CFArrayAppendValue(array, copy[static_cast<size_t>(i)]);
}
