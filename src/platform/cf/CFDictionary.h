/*
 * Declares an insertion-ordered dictionary that keeps its key/value pairs in a vector, with a
 * multimap keyed by hash code beside it for lookup, and declares the C-style functions that
 * create, query and change such dictionaries. One class serves both kinds: an immutable dictionary
 * is a const pointer, a mutable one a non-const pointer, and a flag records which kind was made.
 * Both kinds expose the entries in insertion order.
 */
#pragma once
// Dictionaries of retained keys and values. Keys compare with CFEqual
// (strings exactly); iteration follows insertion order.

#include <unordered_map>
#include <vector>

#include "platform/cf/CFBase.h"

class CFDictionaryObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDDictionary;
    explicit CFDictionaryObj(bool isMutable) : CFObject(kTypeID), i_mutable(isMutable) {}
    ~CFDictionaryObj() override;

    // One pair as stored. Per the comment on set, both references are retained while the entry is
    // held.
    struct Entry {
        CFTypeRef key;
        CFTypeRef value;
    };
    const std::vector<Entry>& entries() const { return i_entries; }
    bool isMutable() const { return i_mutable; }

    CFIndex find(CFTypeRef key) const;
    void set(CFTypeRef key, CFTypeRef value); // retains both
    void remove(CFTypeRef key);
    void clear();

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    void reindex();
    std::vector<Entry> i_entries;
    // Keyed by hash code. A multimap is used because unequal keys can share a hash, so one hash
    // may map to several entries.
    std::unordered_multimap<CFHashCode, CFIndex> i_index;
    bool i_mutable;
};
using CFDictionaryRef = const CFDictionaryObj*;
using CFMutableDictionaryRef = CFDictionaryObj*;

CFTypeID CFDictionaryGetTypeID();
CFDictionaryRef CFDictionaryCreate(const CFTypeRef* keys, const CFTypeRef* values, CFIndex count);
CFDictionaryRef CFDictionaryCreateCopy(CFDictionaryRef dict);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFIndex capacity);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFIndex capacity, CFDictionaryRef dict);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
CFTypeRef CFDictionaryGetValue(CFDictionaryRef dict, CFTypeRef key);
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, CFTypeRef key, CFTypeRef* value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dict, CFTypeRef key);
// Both arrays receive borrowed references in insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, CFTypeRef* keys, CFTypeRef* values);
void CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value);
void CFDictionaryAddValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value);
void CFDictionaryReplaceValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, CFTypeRef key);
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);
