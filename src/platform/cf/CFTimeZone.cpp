/*
 * Wraps ICU time zones as reference-counted CFTimeZoneObj values and builds Gregorian calendar
 * arithmetic on top of their offsets. The system zone is resolved once, from TZ, /etc/localtime or
 * /etc/timezone, then ICU host detection, then GMT. It is cached under s_lock together with an
 * optional default that overrides it. Offset queries convert CFAbsoluteTime (seconds since 2001)
 * to ICU milliseconds since 1970 through toUDate. The calendar functions turn local seconds into
 * whole days since 2001 and convert those days to and from civil dates with integer formulas; the
 * zone is used only to move between absolute and local time.
 */
#include "platform/cf/CFTimeZone.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include <unistd.h>

#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QHash>

#include "platform/cf/CFLocale.h"

namespace {

// Qt and ICU both store UTF-16, so the buffer is reused as is and length() counts code units, not
// characters.
QString fromUnicode(const icu::UnicodeString& u) {
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// The reverse of fromUnicode: Qt's UTF-16 units go straight to ICU, and size() is likewise in code
// units.
icu::UnicodeString toUnicode(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// For an unrecognized ID ICU's createTimeZone gives back its "Unknown" zone instead of null, so
// both cases count as a failed lookup.
bool isUnknown(const icu::TimeZone* zone) {
    return !zone || *zone == icu::TimeZone::getUnknown();
}

// "/usr/share/zoneinfo/Europe/Helsinki" and ":Europe/Helsinki" name Europe/Helsinki.
std::string zoneIdFromPath(std::string s) {
    if (!s.empty() && s[0] == ':') s.erase(0, 1);
    auto pos = s.rfind("zoneinfo/");
    // 9 is the length of "zoneinfo/", and rfind takes the last occurrence, so
    // "/usr/share/zoneinfo/Asia/Tokyo" gives "Asia/Tokyo".
    if (pos != std::string::npos) s = s.substr(pos + 9);
    return s;
}

std::string systemZoneId() {
    // A set TZ wins over the files, and a TZ set to the empty string means UTC.
    if (const char* tz = std::getenv("TZ")) return *tz ? zoneIdFromPath(tz) : std::string("UTC");
    char buf[PATH_MAX];
    // One byte is kept free for the terminator that readlink does not write; when /etc/localtime
    // is not a link, n is negative and /etc/timezone is tried next.
    ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        return zoneIdFromPath(buf);
    }
    std::ifstream in("/etc/timezone");
    std::string line;
    // Only the first line is used, exactly as read.
    if (in && std::getline(in, line) && !line.empty()) return line;
    // The empty ID tells createSystemZone to go straight to ICU host detection.
    return std::string();
}

// Never returns null, and the caller owns the zone it gets.
icu::TimeZone* createSystemZone() {
    std::string id = systemZoneId();
    icu::TimeZone* zone = nullptr;
    if (!id.empty()) {
        zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
        if (isUnknown(zone)) {
            delete zone;
            zone = nullptr;
        }
    }
    // A POSIX rule such as "EET-2EEST" is not a zone name; ICU reads those itself.
    if (!zone) zone = icu::TimeZone::detectHostTimeZone();
    // Host detection can also yield the Unknown zone, so a GMT clone is the last fallback.
    if (isUnknown(zone)) {
        delete zone;
        zone = icu::TimeZone::getGMT()->clone();
    }
    return zone;
}

// One mutex guards both caches below; each non-null cache holds a reference of its own.
std::mutex s_lock;
CFTimeZoneRef s_system = nullptr;
CFTimeZoneRef s_default = nullptr;

// Shifts the 2001 epoch to the 1970 epoch, then turns seconds into milliseconds; at = 0 becomes
// kCFAbsoluteTimeIntervalSince1970 * 1000.
UDate toUDate(CFAbsoluteTime at) {
    return (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0;
}

} // namespace

// The name is read once from the ICU ID and is what hash() and description() use.
CFTimeZoneObj::CFTimeZoneObj(icu::TimeZone* zone) : CFObject(kTypeID), i_zone(zone) {
    icu::UnicodeString id;
    i_zone->getID(id);
    i_name = fromUnicode(id);
}

CFTimeZoneObj::~CFTimeZoneObj() = default;

// ICU objects that adopt a zone delete it later, so they must get their own copy and never i_zone.
icu::TimeZone* CFTimeZoneObj::cloneZone() const {
    return i_zone->clone();
}

// Equality is left to ICU's comparison of the zones, while hash() uses only the cached name.
bool CFTimeZoneObj::equals(const CFObject* other) const {
    auto* z = CFCast<CFTimeZoneObj>(other);
    return z && *z->i_zone == *i_zone;
}

CFHashCode CFTimeZoneObj::hash() const {
    return qHash(i_name);
}

CFTypeID CFTimeZoneGetTypeID() {
    return kCFTypeIDTimeZone;
}

// The zone is built on the first call, under the lock; the caller gets a +1 reference and s_system
// keeps its own.
CFTimeZoneRef CFTimeZoneCopySystem() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_system) {
        s_system = new CFTimeZoneObj(createSystemZone());
        // Keep ICU's own default in step, for code that asks ICU directly.
        icu::TimeZone::setDefault(s_system->zone());
    }
    CFRetain(s_system);
    return s_system;
}

// The cache is cleared and tzset() called under the lock, but the release comes after it, so a
// destructor never runs while s_lock is held; callers holding the old zone keep it alive.
void CFTimeZoneResetSystem() {
    CFTimeZoneRef old = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        old = s_system;
        s_system = nullptr;
        tzset();
    }
    CFRelease(old);
}

// The lock is dropped before the fallback because CFTimeZoneCopySystem takes s_lock itself and
// std::mutex is not recursive.
CFTimeZoneRef CFTimeZoneCopyDefault() {
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_default) {
            CFRetain(s_default);
            return s_default;
        }
    }
    return CFTimeZoneCopySystem();
}

// The new zone is retained before the swap and the old one released after the lock, so any
// destructor runs outside s_lock.
void CFTimeZoneSetDefault(CFTimeZoneRef tz) {
    CFRetain(tz);
    CFTimeZoneRef old = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        old = s_default;
        s_default = tz;
    }
    CFRelease(old);
}

CFTimeZoneRef CFTimeZoneCreateWithName(CFStringRef name, Boolean tryAbbrev) {
    // A null or empty name returns null before ICU is asked.
    if (!name || name->text().isEmpty()) return nullptr;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(toUnicode(name->text()));
    // The table is used only when ICU rejects the name and tryAbbrev is set; matching ignores case
    // and the first match wins, so "cest" gives Europe/Paris.
    if (isUnknown(zone) && tryAbbrev) {
        // The few abbreviations the tz database itself does not know as names.
        static const struct {
            const char* abbrev;
            const char* id;
        } table[] = {{"UTC", "UTC"},
                     {"GMT", "GMT"},
                     {"EET", "Europe/Helsinki"},
                     {"EEST", "Europe/Helsinki"},
                     {"CET", "Europe/Paris"},
                     {"CEST", "Europe/Paris"},
                     {"BST", "Europe/London"},
                     {"EDT", "America/New_York"},
                     {"CST", "America/Chicago"},
                     {"CDT", "America/Chicago"},
                     {"MDT", "America/Denver"},
                     {"PST", "America/Los_Angeles"},
                     {"PDT", "America/Los_Angeles"},
                     {"JST", "Asia/Tokyo"}};
        for (const auto& row : table) {
            if (name->text().compare(QLatin1String(row.abbrev), Qt::CaseInsensitive) == 0) {
                // The Unknown zone ICU returned is freed before it is replaced.
                delete zone;
                zone = icu::TimeZone::createTimeZone(icu::UnicodeString(row.id));
                break;
            }
        }
    }
    // This covers both a name with no table match and a table ID that ICU still rejects.
    if (isUnknown(zone)) {
        delete zone;
        return nullptr;
    }
    return new CFTimeZoneObj(zone);
}

CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFTimeInterval interval) {
    // The offset is rounded to whole seconds and limited to 18 hours either way. Examples: 10800
    // gives "GMT+0300", -19800 gives "GMT-0530", 3661 gives "GMT+010101", and 0 gives plain "GMT".
    long seconds = std::lround(interval);
    if (std::labs(seconds) > 18 * 3600) return nullptr;
    QString name = QStringLiteral("GMT");
    if (seconds != 0) {
        long a = std::labs(seconds);
        name += QString::asprintf("%c%02ld%02ld", seconds < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
        if (a % 60) name += QString::asprintf("%02ld", a % 60);
    }
    // A SimpleTimeZone built this way has only a raw offset in milliseconds and no daylight rules.
    return new CFTimeZoneObj(new icu::SimpleTimeZone(static_cast<int32_t>(seconds * 1000), toUnicode(name)));
}

CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz) {
    // The string returned is owned by the table below and must not be released; it is created on
    // the first request for each name.
    if (!tz) return nullptr;
    // Borrowed strings live for the run, one per distinct name. The table is
    // never destroyed: a name handed out stays valid during exit too, and
    // stays reachable, so a leak check at exit does not take it for lost.
    static std::mutex lock;
    static auto* const names = new QHash<QString, CFStringRef>;
    std::lock_guard<std::mutex> guard(lock);
    auto it = names->find(tz->name());
    if (it == names->end()) it = names->insert(tz->name(), CFStringCreateWithQString(tz->name()));
    return it.value();
}

// A null tz or an ICU failure yields zero offsets, so the three functions below then report UTC.
// The false flag makes ICU read the time as UTC, not as local wall time.
static void offsetsAt(CFTimeZoneRef tz, CFAbsoluteTime at, int32_t& raw, int32_t& dst) {
    raw = dst = 0;
    if (!tz) return;
    UErrorCode status = U_ZERO_ERROR;
    tz->zone().getOffset(toUDate(at), false, raw, dst, status);
    if (U_FAILURE(status)) raw = dst = 0;
}

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at) {
    int32_t raw, dst;
    offsetsAt(tz, at, raw, dst);
    // Milliseconds to seconds: Helsinki in summer has raw 7200000 plus dst 3600000, which gives
    // 10800.
    return (raw + dst) / 1000.0;
}

Boolean CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef tz, CFAbsoluteTime at) {
    int32_t raw, dst;
    offsetsAt(tz, at, raw, dst);
    return dst != 0;
}

CFTimeInterval CFTimeZoneGetDaylightSavingTimeOffset(CFTimeZoneRef tz, CFAbsoluteTime at) {
    int32_t raw, dst;
    offsetsAt(tz, at, raw, dst);
    return dst / 1000.0;
}

// Only BasicTimeZone subclasses can list transitions; any other zone, and a zone with no later
// transition, gives 0.0. The false flag leaves out a transition exactly at at.
CFAbsoluteTime CFTimeZoneGetNextDaylightSavingTimeTransition(CFTimeZoneRef tz, CFAbsoluteTime at) {
    auto* basic = tz ? dynamic_cast<const icu::BasicTimeZone*>(&tz->zone()) : nullptr;
    if (!basic) return 0.0;
    icu::TimeZoneTransition transition;
    if (!basic->getNextTransition(toUDate(at), false, transition)) return 0.0;
    // The reverse of toUDate: milliseconds back to seconds, then shifted back to the 2001 epoch.
    return transition.getTime() / 1000.0 - kCFAbsoluteTimeIntervalSince1970;
}

CFStringRef CFTimeZoneCopyAbbreviation(CFTimeZoneRef tz, CFAbsoluteTime at) {
    if (!tz) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // Pattern "z" is the short specific zone name in en_US data; a new formatter is built on every
    // call.
    icu::SimpleDateFormat format(icu::UnicodeString("z"), icu::Locale("en_US"), status);
    if (U_FAILURE(status)) return nullptr;
    // adoptTimeZone takes ownership, hence the clone.
    format.adoptTimeZone(tz->cloneZone());
    icu::UnicodeString out;
    format.format(toUDate(at), out);
    return CFStringCreateWithQString(fromUnicode(out));
}

CFStringRef CFTimeZoneCopyLocalizedName(CFTimeZoneRef tz, CFTimeZoneNameStyle style, CFLocaleRef locale) {
    if (!tz) return nullptr;
    // Each style maps to an ICU display type plus a daylight flag; a style value outside the enum
    // keeps the long standard name.
    icu::TimeZone::EDisplayType type = icu::TimeZone::LONG;
    bool daylight = false;
    switch (style) {
    case kCFTimeZoneNameStyleStandard:
        break;
    case kCFTimeZoneNameStyleShortStandard:
        type = icu::TimeZone::SHORT;
        break;
    case kCFTimeZoneNameStyleDaylightSaving:
        daylight = true;
        break;
    case kCFTimeZoneNameStyleShortDaylightSaving:
        type = icu::TimeZone::SHORT;
        daylight = true;
        break;
    case kCFTimeZoneNameStyleGeneric:
        type = icu::TimeZone::LONG_GENERIC;
        break;
    case kCFTimeZoneNameStyleShortGeneric:
        type = icu::TimeZone::SHORT_GENERIC;
        break;
    }
    // With a null locale the ID is empty, and that empty ID is what goes to icu::Locale.
    QString id = locale ? locale->identifier() : QString();
    icu::UnicodeString out;
    tz->zone().getDisplayName(daylight, type, icu::Locale(id.toUtf8().constData()), out);
    return CFStringCreateWithQString(fromUnicode(out));
}

// Gregorian arithmetic: proleptic calendar, days counted from 2001-01-01.

namespace {

// Days from 1970-01-01 to 2001-01-01: 31 * 365 plus 8 leap days (1972 to 2000) is 11323.
constexpr long long kDays1970To2001 = 11323;

// Rounds toward negative infinity: floorDiv(-1, 12) is -1 where -1 / 12 is 0, so negative months
// and days fold into earlier years and days.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days from 1970-01-01 (after H. Hinnant's civil calendar algorithms).
long long daysFromCivil(long long y, long long m, long long d) {
    // The year is taken to start on March 1, so February's leap day falls at the end of it. Check
    // with 2001-01-01: y becomes 2000, era 5, yoe 0, doy 306, and 730485 + 306 - 719468 = 11323.
    y -= m <= 2;
    long long era = floorDiv(y, 400);
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, long long& y, int& m, int& d) {
    // The inverse of daysFromCivil: 719468 moves day 0 from 1970-01-01 to 0000-03-01, and 11323
    // comes back as 2001-01-01.
    z += 719468;
    long long era = floorDiv(z, 146097);
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(long long y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Times from files may be anything: NaN reads as 0 and the rest is held
// within about 30 million years of 2001, where the calendar arithmetic
// stays inside 64-bit integers and a year inside 32 bits.
CFAbsoluteTime saneTime(CFAbsoluteTime at) {
    // 1e15 seconds is about 31.7 million years.
    constexpr double kLimit = 1e15;
    return std::isnan(at) ? 0 : std::clamp(at, -kLimit, kLimit);
}

// Local seconds since 2001 of the moment at, in tz.
double localSeconds(CFAbsoluteTime at, CFTimeZoneRef tz) {
    at = saneTime(at);
    // The offset is looked up at the clamped moment, so the offset and the time always belong
    // together.
    return at + CFTimeZoneGetSecondsFromGMT(tz, at);
}

long long localDay(CFAbsoluteTime at, CFTimeZoneRef tz) {
    return static_cast<long long>(std::floor(localSeconds(at, tz) / 86400.0));
}

// A null tz means local time is UTC.
CFAbsoluteTime fromLocalSeconds(double local, CFTimeZoneRef tz) {
    if (!tz) return local;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The true flag makes ICU read local as wall-clock time; the offset found there is subtracted
    // to get the absolute time.
    tz->zone().getOffset(toUDate(local), true, raw, dst, status);
    if (U_FAILURE(status)) raw = dst = 0;
    return local - (raw + dst) / 1000.0;
}

} // namespace

// Only fields whose flag is set are checked, and the year never is; the day is checked against the
// month's length only when the month is in range, so 2001-02-29 fails and 2000-02-29 passes.
Boolean CFGregorianDateIsValid(CFGregorianDate g, CFOptionFlags unitFlags) {
    if ((unitFlags & kCFGregorianDateMonthValid) && (g.month < 1 || g.month > 12)) return false;
    if ((unitFlags & kCFGregorianDateDayValid) &&
        (g.day < 1 || g.day > 31 || (g.month >= 1 && g.month <= 12 && g.day > daysInMonth(g.year, g.month))))
        return false;
    if ((unitFlags & kCFGregorianDateHourValid) && (g.hour < 0 || g.hour > 23)) return false;
    if ((unitFlags & kCFGregorianDateMinuteValid) && (g.minute < 0 || g.minute > 59)) return false;
    if ((unitFlags & kCFGregorianDateSecondValid) && (g.second < 0 || g.second >= 60)) return false;
    return true;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate g, CFTimeZoneRef tz) {
    // Months out of range carry into the year; days, hours and minutes carry on their own.
    long long y = g.year;
    long long m0 = static_cast<long long>(g.month) - 1;
    // Month 14 of 2001 gives m0 = 13, so the year becomes 2002 and m0 becomes 1, which is
    // February; month 0 gives December of the year before.
    y += floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    // The day is added as an offset, so day 32 of January lands on February 1.
    long long days = daysFromCivil(y, m0 + 1, 1) - kDays1970To2001 + (g.day - 1);
    double local = static_cast<double>(days) * 86400.0 + g.hour * 3600.0 + g.minute * 60.0 + g.second;
    return fromLocalSeconds(local, tz);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz) {
    double local = localSeconds(at, tz);
    // floor() gives negative days for times before 2001 in local time, while rest stays between 0
    // and 86400.
    long long days = static_cast<long long>(std::floor(local / 86400.0));
    double rest = local - static_cast<double>(days) * 86400.0;
    long long y;
    int m, d;
    civilFromDays(days + kDays1970To2001, y, m, d);
    int whole = static_cast<int>(std::floor(rest));
    // Float rounding can push rest up to 86400; capping whole keeps the hour at 23 and the date
    // unchanged.
    if (whole > 86399) whole = 86399; // rounding at the very end of a day
    CFGregorianDate g;
    g.year = static_cast<SInt32>(y);
    g.month = static_cast<SInt8>(m);
    g.day = static_cast<SInt8>(d);
    g.hour = static_cast<SInt8>(whole / 3600);
    g.minute = static_cast<SInt8>((whole / 60) % 60);
    // The seconds keep rest's fraction.
    g.second = rest - (whole / 3600) * 3600.0 - ((whole / 60) % 60) * 60.0;
    return g;
}

// Years and months move the calendar fields with the day capped, days are added to the day count,
// and hours, minutes and seconds are added after conversion back, so they count elapsed time
// across daylight changes.
CFAbsoluteTime CFAbsoluteTimeAddGregorianUnits(CFAbsoluteTime at, CFTimeZoneRef tz, CFGregorianUnits units) {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, tz);
    long long y = static_cast<long long>(g.year) + units.years;
    long long m0 = static_cast<long long>(g.month) - 1 + units.months;
    y += floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    // Jan 31 plus one month is the last day of February.
    int day = std::min<int>(g.day, daysInMonth(y, static_cast<int>(m0) + 1));
    long long days = daysFromCivil(y, m0 + 1, day) - kDays1970To2001 + units.days;
    double local = static_cast<double>(days) * 86400.0 + g.hour * 3600.0 + g.minute * 60.0 + g.second;
    return fromLocalSeconds(local, tz) + units.hours * 3600.0 + units.minutes * 60.0 + units.seconds;
}

// Fills years, months, days, hours and minutes in that order, each as the largest count that,
// added to at2 with the units found so far, does not pass at1; seconds then take the remainder.
// When at1 is before at2 every count is negative.
CFGregorianUnits CFAbsoluteTimeGetDifferenceAsGregorianUnits(CFAbsoluteTime at1, CFAbsoluteTime at2,
                                                             CFTimeZoneRef tz, CFOptionFlags unitFlags) {
    CFGregorianUnits units{0, 0, 0, 0, 0, 0.0};
    at1 = saneTime(at1);
    at2 = saneTime(at2);
    const int sign = at1 < at2 ? -1 : 1;
    // Bit i of unitFlags selects fields[i], so this order must match those flag bits.
    SInt32* fields[] = {&units.years, &units.months, &units.days, &units.hours, &units.minutes};
    // These lengths only seed the first guess: 365.2425 days is the mean Gregorian year and
    // 30.436875 is a twelfth of it.
    const double roughLength[] = {365.2425 * 86400, 30.436875 * 86400, 86400, 3600, 60};
    // True once t lies beyond at1 in the direction given by sign.
    auto passes = [&](CFAbsoluteTime t) { return sign > 0 ? t > at1 : t < at1; };
    for (int i = 0; i < 5; ++i) {
        if (!(unitFlags & (1UL << i))) continue;
        double remaining = at1 - CFAbsoluteTimeAddGregorianUnits(at2, tz, units);
        SInt32& n = *fields[i];
        n = static_cast<SInt32>(remaining / roughLength[i]);
        // Step to the largest count that does not go past at1.
        while (n != 0 && passes(CFAbsoluteTimeAddGregorianUnits(at2, tz, units))) n -= sign;
        // Steps forward until one more unit would pass at1, then takes that last step back.
        for (;;) {
            n += sign;
            bool over = passes(CFAbsoluteTimeAddGregorianUnits(at2, tz, units));
            if (over) {
                n -= sign;
                break;
            }
        }
    }
    if (unitFlags & kCFGregorianUnitsSeconds)
        units.seconds = at1 - CFAbsoluteTimeAddGregorianUnits(at2, tz, units);
    return units;
}

SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz) {
    // 2001-01-01 was a Monday.
    long long days = localDay(at, tz);
    return static_cast<SInt32>(((days % 7) + 7) % 7 + 1);
}

SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz) {
    // The day count is moved to the 1970 base that civilFromDays expects.
    long long days = localDay(at, tz) + kDays1970To2001;
    long long y;
    int m, d;
    civilFromDays(days, y, m, d);
    // February 1 of any year gives 32.
    return static_cast<SInt32>(days - daysFromCivil(y, 1, 1) + 1);
}

// ISO 8601 week number: weeks start on Monday and week 1 holds the year's first Thursday. A result
// before week 1 belongs to the last week of the year before, and one past the last week is week 1
// of the next year.
SInt32 CFAbsoluteTimeGetWeekOfYear(CFAbsoluteTime at, CFTimeZoneRef tz) {
    auto weeksInYear = [](long long y) {
        auto p = [](long long x) {
            // p(x) is the weekday of December 31 of year x, with 0 for Sunday; 2020 gives 2510 % 7
            // = 4, a Thursday, so 2020 has 53 weeks.
            return ((x + floorDiv(x, 4) - floorDiv(x, 100) + floorDiv(x, 400)) % 7 + 7) % 7;
        };
        return p(y) == 4 || p(y - 1) == 3 ? 53 : 52;
    };
    // The year comes from the local date, the same date the day of year and weekday are taken
    // from.
    long long y = CFAbsoluteTimeGetGregorianDate(at, tz).year;
    int week = (CFAbsoluteTimeGetDayOfYear(at, tz) - CFAbsoluteTimeGetDayOfWeek(at, tz) + 10) / 7;
    if (week < 1) return weeksInYear(y - 1);
    if (week > weeksInYear(y)) return 1;
    return week;
}
