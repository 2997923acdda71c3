#pragma once
// Locales, as far as text comparison and case mapping need them.

#include "platform/cf/CFString.h"

class CFLocaleObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDLocale;
    explicit CFLocaleObj(QString identifier) : CFObject(kTypeID), i_identifier(std::move(identifier)) {}
    // ICU identifier such as "en_US"; empty for the root (system) locale.
    const QString& identifier() const { return i_identifier; }
    QString description() const override { return i_identifier; }

private:
    QString i_identifier;
};

CFTypeID CFLocaleGetTypeID();
// The root locale; borrowed.
CFLocaleRef CFLocaleGetSystem();
// The user's locale (LC_ALL / LC_COLLATE / LANG); +1.
CFLocaleRef CFLocaleCopyCurrent();
CFLocaleRef CFLocaleCreate(CFStringRef identifier);
CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale);
