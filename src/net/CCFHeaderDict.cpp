/*
 * Gives case-insensitive lookup and merging over a dictionary of header fields. A lookup tries the
 * exact key first and then compares every stored string key in folded ASCII case. AddField uses
 * the same search, so a repeated name joins the stored field under its first spelling.
 */
#include "net/CCFHeaderDict.h"

#include <string>
#include <vector>

namespace {

// Field names are ASCII tokens: folding ASCII letters is all it takes.
std::string FoldName(CFStringRef name) {
    std::string text = ToUTF8(SuperString(name));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

} // namespace

CFStringRef CCFHeaderDict::FindKey(CFStringRef key) const {
    const CFMutableDictionaryRef dict = Get();
    if (!dict || !key) return nullptr;
    // An exact match needs no folding and no copy of the keys.
    if (CFDictionaryContainsKey(dict, key)) return key;
    const CFIndex count = CFDictionaryGetCount(dict);
    if (count == 0) return nullptr;
    const std::string wanted = FoldName(key);
    std::vector<CFTypeRef> keys(size_t(count), nullptr);
    CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    // Non-string keys are skipped, and the first folded match wins.
    for (CFTypeRef k : keys)
        if (k && CFGetTypeID(k) == CFStringGetTypeID() && FoldName(static_cast<CFStringRef>(k)) == wanted)
            return static_cast<CFStringRef>(k);
    return nullptr;
}

bool CCFHeaderDict::ContainsKey(CFStringRef key) const {
    return FindKey(key) != nullptr;
}

CFTypeRef CCFHeaderDict::GetValue(CFStringRef key) const {
    CFStringRef found = FindKey(key);
    return found ? CFDictionaryGetValue(Get(), found) : nullptr;
}

void CCFHeaderDict::AddField(const SuperString& name, const SuperString& value) {
    if (name.empty()) return;
    SuperString joined = value;
    if (CFStringRef found = FindKey(name.ref())) {
        CFTypeRef before = CFDictionaryGetValue(Get(), found);
        // A stored value that is not a string is replaced by the new value alone.
        if (before && CFGetTypeID(before) == CFStringGetTypeID()) {
            joined = SuperString(static_cast<CFStringRef>(before));
            joined.append_cstr(", ");
            joined.append(value);
        }
        CFDictionarySetValue(Get(), found, joined.ref());
        return;
    }
    CFDictionarySetValue(Get(), name.ref(), joined.ref());
}
