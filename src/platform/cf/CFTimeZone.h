#pragma once
// Time zones from the tz database through ICU. The system zone follows TZ,
// else /etc/localtime, and is read again after CFTimeZoneResetSystem.

#include <memory>

#include <unicode/uversion.h>

#include "platform/cf/CFDate.h"
#include "platform/cf/CFString.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

class CFTimeZoneObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDTimeZone;
    // Takes the ICU zone over.
    explicit CFTimeZoneObj(icu::TimeZone* zone);
    ~CFTimeZoneObj() override;

    const icu::TimeZone& zone() const { return *i_zone; }
    // A fresh copy for an ICU object that adopts its zone.
    icu::TimeZone* cloneZone() const;
    const QString& name() const { return i_name; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override { return i_name; }

private:
    std::unique_ptr<icu::TimeZone> i_zone;
    QString i_name;
};

enum CFTimeZoneNameStyle : CFIndex {
    kCFTimeZoneNameStyleStandard = 0,
    kCFTimeZoneNameStyleShortStandard = 1,
    kCFTimeZoneNameStyleDaylightSaving = 2,
    kCFTimeZoneNameStyleShortDaylightSaving = 3,
    kCFTimeZoneNameStyleGeneric = 4,
    kCFTimeZoneNameStyleShortGeneric = 5,
};

CFTypeID CFTimeZoneGetTypeID();
// +1. The zone of the system, cached until CFTimeZoneResetSystem.
CFTimeZoneRef CFTimeZoneCopySystem();
// Forgets the cached system zone so that the next use reads TZ and
// /etc/localtime again.
void CFTimeZoneResetSystem();
// +1. The default zone: the one set by CFTimeZoneSetDefault, else the system zone.
CFTimeZoneRef CFTimeZoneCopyDefault();
void CFTimeZoneSetDefault(CFTimeZoneRef tz);
// +1, or null when the name is not a known zone (nor, with tryAbbrev, a known
// abbreviation such as "EST").
CFTimeZoneRef CFTimeZoneCreateWithName(CFStringRef name, Boolean tryAbbrev);
// +1. A zone of a fixed offset, named "GMT" or like "GMT+0300".
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFTimeInterval interval);

// Borrowed.
CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz);
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at);
Boolean CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef tz, CFAbsoluteTime at);
CFTimeInterval CFTimeZoneGetDaylightSavingTimeOffset(CFTimeZoneRef tz, CFAbsoluteTime at);
// The moment of the next transition after at, 0 when there is none.
CFAbsoluteTime CFTimeZoneGetNextDaylightSavingTimeTransition(CFTimeZoneRef tz, CFAbsoluteTime at);
// +1. "EET", "EEST", or "GMT+3" where the locale data has no abbreviation.
CFStringRef CFTimeZoneCopyAbbreviation(CFTimeZoneRef tz, CFAbsoluteTime at);
// +1. The zone's display name in the locale (the root locale when null).
CFStringRef CFTimeZoneCopyLocalizedName(CFTimeZoneRef tz, CFTimeZoneNameStyle style, CFLocaleRef locale);
