/*
 * Finds the resources folder, chooses a localisation from the user's interface languages and the
 * "*.lproj" folders present, and answers string lookups from parsed ".strings" files. CopyString
 * takes the chosen localisation, cached per resources path, builds each table's path and asks
 * TableAt. TableAt parses a file once and keeps the result in i_tables under i_mutex. Parse turns
 * file bytes into a key-to-value map, trying the quoted form first and a lenient " = " form after
 * it. Tables are shared as const pointers, so a reader keeps its table even after Flush empties
 * the cache and forgets the choice.
 */
#include "foundation/CStringTables.h"

#include <unistd.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

namespace {

QString ExecutableFolder() {
    char path[4096];
    // readlink does not terminate the text, so n bounds the conversion; when the link cannot be
    // read, the current directory is used instead.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return QDir::currentPath();
    return QFileInfo(QString::fromLocal8Bit(path, static_cast<qsizetype>(n))).absolutePath();
}

// The user's languages as language tags ("de-CH"); the C locale speaks English.
QStringList UserLanguages() {
    QStringList languages = QLocale::system().uiLanguages();
    for (QString& tag : languages)
        if (tag == QLatin1String("C") || tag == QLatin1String("POSIX") || tag.startsWith(QLatin1String("C.")))
            tag = QStringLiteral("en");
    return languages;
}

// A key or value of an entry line: without surrounding blanks and quotes.
QString Unquoted(QString text) {
    text = text.trimmed();
    // At most one quote is removed at each end; inner quotes stay.
    if (text.startsWith(u'"')) text.remove(0, 1);
    if (text.endsWith(u'"')) text.chop(1);
    return text;
}

// Reads a quoted text at pos (after blanks) with the escapes translators
// write: \" \\ \n \t \r and \Uxxxx. False, pos unchanged, when there is no
// complete quoted text.
bool ReadQuoted(const QString& line, qsizetype* pos, QString* out) {
    qsizetype i = *pos;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size() || line[i] != u'"') return false;
    QString text;
    for (++i; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            *pos = i + 1;
            *out = text;
            return true;
        }
        // A backslash as the last character of the line is kept as itself.
        if (c != u'\\' || i + 1 >= line.size()) {
            text += c;
            continue;
        }
        const QChar e = line[++i];
        if (e == u'n')
            text += u'\n';
        else if (e == u't')
            text += u'\t';
        else if (e == u'r')
            text += u'\r';
        else if ((e == u'U' || e == u'u') && i + 4 < line.size()) {
            bool ok = false;
            const ushort code = line.mid(i + 1, 4).toUShort(&ok, 16);
            if (ok) {
                text += QChar(code);
                i += 4;
            } else {
                text += e;
            }
        } else {
            text += e; // \" and \\ and anything else: the character itself
        }
    }
    // The line ended before a closing quote, so *pos and *out are left as they were.
    return false;
}

// "key" = "value"; with escapes read; false when the line is not in that form.
bool ReadQuotedEntry(const QString& line, QString* key, QString* value) {
    qsizetype pos = 0;
    if (!ReadQuoted(line, &pos, key)) return false;
    while (pos < line.size() && (line[pos] == u' ' || line[pos] == u'\t')) ++pos;
    if (pos >= line.size() || line[pos] != u'=') return false;
    ++pos;
    // Anything after the value, such as the usual ";", is not checked.
    return ReadQuoted(line, &pos, value);
}

} // namespace

CStringTables& CStringTables::Get() {
    // This function-local static is built on the first call, and the language makes its
    // initialisation thread-safe.
    static CStringTables s_tables;
    return s_tables;
}

QString CStringTables::ResourcesPath() {
    const char* env = std::getenv("SONVI_RESOURCES");
    // An empty variable is ignored like an unset one.
    if (env && *env) return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QDir::cleanPath(ExecutableFolder() + QStringLiteral("/../share/sonvi"));
}

std::vector<QString> CStringTables::Localizations() {
    std::vector<QString> names;
    const QDir folder(ResourcesPath());
    const QStringList entries = folder.entryList(QStringList{QStringLiteral("*.lproj")},
                                                 QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // chopped(6) drops ".lproj"; the QDir::Name sort makes the list alphabetical, which decides
    // the last fallback of PreferredLocalization.
    for (const QString& entry : entries) names.push_back(entry.chopped(6));
    return names;
}

QString CStringTables::PreferredLocalization() {
    const std::vector<QString> present = Localizations();
    auto has = [&present](const QString& name) {
        for (const QString& p : present)
            if (p.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const QString& tag : UserLanguages()) {
        QString underscored = tag;
        underscored.replace(u'-', u'_');
        const QString language = tag.section(u'-', 0, 0);
        // For example, "de-CH" tries "de_CH", then "de-CH", then "de"; the match is
        // case-insensitive, and the candidate is returned as spelled in the tag.
        for (const QString& candidate : {underscored, tag, language})
            if (!candidate.isEmpty() && has(candidate)) return candidate;
    }
    for (const char* fallback : {"en", "Base"})
        if (has(QLatin1String(fallback))) return QLatin1String(fallback);
    return present.empty() ? QString() : present.front();
}

std::map<QString, QString> CStringTables::Parse(const QByteArray& bytes) {
    QString text;
    // A byte-order mark selects the decoder and is cut off before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else
        text = QString::fromUtf8(bytes);

    std::map<QString, QString> entries;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1String("/*")) || line.startsWith(QLatin1String("//")))
            continue;
        QString quotedKey;
        QString quotedValue;
        if (ReadQuotedEntry(line, &quotedKey, &quotedValue)) {
            // Here too, emplace keeps an earlier entry of the same key.
            entries.emplace(quotedKey, quotedValue);
            continue;
        }
        // Lenient form: unquoted or half-quoted texts around " = ".
        const qsizetype separator = line.indexOf(QLatin1String(" = "));
        if (separator < 0) continue;
        QString value = line.mid(separator + 3).trimmed();
        if (value.endsWith(u';')) value.chop(1);
        const QString key = Unquoted(line.left(separator));
        // The first entry of a key wins, as in the platform's tables.
        entries.emplace(key, Unquoted(value));
    }
    return entries;
}

std::shared_ptr<const CStringTables::Table> CStringTables::TableAt(const QString& path) {
    {
        std::lock_guard<std::mutex> lock(i_mutex);
        const auto it = i_tables.find(path);
        // A path read before, even one whose file was missing, is answered from the cache.
        if (it != i_tables.end()) return it->second;
    }
    // Read outside the lock; a concurrent first read of the same table is
    // harmless, the first one kept.
    QFile file(path);
    auto table =
        std::make_shared<const Table>(file.open(QIODevice::ReadOnly) ? Parse(file.readAll()) : Table());
    std::lock_guard<std::mutex> lock(i_mutex);
    // If another thread stored this path in the meantime, emplace keeps that table and returns it.
    return i_tables.emplace(path, std::move(table)).first->second;
}

CFStringRef CStringTables::CopyString(CFStringRef table, CFStringRef key) {
    if (!key) return nullptr;
    // A null table name means "Localizable".
    const QString tableName = table ? CFStringToQString(table) : QStringLiteral("Localizable");
    const QString resources = ResourcesPath();
    QString preferred;
    {
        // Listing the folder at every lookup would be slow; the choice is
        // kept while the resources folder stays the same.
        std::lock_guard<std::mutex> lock(i_mutex);
        // A null i_preferredFor, at start and after Flush, forces a new choice. The comparison
        // alone would not, because Qt treats a null and an empty string as equal.
        if (i_preferredFor != resources || i_preferredFor.isNull()) {
            i_preferred = PreferredLocalization();
            i_preferredFor = resources;
        }
        preferred = i_preferred;
    }
    QStringList localizations;
    if (!preferred.isEmpty()) localizations << preferred;
    // "en" is tried second unless it is already the preferred one; with no localisation at all,
    // only "en" is tried.
    if (preferred != QLatin1String("en")) localizations << QStringLiteral("en");
    for (const QString& localization : localizations) {
        const QString path = resources + u'/' + localization + QStringLiteral(".lproj/") + tableName +
                             QStringLiteral(".strings");
        const std::shared_ptr<const Table> entries = TableAt(path);
        // Keys match exactly and case-sensitively, as the map compares them.
        const auto it = entries->find(CFStringToQString(key));
        if (it != entries->end()) return CFStringCreateWithQString(it->second);
    }
    return nullptr;
}

void CStringTables::Flush() {
    std::lock_guard<std::mutex> lock(i_mutex);
    // Tables already handed out stay valid through their shared pointers; clearing i_preferredFor
    // makes the next lookup choose the localisation again.
    i_tables.clear();
    i_preferredFor = QString();
}
