/*
 * Implements the dictionary as a vector of key-value entries in insertion order plus an index from
 * key hash to entry position. The index may hold several positions for one hash. Lookup scans the
 * positions stored under the key's hash and confirms each one with CFEqual. Setting retains both
 * the key and the value, and removing an entry shifts the later entries and rebuilds the whole
 * index. Mutating calls are ignored on a dictionary created immutable.
 */
#include "platform/cf/CFDictionary.h"

#include <QStringList>

CFDictionaryObj::~CFDictionaryObj() {
    clear();
}

CFIndex CFDictionaryObj::find(CFTypeRef key) const {
    if (!key) return kCFNotFound;
    auto range = i_index.equal_range(CFHash(key));
    for (auto it = range.first; it != range.second; ++it)
        if (CFEqual(i_entries[static_cast<size_t>(it->second)].key, key)) return it->second;
    return kCFNotFound;
}

void CFDictionaryObj::set(CFTypeRef key, CFTypeRef value) {
    if (!key) return;
    CFIndex i = find(key);
    // The new value is retained before the old one is released, so setting a key to the value it
    // already holds cannot free that value.
    CFRetain(value);
    if (i != kCFNotFound) {
        CFRelease(i_entries[static_cast<size_t>(i)].value);
        i_entries[static_cast<size_t>(i)].value = value;
        return;
    }
    i_entries.push_back({CFRetain(key), value});
    i_index.emplace(CFHash(key), static_cast<CFIndex>(i_entries.size() - 1));
}

void CFDictionaryObj::remove(CFTypeRef key) {
    CFIndex i = find(key);
    if (i == kCFNotFound) return;
    // The entry is copied out and released only after the vector and index agree again.
    Entry e = i_entries[static_cast<size_t>(i)];
    i_entries.erase(i_entries.begin() + i);
    // Erasing shifts every later position down by one. Removing position 1 of 3 moves the old
    // position 2 to 1, so the whole index is rebuilt.
    reindex();
    CFRelease(e.key);
    CFRelease(e.value);
}

void CFDictionaryObj::clear() {
    std::vector<Entry> old;
    // The entries are detached before releasing, so the dictionary is already empty while each key
    // and value is released.
    old.swap(i_entries);
    i_index.clear();
    for (const Entry& e : old) {
        CFRelease(e.key);
        CFRelease(e.value);
    }
}

void CFDictionaryObj::reindex() {
    i_index.clear();
    for (size_t i = 0; i < i_entries.size(); ++i)
        i_index.emplace(CFHash(i_entries[i].key), static_cast<CFIndex>(i));
}

bool CFDictionaryObj::equals(const CFObject* other) const {
    auto* d = CFCast<CFDictionaryObj>(other);
    // Equal dictionaries need the same count and, for every key, an equal value; order does not
    // matter.
    if (!d || d->i_entries.size() != i_entries.size()) return false;
    for (const Entry& e : i_entries) {
        CFIndex j = d->find(e.key);
        if (j == kCFNotFound || !CFEqual(e.value, d->i_entries[static_cast<size_t>(j)].value)) return false;
    }
    return true;
}

CFHashCode CFDictionaryObj::hash() const {
    // The hash is only the count: any two 3-entry dictionaries hash alike, which keeps equal
    // dictionaries equal in hash.
    return i_entries.size();
}

QString CFDictionaryObj::description() const {
    QStringList parts;
    for (const Entry& e : i_entries)
        parts << e.key->description() + QStringLiteral(" = ") +
                     (e.value ? e.value->description() : QStringLiteral("(null)"));
    // Entries appear in insertion order, and an empty dictionary prints as "{\n    ;\n}".
    return QStringLiteral("{\n    ") + parts.join(QStringLiteral(";\n    ")) + QStringLiteral(";\n}");
}

CFTypeID CFDictionaryGetTypeID() {
    return kCFTypeIDDictionary;
}

CFDictionaryRef CFDictionaryCreate(const CFTypeRef* keys, const CFTypeRef* values, CFIndex count) {
    auto* d = new CFDictionaryObj(false);
    // Both arrays must hold count elements. A duplicate key keeps the last value given, and a
    // count of zero or less gives an empty dictionary.
    for (CFIndex i = 0; i < count; ++i) d->set(keys[i], values[i]);
    return d;
}

static CFDictionaryObj* Copy(CFDictionaryRef dict, bool isMutable) {
    auto* d = new CFDictionaryObj(isMutable);
    if (dict)
        for (const auto& e : dict->entries()) d->set(e.key, e.value);
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFDictionaryRef dict) {
    return dict ? Copy(dict, false) : nullptr;
}
CFMutableDictionaryRef CFDictionaryCreateMutable(CFIndex) {
    return new CFDictionaryObj(true);
}
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFIndex, CFDictionaryRef dict) {
    // A null source yields an empty mutable dictionary, whereas the immutable copy above yields
    // null.
    return Copy(dict, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
    return dict ? static_cast<CFIndex>(dict->entries().size()) : 0;
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dict, CFTypeRef key) {
    if (!dict) return nullptr;
    CFIndex i = dict->find(key);
    // Borrowed, not retained. Null means either that the key is absent or that its value is null;
    // the next function tells the two apart.
    return i == kCFNotFound ? nullptr : dict->entries()[static_cast<size_t>(i)].value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, CFTypeRef key, CFTypeRef* value) {
    if (!dict) return false;
    CFIndex i = dict->find(key);
    if (i == kCFNotFound) return false;
    if (value) *value = dict->entries()[static_cast<size_t>(i)].value;
    return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, CFTypeRef key) {
    return dict && dict->find(key) != kCFNotFound;
}

// Each non-null array must have room for the count; both are filled in insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, CFTypeRef* keys, CFTypeRef* values) {
    if (!dict) return;
    size_t i = 0;
    for (const auto& e : dict->entries()) {
        if (keys) keys[i] = e.key;
        if (values) values[i] = e.value;
        ++i;
    }
}

static bool Writable(CFMutableDictionaryRef d) {
    return d && d->isMutable();
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
    if (Writable(dict)) dict->set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
    // Adds only when the key is absent, while Replace below writes only when it is present; Set
    // does either.
    if (Writable(dict) && dict->find(key) == kCFNotFound) dict->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
    if (Writable(dict) && dict->find(key) != kCFNotFound) dict->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, CFTypeRef key) {
    if (Writable(dict)) dict->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict) {
    if (Writable(dict)) dict->clear();
}
