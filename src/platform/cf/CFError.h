#pragma once
// Error objects: a domain, a code and a dictionary of further information.

#include "platform/cf/CFBase.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"

class CFErrorObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDError;
    // Retains domain and userInfo; either may be null.
    CFErrorObj(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo);
    ~CFErrorObj() override;

    CFStringRef domain() const { return i_domain; }
    CFIndex code() const { return i_code; }
    CFDictionaryRef userInfo() const { return i_userInfo; }
    QString description() const override;

private:
    CFStringRef i_domain;
    CFIndex i_code;
    CFDictionaryRef i_userInfo;
};
using CFErrorRef = const CFErrorObj*;

CFTypeID CFErrorGetTypeID();
// +1; domain and userInfo may be null.
CFErrorRef CFErrorCreate(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo);
// Borrowed; null when the error has no domain.
CFStringRef CFErrorGetDomain(CFErrorRef error);
CFIndex CFErrorGetCode(CFErrorRef error);
// +1; an empty dictionary when the error carries none.
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef error);
