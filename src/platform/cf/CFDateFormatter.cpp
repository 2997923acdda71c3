/*
 * Wraps ICU's SimpleDateFormat in a reference-counted formatter. The constructor builds the ICU
 * object from the two styles, gives it a Gregorian calendar with its changeover moved back, makes
 * it strict and sets the current time zone. It then records the resulting pattern as both the
 * default and current pattern. Property keys are matched by string equality and routed to the ICU
 * object. Formatting and parsing convert between absolute times and ICU's milliseconds since 1970,
 * and parsing goes into a cleared calendar clone.
 */
#include "platform/cf/CFDateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

const CFStringRef kCFDateFormatterTimeZone = CFSTR("kCFDateFormatterTimeZoneKey");
const CFStringRef kCFDateFormatterIsLenient = CFSTR("kCFDateFormatterIsLenientKey");
const CFStringRef kCFDateFormatterAMSymbol = CFSTR("kCFDateFormatterAMSymbolKey");
const CFStringRef kCFDateFormatterPMSymbol = CFSTR("kCFDateFormatterPMSymbolKey");
const CFStringRef kCFDateFormatterDefaultFormat = CFSTR("kCFDateFormatterDefaultFormatKey");
const CFStringRef kCFDateFormatterTwoDigitStartDate = CFSTR("kCFDateFormatterTwoDigitStartDateKey");

namespace {

QString fromUnicode(const icu::UnicodeString& u) {
    // The QString constructor copies the UTF-16 units, so the result does not depend on the
    // UnicodeString's buffer.
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

icu::UnicodeString toUnicode(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// No style, and any value outside the four styles, maps to kNone.
icu::DateFormat::EStyle icuStyle(CFDateFormatterStyle style) {
    switch (style) {
    case kCFDateFormatterShortStyle:
        return icu::DateFormat::kShort;
    case kCFDateFormatterMediumStyle:
        return icu::DateFormat::kMedium;
    case kCFDateFormatterLongStyle:
        return icu::DateFormat::kLong;
    case kCFDateFormatterFullStyle:
        return icu::DateFormat::kFull;
    default:
        return icu::DateFormat::kNone;
    }
}

UDate toUDate(CFAbsoluteTime at) {
    // ICU counts milliseconds from 1970: absolute time 0 becomes 978307200000.
    return (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0;
}

bool isAnyOf(CFStringRef key, CFStringRef a) {
    // Keys are compared by value, so any string with a key's text selects that property, not only
    // the exported constant.
    return CFEqual(key, a);
}

} // namespace

CFDateFormatterObj::CFDateFormatterObj(CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                       CFDateFormatterStyle timeStyle)
    : CFObject(kTypeID), i_locale(locale ? static_cast<CFLocaleRef>(CFRetain(locale)) : nullptr),
      i_dateStyle(dateStyle), i_timeStyle(timeStyle) {
    // A null locale passes an empty ICU locale id.
    icu::Locale icuLocale(locale ? locale->identifier().toUtf8().constData() : "");
    UErrorCode status = U_ZERO_ERROR;
    if (dateStyle == kCFDateFormatterNoStyle && timeStyle == kCFDateFormatterNoStyle) {
        // With no styles at all the formatter starts with an empty pattern, so it formats to an
        // empty string until a pattern is set.
        i_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icuLocale, status);
    } else {
        icu::DateFormat* made =
            icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLocale);
        // The factory's result is kept only when it is a SimpleDateFormat; otherwise it is
        // deleted, the formatter stays invalid and creation returns null.
        if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(made))
            i_format.reset(simple);
        else
            delete made;
    }
    if (U_FAILURE(status)) i_format.reset();
    // An invalid formatter keeps null pattern, zone and default-pattern fields.
    if (!i_format) return;

    // Dates before 1582 are read and written in the Gregorian calendar too, as
    // our own calendar arithmetic does.
    if (auto* gregorian = dynamic_cast<const icu::GregorianCalendar*>(i_format->getCalendar())) {
        // The calendar is changed on a clone because getCalendar returns a const calendar;
        // adoptCalendar then takes ownership of the clone.
        auto* proleptic = static_cast<icu::GregorianCalendar*>(gregorian->clone());
        UErrorCode s = U_ZERO_ERROR;
        proleptic->setGregorianChange(-8.64e15, s);
        i_format->adoptCalendar(proleptic);
    }
    setLenient(false);
    // ICU gets its own zone object from cloneZone and takes ownership of it, while i_zone keeps
    // the reference-counted value for the property getter.
    i_zone = CFTimeZoneCopyCurrent_Mutex();
    if (i_zone) i_format->adoptTimeZone(i_zone->cloneZone());
    icu::UnicodeString pattern;
    i_format->toPattern(pattern);
    i_defaultPattern = CFStringCreateWithQString(fromUnicode(pattern));
    // The current and default patterns start as the same string, each holding its own reference,
    // so the destructor releases both.
    i_pattern = static_cast<CFStringRef>(CFRetain(i_defaultPattern));
}

CFDateFormatterObj::~CFDateFormatterObj() {
    CFRelease(i_pattern);
    CFRelease(i_defaultPattern);
    CFRelease(i_zone);
    CFRelease(i_locale);
}

void CFDateFormatterObj::setPattern(CFStringRef pattern) {
    // ICU receives the new pattern first; the old reference is released only after the copy is
    // made, so passing the current pattern back in never frees it early.
    if (!i_format || !pattern) return;
    i_format->applyPattern(toUnicode(pattern->text()));
    CFStringRef copy = CFStringCreateCopy(pattern);
    CFRelease(i_pattern);
    i_pattern = copy;
}

void CFDateFormatterObj::setTimeZone(CFTimeZoneRef zone) {
    if (!i_format || !zone) return;
    // Retaining before releasing keeps the zone alive when the same zone is set again.
    CFRetain(zone);
    CFRelease(i_zone);
    i_zone = zone;
    i_format->adoptTimeZone(zone->cloneZone());
}

void CFDateFormatterObj::setLenient(bool lenient) {
    // The flag is stored even without an ICU object, so the getter still reports it.
    i_lenient = lenient;
    if (i_format) i_format->setLenient(lenient);
}

CFTypeID CFDateFormatterGetTypeID() {
    return kCFTypeIDDateFormatter;
}

CFDateFormatterRef CFDateFormatterCreate(CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle) {
    auto* formatter = new CFDateFormatterObj(locale, dateStyle, timeStyle);
    // A formatter ICU could not build is released here, so callers either get a usable formatter
    // or null.
    if (!formatter->valid()) {
        CFRelease(formatter);
        return nullptr;
    }
    return formatter;
}

CFLocaleRef CFDateFormatterGetLocale(CFDateFormatterRef formatter) {
    return formatter ? formatter->locale() : nullptr;
}

CFDateFormatterStyle CFDateFormatterGetDateStyle(CFDateFormatterRef formatter) {
    return formatter ? formatter->dateStyle() : kCFDateFormatterNoStyle;
}

CFDateFormatterStyle CFDateFormatterGetTimeStyle(CFDateFormatterRef formatter) {
    return formatter ? formatter->timeStyle() : kCFDateFormatterNoStyle;
}

CFStringRef CFDateFormatterGetFormat(CFDateFormatterRef formatter) {
    return formatter ? formatter->pattern() : nullptr;
}

void CFDateFormatterSetFormat(CFDateFormatterRef formatter, CFStringRef pattern) {
    if (formatter) formatter->setPattern(pattern);
}

void CFDateFormatterSetProperty(CFDateFormatterRef formatter, CFStringRef key, CFTypeRef value) {
    // A value of the wrong kind for its key is ignored without notice. The default-format key has
    // no branch here, which keeps it read only.
    if (!formatter || !key || !value) return;
    if (isAnyOf(key, kCFDateFormatterTimeZone)) {
        if (auto* zone = CFCast<CFTimeZoneObj>(value)) formatter->setTimeZone(zone);
    } else if (isAnyOf(key, kCFDateFormatterIsLenient)) {
        if (CFGetTypeID(value) == kCFTypeIDBoolean)
            formatter->setLenient(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
    } else if (isAnyOf(key, kCFDateFormatterAMSymbol) || isAnyOf(key, kCFDateFormatterPMSymbol)) {
        auto* s = CFCast<CFStringObj>(value);
        if (!s) return;
        // The symbol table is copied, one of its two AM/PM entries is replaced, and the copy is
        // installed. Slot 0 is AM and slot 1 is PM.
        icu::DateFormatSymbols symbols(*formatter->format().getDateFormatSymbols());
        int32_t count = 0;
        const icu::UnicodeString* old = symbols.getAmPmStrings(count);
        if (count < 2) return;
        icu::UnicodeString ampm[2] = {old[0], old[1]};
        ampm[isAnyOf(key, kCFDateFormatterAMSymbol) ? 0 : 1] = toUnicode(s->text());
        symbols.setAmPmStrings(ampm, 2);
        formatter->format().setDateFormatSymbols(symbols);
    } else if (isAnyOf(key, kCFDateFormatterTwoDigitStartDate)) {
        if (auto* d = CFCast<CFDateObj>(value)) {
            UErrorCode status = U_ZERO_ERROR;
            formatter->format().set2DigitYearStart(toUDate(d->absoluteTime()), status);
        }
    }
}

// Returns +1 references. The lenient flag returns the immortal Boolean constants, and the time
// zone comes back null when none was set.
CFTypeRef CFDateFormatterCopyProperty(const CFDateFormatterObj* formatter, CFStringRef key) {
    if (!formatter || !key || !formatter->valid()) return nullptr;
    if (isAnyOf(key, kCFDateFormatterTimeZone)) return CFRetain(formatter->i_zone);
    if (isAnyOf(key, kCFDateFormatterIsLenient))
        return formatter->i_lenient ? kCFBooleanTrue : kCFBooleanFalse;
    if (isAnyOf(key, kCFDateFormatterDefaultFormat)) return CFRetain(formatter->i_defaultPattern);
    if (isAnyOf(key, kCFDateFormatterAMSymbol) || isAnyOf(key, kCFDateFormatterPMSymbol)) {
        int32_t count = 0;
        const icu::UnicodeString* ampm = formatter->format().getDateFormatSymbols()->getAmPmStrings(count);
        if (count < 2) return nullptr;
        return CFStringCreateWithQString(fromUnicode(ampm[isAnyOf(key, kCFDateFormatterAMSymbol) ? 0 : 1]));
    }
    if (isAnyOf(key, kCFDateFormatterTwoDigitStartDate)) {
        UErrorCode status = U_ZERO_ERROR;
        UDate start = formatter->format().get2DigitYearStart(status);
        // The reverse of toUDate: 978307200000 ms becomes absolute time 0.
        return CFDateCreate(start / 1000.0 - kCFAbsoluteTimeIntervalSince1970);
    }
    return nullptr;
}

CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFDateFormatterRef formatter, CFAbsoluteTime at) {
    if (!formatter) return nullptr;
    icu::UnicodeString out;
    formatter->format().format(toUDate(at), out);
    return CFStringCreateWithQString(fromUnicode(out));
}

CFStringRef CFDateFormatterCreateStringWithDate(CFDateFormatterRef formatter, CFDateRef date) {
    if (!date) return nullptr;
    return CFDateFormatterCreateStringWithAbsoluteTime(formatter, date->absoluteTime());
}

Boolean CFDateFormatterGetAbsoluteTimeFromString(CFDateFormatterRef formatter, CFStringRef string,
                                                 CFRange* rangep, CFAbsoluteTime* atp) {
    if (!formatter || !string) return false;
    const QString& text = string->text();
    // When a range is given it is clamped to the text. In a 10-character text, {8, 5} becomes
    // start 8 with length 2, and a negative location becomes 0.
    CFIndex start = 0, length = text.size();
    if (rangep) {
        start = std::max<CFIndex>(0, std::min<CFIndex>(rangep->location, text.size()));
        length = std::max<CFIndex>(0, std::min<CFIndex>(rangep->length, text.size() - start));
    }
    icu::UnicodeString u = toUnicode(text.mid(start, length));
    // Parse into a copy of the calendar so that fields missing from the text
    // read as the calendar's defaults, not as the fields of an earlier parse.
    std::unique_ptr<icu::Calendar> calendar(formatter->format().getCalendar()->clone());
    // Clearing stops fields from a previous parse, or from the current time, leaking into this
    // result.
    calendar->clear();
    icu::ParsePosition pos(0);
    formatter->format().parse(u, *calendar, pos);
    // Fails when nothing was consumed or ICU marked an error position.
    if (pos.getIndex() == 0 || pos.getErrorIndex() >= 0) return false;
    UErrorCode status = U_ZERO_ERROR;
    UDate when = calendar->getTime(status);
    if (U_FAILURE(status)) return false;
    // Only the length is written back, as the number of characters read from the clamped start;
    // the location is left as passed.
    if (rangep) rangep->length = pos.getIndex();
    if (atp) *atp = when / 1000.0 - kCFAbsoluteTimeIntervalSince1970;
    return true;
}

CFDateRef CFDateFormatterCreateDateFromString(CFDateFormatterRef formatter, CFStringRef string,
                                              CFRange* rangep) {
    CFAbsoluteTime at = 0;
    if (!CFDateFormatterGetAbsoluteTimeFromString(formatter, string, rangep, &at)) return nullptr;
    return CFDateCreate(at);
}

bool CFDateFormatterLocaleUses24HourTime(CFLocaleRef locale) {
    CFDateFormatterRef formatter =
        CFDateFormatterCreate(locale, kCFDateFormatterNoStyle, kCFDateFormatterShortStyle);
    if (!formatter) return false;
    // Formats the current time in the short time style and looks for the locale's AM and PM
    // symbols in the result. Either symbol present means 12-hour. Both are checked because only
    // one of them appears at any given hour.
    CFStringRef text = CFDateFormatterCreateStringWithAbsoluteTime(formatter, CFAbsoluteTimeGetCurrent());
    auto am = static_cast<CFStringRef>(CFDateFormatterCopyProperty(formatter, kCFDateFormatterAMSymbol));
    auto pm = static_cast<CFStringRef>(CFDateFormatterCopyProperty(formatter, kCFDateFormatterPMSymbol));
    const QString& t = text->text();
    // Empty symbols are skipped because every string contains the empty string.
    bool uses24 = !((am && !am->text().isEmpty() && t.contains(am->text())) ||
                    (pm && !pm->text().isEmpty() && t.contains(pm->text())));
    CFRelease(am);
    CFRelease(pm);
    CFRelease(text);
    CFRelease(formatter);
    return uses24;
}
