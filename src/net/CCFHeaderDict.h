#pragma once
// The fields of an HTTP response header. Field names are case-insensitive
// on the wire: a name asked for is found as given, in lower case, or in any
// case the server chose.

#include "foundation/CCFDictionary.h"

class CCFHeaderDict : public CCFDictionary {
public:
    CCFHeaderDict() = default;

    bool ContainsKey(CFStringRef key) const override;
    CFTypeRef GetValue(CFStringRef key) const override;
    using CCFDictionary::ContainsKey;
    using CCFDictionary::GetValue;

    // Adds a field as it came; a name met twice keeps both values, joined
    // by ", " as HTTP allows.
    void AddField(const SuperString& name, const SuperString& value);

private:
    // The key as stored that matches `key` in any case, or null.
    CFStringRef FindKey(CFStringRef key) const;
};
