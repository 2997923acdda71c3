// Facts about the running system and small conversions. The caches here are
// filled once, safely under concurrent first use, and never change after.

#include "foundation/SystemFacts.h"

#include <sys/utsname.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include "foundation/AssertAlert.h"
#include "foundation/CStringTables.h"
#include "foundation/Log.h"
#include "threads/CMainThreadProc.h"

namespace {

// Linux has no macOS version; this one clears every version gate.
constexpr UInt32 kLinuxSystemVers = 0x140000;

// Maps a version key, masked as GetSystemVersName does, to its release name.
struct ReleaseName {
    UInt32 key;
    const char* name;
};

const ReleaseName kReleaseNames[] = {
    {0x100300, "Panther"},      {0x100400, "Tiger"},       {0x100500, "Leopard"},
    {0x100600, "Snow Leopard"}, {0x100700, "Lion"},        {0x100800, "Mountain Lion"},
    {0x100900, "Mavericks"},    {0x101000, "Yosemite"},    {0x101100, "El Capitan"},
    {0x101200, "Sierra"},       {0x101300, "High Sierra"}, {0x101400, "Mojave"},
    {0x101500, "Catalina"},     {0x110000, "Big Sur"},     {0x120000, "Monterey"},
    {0x130000, "Ventura"},      {0x140000, "Sonoma"},      {0x150000, "Next"},
};

// One decimal part from a BCD byte; out-of-range digits are reported and
// used all the same.
int DecimalOfBCD(UInt32 hex) {
    SS_ASSERT(((hex & 0xF0) >> 4) < 10);
    SS_ASSERT((hex & 0x0F) < 10);
    // Reads one byte as two decimal digits: 0x15 gives 15.
    return static_cast<int>(((hex & 0xF0) >> 4) * 10 + (hex & 0x0F));
}

// PRETTY_NAME of os-release, without its quotes; empty when there is none.
QString OsPrettyName() {
    // The first readable file that has a PRETTY_NAME line wins. A file that opens but lacks the
    // line passes the search on to the next path.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly)) continue;
        while (!file.atEnd()) {
            QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_NAME="))) continue;
            // Drops the 12 characters of "PRETTY_NAME=".
            line = line.mid(12);
            // Quotes are removed only as a matching pair. A lone or mismatched quote stays part of
            // the name.
            if (line.size() >= 2 && (line.front() == u'"' || line.front() == u'\'') &&
                line.back() == line.front())
                line = line.mid(1, line.size() - 2);
            return line;
        }
    }
    return QString();
}

// The user's languages, most preferred first, as language tags ("en-US").
// The C locale speaks English.
QStringList PreferredLanguages() {
    // "C", "POSIX" and "C.<charset>" are turned into "en", so callers that test for English see
    // it.
    QStringList languages = QLocale::system().uiLanguages();
    for (QString& tag : languages)
        if (tag == QLatin1String("C") || tag == QLatin1String("POSIX") || tag.startsWith(QLatin1String("C.")))
            tag = QStringLiteral("en");
    // Empty tags are removed, so front() on a non-empty list is a real tag.
    languages.removeAll(QString());
    return languages;
}

// Runs the key-press dialog through the main-thread proc. i_show must be set before call(),
// because operator() calls it without a check.
class MT_WaitForKeyPress : public CMainThreadProc {
public:
    explicit MT_WaitForKeyPress(CFStringRef header)
        : CMainThreadProc("MT_WaitForKeyPress", true), i_header(header) {}
    void operator()() override { i_show(i_header); }
    void (*i_show)(CFStringRef header) = nullptr;

private:
    CFStringRef i_header;
};

// ram:// registry ------------------------------------------------------------

struct RamEntry {
    // Held with a retain taken by RamURL_Register and released when the entry is removed.
    CFDictionaryRef dict;
    // Reads left before the entry removes itself. Each RamURL_GetEssence lookup that finds the
    // entry counts as one read.
    int reads;
};

// Guards s_ramEntries and s_nextRamToken. Retains and releases of a removed dictionary happen
// outside it.
std::mutex s_ramMutex;
std::map<UInt64, RamEntry> s_ramEntries;
UInt64 s_nextRamToken = 0;

// The token of "ram://<16 hex digits>"; false for any other text.
bool RamToken(const SuperString& url, UInt64* token) {
    const std::string text = url.utf8_cstr();
    const size_t slashes = text.find("//");
    // The text must start with "ram:", and the token is what follows the first "//".
    if (slashes == std::string::npos || text.compare(0, 4, "ram:") != 0) return false;
    const std::string hex = text.substr(slashes + 2);
    // Exactly 16 digits, the width RamURL_Register writes. Only lowercase hex digits are accepted,
    // matching %016llx.
    if (hex.size() != 16) return false;
    UInt64 value = 0;
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value << 4 | static_cast<UInt64>(digit);
    }
    *token = value;
    return true;
}

// Size in bytes of one code unit, used to cut a copied string on a unit boundary.
size_t EncodingUnit(unsigned encoding) {
    switch (encoding) {
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        return 2;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
        return 4;
    default:
        return 1;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// System version

UInt32 GetSystemVers() {
    return kLinuxSystemVers;
}

int GetSystemVersComponents(unsigned short* major, unsigned char* minor, int version) {
    // A version of 0 means the running system.
    const UInt32 v = version == 0 ? GetSystemVers() : static_cast<UInt32>(version);
    if (major) *major = static_cast<unsigned short>(DecimalOfBCD((v >> 16) & 0xFF));
    if (minor) *minor = static_cast<unsigned char>(DecimalOfBCD((v >> 8) & 0xFF));
    return DecimalOfBCD(v & 0xFF);
}

const char* GetSystemVersName(UInt32 version) {
    // Below 0x110000, releases differ in the middle byte, so both the major and minor bytes are
    // compared: 0x101302 matches "High Sierra". From 0x110000 on, only the major byte counts:
    // 0x140203 matches "Sonoma".
    const UInt32 key = version < 0x110000 ? (version & 0xFFFF00) : (version & 0xFF0000);
    for (const ReleaseName& row : kReleaseNames)
        if (row.key == key) return row.name;
    return "Unknown";
}

SuperString GetSystemVersStr(int version) {
    SuperString text;
    // With 0, the running system is described as "<sysname> <release> (<pretty name>)". If uname
    // fails, "Linux" is used. If os-release has no name, "Unknown" is used.
    if (version == 0) {
        struct utsname names {};
        QString system = QStringLiteral("Linux");
        if (uname(&names) == 0)
            system = QString::fromUtf8(names.sysname) + u' ' + QString::fromUtf8(names.release);
        QString pretty = OsPrettyName();
        if (pretty.isEmpty()) pretty = QStringLiteral("Unknown");
        return SuperString(system + QStringLiteral(" (") + pretty + u')');
    }
    unsigned short major = 0;
    unsigned char minor = 0;
    // A given version is formatted from its BCD bytes. For example, 0x101302 gives "macOS 10.13.2
    // (High Sierra)".
    const int bugFix = GetSystemVersComponents(&major, &minor, version);
    text.ssprintf("macOS %d.%d.%d (%s)", major, minor, bugFix,
                  GetSystemVersName(static_cast<UInt32>(version)));
    return text;
}

// ---------------------------------------------------------------------------
// User and language

SuperString GetUserName() {
    // Takes the last part of the cleaned home path. The result is empty when there is no home
    // directory.
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QFileInfo(home).isDir()) return SuperString();
    return SuperString(QFileInfo(QDir::cleanPath(home)).fileName());
}

CFStringRef CFCopyLocaleLangKeyCode() {
    const QStringList languages = PreferredLanguages();
    // Returns the most preferred language tag, or an empty string when there is none.
    return CFStringCreateWithQString(languages.isEmpty() ? QString() : languages.front());
}

bool CFLocaleIsEnglish() {
    // Computed once, on first use. Later changes of the system language do not change the answer,
    // and any tag beginning with "en" counts as English.
    static const bool s_english = [] {
        SuperString code(CFCopyLocaleLangKeyCode(), false);
        return std::strncmp(code.utf8_cstr(), "en", 2) == 0;
    }();
    return s_english;
}

CFStringRef CFBundleCopyLocalizationPath() {
    QString path = CStringTables::ResourcesPath() + u'/' + CStringTables::PreferredLocalization() +
                   QStringLiteral(".lproj");
    return CFStringCreateWithQString(path);
}

// ---------------------------------------------------------------------------
// Encodings of languages

TextEncoding CFLangRgnStrToEncoding(const SuperString& languageRegion) {
    // Filled once, on first use. Only these exact keys are known.
    static const std::map<SuperString, TextEncoding> s_table = [] {
        std::map<SuperString, TextEncoding> table;
        for (const char* key : {"en",    "en_US", "en_GB", "en_AU", "en_CA", "en_SG", "en_IE",
                                "fr",    "fr_FR", "fr_CA", "fr_CH", "fr_BE", "de",    "de_DE",
                                "de_CH", "de_AT", "it",    "it_IT", "it_CH", "es",    "es_ES"})
            table[SuperString(key)] = kTextEncoding_MacRomanEuro;
        table[SuperString("ja")] = kTextEncoding_MacJapanese;
        table[SuperString("es_XL")] = kTextEncoding_None;
        return table;
    }();
    // Lookup is by exact text. For example, "en_NZ" and "en-US" give kTextEncoding_None.
    const auto it = s_table.find(languageRegion);
    return it == s_table.end() ? kTextEncoding_None : it->second;
}

ScriptLangRegion LanguageRegionToScriptInfo(const SuperString& localeIdentifier) {
    // Language first, then an optional script (four letters), then a region.
    const QStringList parts = localeIdentifier.q_str().split(QRegularExpression(QStringLiteral("[-_]")));
    const QString language = parts.value(0).toLower();
    QString country;
    for (int i = 1; i < parts.size(); ++i)
        if (parts[i].size() == 2 || (parts[i].size() == 3 && parts[i][0].isDigit())) {
            country = parts[i].toUpper();
            break;
        }
    struct RegionRow {
        const char* country;
        short region;
    };
    // With no country part, the language's default value is used. With a country that is not
    // listed, the value is 0. For example, "fr" gives 1, "fr_CA" gives 11, and "fr_LU" gives 0.
    auto region = [&country](short none, std::initializer_list<RegionRow> rows) -> short {
        if (country.isEmpty()) return none;
        for (const RegionRow& row : rows)
            if (country == QLatin1String(row.country)) return row.region;
        return 0;
    };
    if (language == QLatin1String("en"))
        return {0, 0, region(0, {{"US", 0}, {"GB", 2}, {"AU", 15}, {"CA", 82}, {"SG", 100}, {"IE", 108}})};
    if (language == QLatin1String("fr"))
        return {0, 1, region(1, {{"FR", 1}, {"CA", 11}, {"CH", 18}, {"BE", 98}})};
    if (language == QLatin1String("de")) return {0, 2, region(3, {{"DE", 3}, {"CH", 19}, {"AT", 92}})};
    if (language == QLatin1String("ja")) return {1, 11, 14};
    if (language == QLatin1String("it")) return {0, 3, region(4, {{"IT", 4}, {"CH", 36}})};
    if (language == QLatin1String("es")) return {0, 6, region(8, {{"ES", 8}, {"XL", 86}})};
    // Any other language gives all zeros.
    return {0, 0, 0};
}

TextEncoding GetTextEncodingFromScriptInfo(short script, short /*language*/, short /*region*/) {
    // The scripts this program knows: Roman and Japanese.
    switch (script) {
    // Only scripts 0 and 1 map to an encoding. Every other script gives kTextEncoding_None.
    case 0:
        return 0;
    case 1:
        return kTextEncoding_MacJapanese;
    default:
        return kTextEncoding_None;
    }
}

TextEncoding LanguageRegionToEncoding(const SuperString& localeIdentifier) {
    const ScriptLangRegion info = LanguageRegionToScriptInfo(localeIdentifier);
    return GetTextEncodingFromScriptInfo(info.script, info.language, info.region);
}

// ---------------------------------------------------------------------------
// Waiting for the user

namespace {
std::mutex s_keyPressMutex;
KeyPressDialog s_keyPressDialog;
} // namespace

void SetKeyPressDialog(KeyPressDialog dialog) {
    std::lock_guard lock(s_keyPressMutex);
    s_keyPressDialog = dialog;
}

void CFWaitForKeyPress(CFStringRef header) {
    KeyPressDialog dialog;
    {
        std::lock_guard lock(s_keyPressMutex);
        dialog = s_keyPressDialog;
    }
    // A missing handler, or one that reports it is unavailable, is reported through a thrown
    // OSStatus of -1 after it is logged.
    if (!dialog.available || !dialog.show || !dialog.available()) {
        const int err = -1;
        Logf("Error displaying dialog: %d\n", err);
        throw static_cast<OSStatus>(err);
    }
    MT_WaitForKeyPress proc(header);
    proc.i_show = dialog.show;
    // The proc lives on this stack frame and is run with kCMT_Sync.
    proc.call(kCMT_Sync);
}

// ---------------------------------------------------------------------------
// Conversions

int CStringToNum(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long n = std::strtol(text, nullptr, 10);
    // Values beyond the int range are clamped to INT_MAX or INT_MIN, where long is wider than int.
    // Text that does not start with a number gives 0.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

const char* NumToCString(long n, std::string& out) {
    out = std::to_string(n);
    return out.c_str();
}

const char* CopyLongToC(long n) {
    // One buffer per thread. The returned pointer stays valid until the same thread calls again.
    thread_local std::string t_buffer;
    return NumToCString(n, t_buffer);
}

CFStringRef CFStringCreateWithNumber(long n) {
    return CFStringCreateWithQString(QString::number(n));
}

CFStringRef CFStringCreateWithNumber(CFNumberRef n) {
    if (!n) return CFCopyEmptyString();
    if (!n->isFloat()) return CFStringCreateWithQString(QString::number(n->asInt64()));
    // A formatter without a style writes whole numbers, rounding half to even.
    const double value = std::nearbyint(n->asDouble());
    // NaN and the infinities pass through rounding unchanged, and each gets its own fixed text.
    if (std::isnan(value)) return CFStringCreateWithQString(QStringLiteral("NaN"));
    if (std::isinf(value))
        return CFStringCreateWithQString(value > 0 ? QStringLiteral("+inf") : QStringLiteral("-inf"));
    return CFStringCreateWithQString(QString::number(value, 'f', 0));
}

CFStringRef CFStringCreateWithStd(const std::string& s) {
    return CFStringCreateWithC(s.c_str(), kSS_DefaultEncoding);
}

long CFStringToLong(const CFStringRef& s) {
    if (!s) return 0;
    std::string bytes;
    // The text is parsed in the default encoding. It is not clamped, so out-of-range text gives
    // what strtol returns.
    CopyCFStringToStd(s, bytes, kSS_DefaultEncoding);
    return std::strtol(bytes.c_str(), nullptr, 10);
}

long CFNumberToLong(const CFNumberRef& n) {
    if (!n) return 0;
    if (!n->isFloat()) return n->asInt64();
    const double value = n->asDouble();
    if (std::isnan(value)) return 0;
    // 9.2233720368547758e18 is 2^63. At or beyond it in size, a cast to a 64-bit long would
    // overflow, so the limits are returned instead.
    if (value >= 9.2233720368547758e18) return LONG_MAX;
    if (value <= -9.2233720368547758e18) return LONG_MIN;
    // Other fractions are truncated toward zero: -2.7 gives -2.
    return static_cast<long>(value);
}

float CFNumberToFloat(const CFNumberRef& n) {
    return n ? static_cast<float>(n->asDouble()) : 0.0f;
}

CFNumberRef CFNumberCreateWithLong(long n) {
    const SInt64 value = n;
    return CFNumberCreate(kCFNumberSInt64Type, &value);
}

// A null dictionary counts as empty.
bool CFDictIsEmpty(CFDictionaryRef dict) {
    return !dict || CFDictionaryGetCount(dict) == 0;
}

char* CopyCFStringToC(CFStringRef str, unsigned len, char* buffer, unsigned encoding) {
    if (!buffer || len == 0) return buffer;
    // The whole buffer is zeroed first. Whatever length is copied, the bytes after it act as the
    // terminator.
    std::memset(buffer, 0, len);
    SS_ASSERT(str);
    if (!str) return buffer;
    std::string bytes;
    CopyCFStringToStd(str, bytes, encoding);
    const size_t unit = EncodingUnit(encoding);
    // Room for the text and one whole terminating unit.
    if (len < unit * 2) return buffer;
    // Leaves one unit free for the terminator and rounds down to whole units. For example, UTF-16
    // with 9 bytes of room and 20 bytes of text copies 6 bytes.
    size_t n = std::min(bytes.size(), static_cast<size_t>(len) - unit);
    n -= n % unit;
    if (n < bytes.size()) {
        // For UTF-8, bytes[n] is the first byte not copied. If it is a continuation byte, the cut
        // falls inside a character, so n backs up to that character's lead byte. For example, "é"
        // with len 2 copies nothing.
        if (encoding == kCFStringEncodingUTF8) {
            // Never end inside a character: back off over continuation bytes.
            while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
        } else if (unit == 2 && n >= 2) {
            const bool bigEndian = encoding == kCFStringEncodingUTF16BE;
            // Picks the high byte of the last copied UTF-16 unit according to byte order. Plain
            // UTF-16 is read as little-endian here.
            const unsigned char hi = static_cast<unsigned char>(bytes[n - 2 + (bigEndian ? 0 : 1)]);
            if ((hi & 0xFC) == 0xD8) n -= 2; // a lead surrogate without its trail
        }
    }
    std::memcpy(buffer, bytes.data(), n);
    return buffer;
}

namespace {

template <class Str>
Str& MapAsciiCase(Str& s, bool upper) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Stops at the first NUL and cuts the string there. Only ASCII letters change case.
        if (c == 0) {
            s.resize(i);
            break;
        }
        if (upper && c >= 'a' && c <= 'z') s[i] = static_cast<typename Str::value_type>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') s[i] = static_cast<typename Str::value_type>(c - 'A' + 'a');
    }
    return s;
}

} // namespace

std::string& UpperString(std::string& s) {
    return MapAsciiCase(s, true);
}
std::string& LowerString(std::string& s) {
    return MapAsciiCase(s, false);
}
ustring& UpperString(ustring& s) {
    return MapAsciiCase(s, true);
}
ustring& LowerString(ustring& s) {
    return MapAsciiCase(s, false);
}

CFTypeID CFTypeGetID(CFTypeEnum type) {
    switch (type) {
    case CFType_NULL:
        return CFNullGetTypeID();
    case CFType_BOOL:
        return CFBooleanGetTypeID();
    // Both number kinds share the number type ID.
    case CFType_NUMBER_INT:
    case CFType_NUMBER_FLOAT:
        return CFNumberGetTypeID();
    case CFType_DATE:
        return CFDateGetTypeID();
    case CFType_TIMEZONE:
        return CFTimeZoneGetTypeID();
    case CFType_STRING:
        return CFStringGetTypeID();
    case CFType_DICT:
        return CFDictionaryGetTypeID();
    case CFType_ARRAY:
        return CFArrayGetTypeID();
    case CFType_DATA:
        return CFDataGetTypeID();
    case CFType_HTTP_MESSAGE:
        return kCFTypeIDHTTPMessage;
    case CFType_URL:
        return CFURLGetTypeID();
    case CFType_RANGE:
        return CFRangeGetTypeID();
    // Any other enum value gives 0.
    default:
        return 0;
    }
}

CFStringRef CFTypeCopyDesc(CFTypeEnum type) {
    return CFCopyTypeIDDescription(CFTypeGetID(type));
}

UInt32 CFSwapInt24HostToBig(UInt32 value) {
    // Swaps the outer bytes of the low 24 bits and drops the top byte. For example, 0x123456
    // becomes 0x563412.
    return (value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF);
}

UInt32 CFSwapInt24BigToHost(UInt32 value) {
    // The swap is its own inverse, so both directions use the same operation.
    return CFSwapInt24HostToBig(value);
}

// ---------------------------------------------------------------------------
// In-memory and local URLs

SuperString RamURL_Register(CFDictionaryRef dict, int reads) {
    SS_ASSERT(dict);
    if (!dict) return SuperString();
    // The registry keeps its own retain until the last read or RamURL_Forget.
    CFRetain(dict);
    UInt64 token;
    {
        std::lock_guard<std::mutex> lock(s_ramMutex);
        // A random start, so a "ram://" text kept from an earlier run names nothing.
        if (s_nextRamToken == 0) s_nextRamToken = std::random_device{}() | 1;
        token = s_nextRamToken++;
        // A read count of zero or less is stored as 1, so the entry serves one read.
        s_ramEntries[token] = RamEntry{dict, reads > 0 ? reads : 1};
    }
    char text[32];
    // Sixteen lowercase hex digits, the form RamToken parses back.
    std::snprintf(text, sizeof text, "ram://%016llx", static_cast<unsigned long long>(token));
    return SuperString(text);
}

CFDataRef RamURL_GetEssence(const SuperString& url) {
    UInt64 token;
    // Text that is not a well-formed ram URL, or a token already used up or forgotten, gives null.
    if (!RamToken(url, &token)) return nullptr;
    CFDictionaryRef dict = nullptr;
    CFTypeRef essence = nullptr;
    bool lastRead = false;
    {
        std::lock_guard<std::mutex> lock(s_ramMutex);
        const auto it = s_ramEntries.find(token);
        if (it == s_ramEntries.end()) return nullptr;
        dict = it->second.dict;
        essence = CFDictionaryGetValue(dict, CFSTR("essence"));
        // The essence is retained before the dictionary may be released below, so it outlives its
        // entry. The caller owns this retain.
        if (essence) CFRetain(essence);
        // Every lookup that finds the entry uses up a read, even if it has no "essence" or the
        // value is not data.
        if (--it->second.reads <= 0) {
            s_ramEntries.erase(it);
            lastRead = true;
        }
    }
    // The dictionary is released outside the lock.
    if (lastRead) CFRelease(dict);
    if (!essence) return nullptr;
    CFTypeRef dataRef = essence;
    SS_ASSERT(CFGetTypeID(dataRef) == CFDataGetTypeID());
    // A value that is not data is released and reported as null.
    if (CFGetTypeID(dataRef) != CFDataGetTypeID()) {
        CFRelease(essence);
        return nullptr;
    }
    return static_cast<CFDataRef>(essence);
}

// Removes the entry at once, however many reads are left. Unknown or malformed URLs are ignored.
void RamURL_Forget(const SuperString& url) {
    UInt64 token;
    if (!RamToken(url, &token)) return;
    CFDictionaryRef dict = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_ramMutex);
        const auto it = s_ramEntries.find(token);
        if (it == s_ramEntries.end()) return;
        dict = it->second.dict;
        s_ramEntries.erase(it);
    }
    // Drops the retain taken at registration, outside the lock.
    CFRelease(dict);
}

bool IsLocalURL(const SuperString& url) {
    // A case-sensitive prefix test on the text. Nothing about the path is checked.
    return std::strncmp(url.utf8_cstr(), "file:/", 6) == 0;
}

CFDataRef LocalURL_GetEssence(const SuperString& url) {
    // Anything that is not a regular file gives null, including directories and missing paths.
    const QString path = QUrl(url.q_str()).toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = file.readAll();
    // The whole file is read into memory. Failure to open it gives null.
    return CFDataCreate(reinterpret_cast<const UInt8*>(bytes.constData()), bytes.size());
}
