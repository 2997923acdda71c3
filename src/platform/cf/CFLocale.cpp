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
    // out lives for the run, one per distinct identifier.
    static std::mutex lock;
    static std::unordered_map<QString, CFStringRef> strings;
    std::lock_guard<std::mutex> guard(lock);
    auto it = strings.find(locale->identifier());
    if (it == strings.end())
        it = strings.emplace(locale->identifier(), new CFStringObj(locale->identifier())).first;
    return it->second;
}
