// Names safe on every file system we may write to: characters that a Mac,
// DOS or Windows file system rejects become look-alike characters, which
// recovery maps back.

#include "foundation/RecoverableName.h"

#include <QString>

#include <array>
#include <utility>

#include "threads/CAppState.h"

namespace {

struct LookAlike {
    const char* character;
    const char* lookAlike; // UTF-8
};

// Applied in this order; the rows are counted by CFRecoverType, so the order
// is part of the stored names.
const LookAlike kSubstitutions[10] = {
    {":", ";"},
    {"\"", "\xC2\xA8"},    // U+00A8 diaeresis
    {"*", "\xC2\xB7"},     // U+00B7 middle dot
    {"?", "\xC2\xB6"},     // U+00B6 pilcrow sign
    {"<", "\xC2\xAB"},     // U+00AB left-pointing double angle quotation mark
    {">", "\xC2\xBB"},     // U+00BB right-pointing double angle quotation mark
    {"|", "\xC2\xA6"},     // U+00A6 broken bar
    {"\\", "\xC2\xAC"},    // U+00AC not sign
    {"-", "\xE2\x80\x93"}, // U+2013 en dash
    {"/", "\xC2\xA7"},     // U+00A7 section sign
};

// Further look-alikes, only ever recovered.
const LookAlike kOtherLookAlikes[10] = {
    {":", "\xEF\xB9\x95"},  // U+FE55 small colon
    {"-", "\xE2\x88\x92"},  // U+2212 minus sign
    {"\"", "\xEF\xBC\x82"}, // U+FF02 fullwidth quotation mark
    {"*", "\xEF\xB9\xA1"},  // U+FE61 small asterisk
    {"?", "\xEF\xBC\x9F"},  // U+FF1F fullwidth question mark
    {"<", "\xEF\xB9\xA4"},  // U+FE64 small less-than sign
    {">", "\xEF\xB9\xA5"},  // U+FE65 small greater-than sign
    {"|", "\xEF\xBF\xA8"},  // U+FFE8 halfwidth forms light vertical
    {"\\", "\xEF\xB9\xA8"}, // U+FE68 small reverse solidus
    {"/", "\xE2\x81\x84"},  // U+2044 fraction slash
};

const char* const kDeviceNames[] = {"con", "nul", "prn", "aux", "com0", "com1", "lpt0", "lpt1"};

int RowCount(CFRecoverType mode) {
    switch (mode) {
    case kCFRecover_KeepDashAndSlash:
        return 8;
    case kCFRecover_KeepSlash:
        return 9;
    default:
        return 10;
    }
}

QString Wrapped(const char* device) {
    return QStringLiteral("x_") + QLatin1String(device) + QStringLiteral("_x");
}

} // namespace

void FixTrailingPeriod(bool toPeriod, CFMutableStringRef s) {
    if (!s || !s->isMutable() || s->text().isEmpty()) return;
    QString& text = s->text();
    QChar from = toPeriod ? u'_' : u'.';
    if (text.back() == from) text.back() = toPeriod ? u'.' : u'_';
}

CFMutableStringRef CFStrCreateRecoverableName(CFStringRef text, CFRecoverType mode) {
    CFMutableStringRef name = CFStringCreateMutableCopy(0, text);
    QString& s = name->text();
    // Each character is ASCII, each look-alike one UTF-16 unit and none of
    // them a character: one pass replaces them all, and a name without any
    // (most are) is not copied. Every title a library load reads comes here.
    static const std::array<char16_t, 10> kLookAlikes = [] {
        std::array<char16_t, 10> units{};
        for (int row = 0; row < 10; ++row)
            units[size_t(row)] = QString::fromUtf8(kSubstitutions[row].lookAlike).at(0).unicode();
        return units;
    }();
    const int rows = RowCount(mode);
    const qsizetype length = s.size();
    const QChar* units = s.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit >= 0x80) continue;
        for (int row = 0; row < rows; ++row)
            if (unit == char16_t(kSubstitutions[row].character[0])) {
                s[i] = QChar(kLookAlikes[size_t(row)]);
                units = s.constData();
                break;
            }
    }
    // While the application starts, names it reads back must stay as they are.
    if (!gApp || !gApp->IsStartup()) {
        FixTrailingPeriod(false, name);
        for (const char* device : kDeviceNames)
            if (s.compare(QLatin1String(device), Qt::CaseInsensitive) == 0) {
                s = QStringLiteral("x_") + s + QStringLiteral("_x");
                break;
            }
    }
    return name;
}

CFMutableStringRef CFStrRecoverName(CFStringRef name) {
    CFMutableStringRef text = CFStringCreateMutableCopy(0, name);
    QString& s = text->text();
    // Every look-alike and every character is one UTF-16 unit, and no
    // character is a look-alike: one pass maps them all, and a name without
    // any (most are) is not copied. Searches recover every name they read.
    static const std::array<std::pair<char16_t, char16_t>, 20> kMap = [] {
        std::array<std::pair<char16_t, char16_t>, 20> map{};
        size_t i = 0;
        for (const auto* rows : {kSubstitutions, kOtherLookAlikes})
            for (int row = 0; row < 10; ++row) {
                const QString lookAlike = QString::fromUtf8(rows[row].lookAlike);
                const QString character = QString::fromUtf8(rows[row].character);
                map[i++] = {lookAlike.at(0).unicode(), character.at(0).unicode()};
            }
        return map;
    }();
    const qsizetype length = s.size();
    const QChar* units = s.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i].unicode();
        // All look-alikes lie above the ASCII range except ';'.
        if (unit < 0x80 && unit != u';') continue;
        for (const auto& [lookAlike, character] : kMap)
            if (unit == lookAlike) {
                s[i] = QChar(character);
                units = s.constData();
                break;
            }
    }
    if (s.startsWith(QStringLiteral("x_"))) {
        for (const char* device : kDeviceNames)
            if (s.compare(Wrapped(device), Qt::CaseInsensitive) == 0) {
                s = s.mid(2, s.size() - 4);
                break;
            }
    }
    FixTrailingPeriod(true, text);
    return text;
}

SuperString& SuperString::MakeRecoverable(CFRecoverType mode) {
    Set(CFStrCreateRecoverableName(ref(), mode), false);
    return *this;
}
