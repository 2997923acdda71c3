// Locales carry an ICU identifier; the user's one comes from the POSIX
// locale variables.

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <QHash>

#include "platform/cf/CFLocale.h"

namespace {

// "en_US.UTF-8" and "de_DE@euro" name the locales en_US and de_DE.
QString identifierFromPosix(const char* value) {
    QString id = QString::fromLocal8Bit(value);
    for (qsizetype i = 0; i < id.size(); ++i) {
        if (id[i] == QLatin1Char('.') || id[i] == QLatin1Char('@')) {
            id.truncate(i);
            break;
        }
    }
    if (id.isEmpty() || id == QLatin1String("C") || id == QLatin1String("POSIX"))
        return QStringLiteral("en_US_POSIX");
    return id;
}

} // namespace

CFTypeID CFLocaleGetTypeID() {
    return kCFTypeIDLocale;
}

CFLocaleRef CFLocaleGetSystem() {
    static const CFLocaleRef system = new CFLocaleObj(QString());
    return system;
}

CFLocaleRef CFLocaleCopyCurrent() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        value = std::getenv(name);
        if (value && *value) break;
        value = nullptr;
    }
    return new CFLocaleObj(identifierFromPosix(value ? value : ""));
}

CFLocaleRef CFLocaleCreate(CFStringRef identifier) {
    if (!identifier) return nullptr;
    return new CFLocaleObj(identifier->text());
}

CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale) {
    if (!locale) return nullptr;
    // The object keeps its identifier as a QString; the borrowed string handed
    // out lives for the run, one per distinct identifier. The table is never
    // destroyed: a string handed out stays valid during exit too, and stays
    // reachable, so a leak check at exit does not take it for lost.
    static std::mutex lock;
    static auto* const strings = new std::unordered_map<QString, CFStringRef>;
    std::lock_guard<std::mutex> guard(lock);
    auto it = strings->find(locale->identifier());
    if (it == strings->end())
        it = strings->emplace(locale->identifier(), new CFStringObj(locale->identifier())).first;
    return it->second;
}

// The caches of the user locale, the default zone and the 24-hour flag.
// A generation count keeps a flag computed from a locale that was reset
// meanwhile out of the cache.

#include <atomic>

#include "platform/cf/CFDateFormatter.h"
#include "platform/cf/CFTimeZone.h"

namespace {

std::mutex s_cacheLock;
CFLocaleRef s_userLocale = nullptr;
CFTimeZoneRef s_userZone = nullptr;
std::atomic<int> s_uses24Hour{-1};
std::atomic<unsigned> s_generation{0};

} // namespace

CFLocaleRef CFLocaleCopyCurrent_Mutex() {
    std::lock_guard<std::mutex> guard(s_cacheLock);
    if (!s_userLocale) s_userLocale = CFLocaleCopyCurrent();
    CFRetain(s_userLocale);
    return s_userLocale;
}

CFTimeZoneRef CFTimeZoneCopyCurrent_Mutex(double, bool) {
    std::lock_guard<std::mutex> guard(s_cacheLock);
    if (!s_userZone) s_userZone = CFTimeZoneCopyDefault();
    CFRetain(s_userZone);
    return s_userZone;
}

bool CFDateFormatterUses24HourTimeDiaplay() {
    int flag = s_uses24Hour.load();
    if (flag >= 0) return flag == 1;
    unsigned generation = s_generation.load();
    CFLocaleRef locale = CFLocaleCopyCurrent_Mutex();
    flag = CFDateFormatterLocaleUses24HourTime(locale) ? 1 : 0;
    CFRelease(locale);
    std::lock_guard<std::mutex> guard(s_cacheLock);
    if (generation == s_generation.load()) s_uses24Hour.store(flag);
    return flag == 1;
}

void CFLocaleResetSystem() {
    CFLocaleRef oldLocale;
    CFTimeZoneRef oldZone;
    {
        std::lock_guard<std::mutex> guard(s_cacheLock);
        oldLocale = s_userLocale;
        oldZone = s_userZone;
        s_userLocale = nullptr;
        s_userZone = nullptr;
        ++s_generation;
        s_uses24Hour.store(-1);
        CFTimeZoneResetSystem();
    }
    CFRelease(oldLocale);
    CFRelease(oldZone);
    CFRelease(CFLocaleCopyCurrent_Mutex());
    CFRelease(CFTimeZoneCopyCurrent_Mutex());
    CFDateFormatterUses24HourTimeDiaplay();
}
