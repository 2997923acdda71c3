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

// The process's cached user locale and default time zone, filled at first use
// and shared by every thread; both +1.
CFLocaleRef CFLocaleCopyCurrent_Mutex();
class CFTimeZoneObj;
const CFTimeZoneObj* CFTimeZoneCopyCurrent_Mutex(double at = 0, bool unused = false);
// After a change of the system clock, zone or locale: drops the cached locale,
// zone and 24-hour flag, resets the system zone and fills the caches again.
void CFLocaleResetSystem();
