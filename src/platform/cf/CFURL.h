#pragma once
// URLs kept as their text, and percent escapes.

#include "platform/cf/CFString.h"

class CFURLObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDURL;
    explicit CFURLObj(CFStringRef text); // retains text
    ~CFURLObj() override;
    CFStringRef string() const { return i_string; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    CFStringRef i_string;
};
using CFURLRef = const CFURLObj*;

CFTypeID CFURLGetTypeID();
// Null when the text is not a valid URL (characters that need escaping, or a
// malformed escape).
CFURLRef CFURLCreateWithString(CFStringRef text, CFURLRef baseURL);
CFStringRef CFURLGetString(CFURLRef url);

// Escapes every character that may not stand in a URL, except those in
// leaveUnescaped, and also those in toEscape. Null only on failure.
CFStringRef CFURLCreateStringByAddingPercentEscapes(CFStringRef text, CFStringRef leaveUnescaped,
                                                    CFStringRef toEscape, CFStringEncoding enc);
// Decodes every escape except those of charsToLeaveEscaped; null when an
// escape is malformed or the decoded bytes are not valid in enc.
CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFStringRef text,
                                                                    CFStringRef charsToLeaveEscaped,
                                                                    CFStringEncoding enc);
