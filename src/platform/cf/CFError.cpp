/*
 * Implements error objects that hold a retained domain string and a retained user-info dictionary,
 * plus C accessors for them. The accessors accept a null error and then answer null or 0. The user
 * info is handed out as a new dictionary, never as the stored one.
 */
#include "platform/cf/CFError.h"

CFErrorObj::CFErrorObj(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo)
    : CFObject(kTypeID), i_domain(domain), i_code(code), i_userInfo(userInfo) {
    if (i_domain) CFRetain(i_domain);
    if (i_userInfo) CFRetain(i_userInfo);
}

CFErrorObj::~CFErrorObj() {
    if (i_domain) CFRelease(i_domain);
    if (i_userInfo) CFRelease(i_userInfo);
}

QString CFErrorObj::description() const {
    QString text = QStringLiteral("Error Domain=");
    // A missing domain prints as "(null)". The user info is appended only when present.
    text += i_domain ? i_domain->description() : QStringLiteral("(null)");
    text += QStringLiteral(" Code=") + QString::number(i_code);
    if (i_userInfo) text += QStringLiteral(" UserInfo=") + i_userInfo->description();
    return text;
}

CFTypeID CFErrorGetTypeID() {
    return kCFTypeIDError;
}

CFErrorRef CFErrorCreate(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo) {
    return new CFErrorObj(domain, code, userInfo);
}

CFStringRef CFErrorGetDomain(CFErrorRef error) {
    return error ? error->domain() : nullptr;
}

CFIndex CFErrorGetCode(CFErrorRef error) {
    return error ? error->code() : 0;
}

CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef error) {
    // When the error has no user info, the caller still gets a new empty dictionary it must
    // release, so it never has to test for null.
    if (error && error->userInfo()) return CFDictionaryCreateCopy(error->userInfo());
    return CFDictionaryCreate(nullptr, nullptr, 0);
}
