// Names and titles as users see them and as they become file names: title
// case with the capitalisation karaoke catalogues use, articles moved to the
// end, numbered copies, and keys of the user interface translated.

#include <cctype>
#include <cstring>
#include <string>

#include <QChar>

#include "foundation/Localize.h"
#include "foundation/RecoverableName.h"
#include "foundation/SuperString.h"

namespace {

// One literal replacement that InterCaps applies after the text has been lower-cased and
// capitalised. This is how acronyms such as "Abba" become "ABBA", and how catalogue leftovers such
// as " Folder" or ".zip" are removed (their replace text is empty).
struct InterCapRow {
    const char* find;
    const char* replace;
    // Only where the find text stands as a word of its own: an acronym must
    // not capitalise the inside of a longer word ("Melody", "Below").
    bool wholeWord;
};

// Applied in this order; later rows repair what earlier ones do.
const InterCapRow s_interCapA[] = {
    {"Cavs", "CAVS", true},
    {"Abba", "ABBA", true},
    {"Sabbath", "Sabbath", true},
    {"Ac/Dc", "AC/DC", false},
    {"Zz Top", "ZZ Top", false},
    {"Xtc", "XTC", true},
    {"Ub40", "UB40", true},
    {" mc", " MC", false},
    {"mc-5", "MC-5", true},
    {" dj ", " DJ ", false},
    {" bj ", " BJ ", false},
    {" tv ", " tv ", false},
    {"leann", "LeAnn", true},
    {"bbmak", "BBMak", true},
    {"dna", "DNA", true},
    {"dmc", "DMC", true},
    {"lmc", "LMC", true},
    {"elo", "ELO", true},
    {"Belong", "Belong", true},
    {"nyc", "NYC", true},
    {"omc", "OMC", true},
    {"omd", "OMD", true},
    {"tlc", "TLC", true},
    {"ymca", "YMCA", true},
    {"10Cc", "10CC", true},
    {"Tv Theme", "TV Theme", false},
    {" Ii ", " II ", false},
    {"-Nsync", "'N Sync", false},
    {"Hootie & The Blowfish", "Hootie and the Blowfish", false},
    {"Ac-Dc", "AC/DC", false},
    {"Ac Dc", "AC/DC", false},
    {"AcDc", "AC/DC", false},
    {"inxs", "INXS", true},
    {" Folder", "", false},
    {".zip", "", false},
};

// Small words of titles, lower-cased between spaces.
const SuperStringReplaceRec s_titleCaseA[] = {
    {" A ", " a "},       {" An ", " an "},     {" And ", " and "},   {" At ", " at "},
    {" But ", " but "},   {" By ", " by "},     {" Del ", " del "},   {" For ", " for "},
    {" From ", " from "}, {" In ", " in "},     {" Into ", " into "}, {" Is ", " is "},
    {" Nor ", " nor "},   {" Not ", " not "},   {" Of ", " of "},     {" On ", " on "},
    {" Onto ", " onto "}, {" Or ", " or "},     {" So ", " so "},     {" That ", " that "},
    {" The ", " the "},   {" This ", " this "}, {" With ", " with "}, {" To ", " to "},
    {" Y ", " y "},       {" El ", " el "},     {" Los ", " los "},   {" La ", " la "},
    {" las ", " las "},
};

// Articles that TheToEnd moves to the end. A match needs the exact capitalisation shown plus a
// following space.
const char* const s_articles[] = {"The", "La", "Las", "El", "Los"};

// A space and the file-name-safe "*" (U+00B7).
const char kEditMarker[] = " \xC2\xB7";
// Byte length of kEditMarker: one byte for the space plus two UTF-8 bytes for U+00B7.
// GetEditNumber counts its suffix in these bytes.
constexpr size_t kEditMarkerSize = 3;

// Letters and digits of any script count as word characters. Punctuation, spaces and symbols mark
// word edges.
bool IsWordChar(QChar c) {
    return c.isLetterOrNumber();
}

// Replaces, without regard to case, every occurrence of find that stands as
// a word of its own.
void ReplaceWholeWords(CFMutableStringRef s, const QString& find, const QString& with) {
    // The search works on the mutable string's own text, so each replacement changes s directly.
    QString& text = s->text();
    qsizetype from = 0;
    while (from <= text.size()) {
        // The match ignores case, so the row "dna" also finds "Dna" and "DNA".
        const qsizetype at = text.indexOf(find, from, Qt::CaseInsensitive);
        if (at < 0) break;
        const qsizetype end = at + find.size();
        // The edge check applies only where find itself begins or ends with a word character. For
        // example, "elo" inside "Below" fails because 'B' precedes it, while a standalone "Elo"
        // passes.
        const bool startOk = !IsWordChar(find.front()) || at == 0 || !IsWordChar(text[at - 1]);
        const bool endOk = !IsWordChar(find.back()) || end == text.size() || !IsWordChar(text[end]);
        if (startOk && endOk) {
            // Searching resumes after the inserted text. Otherwise a replacement that still
            // matches find case-insensitively (such as "Abba" becoming "ABBA") would be found
            // again and replaced forever.
            text.replace(at, find.size(), with);
            from = at + with.size();
        } else {
            // A rejected match moves on by one character, so overlapping candidates later in the
            // text are still checked.
            from = at + 1;
        }
    }
}

// Replaces the whole contents with bytes, read as UTF-8.
void SetUTF8Bytes(SuperString& s, const std::string& bytes) {
    s.Set(bytes.c_str(), kCFStringEncodingUTF8);
}

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

unsigned char AsciiUpper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Whether "o'" at i starts a word (*o'connor*), not ends one (*Romeo's*).
bool StartsWord(const std::string& bytes, size_t i) {
    return i == 0 || !std::isalnum(static_cast<unsigned char>(bytes[i - 1]));
}

// Rebuilds s from the bytes of its UTF-8 form that pass a test. ASCII bytes go to keep. Each byte
// of 128 or more is tested on its own as the Latin-1 character of that value and is kept if that
// character is a letter.
template <class Keep>
SuperString& KeepBytes(SuperString& s, Keep keep) {
    std::string kept;
    for (unsigned char c : s.utf8()) {
        const bool pass = c < 128 ? keep(c) : QChar(char16_t(c)).isLetter();
        if (pass) kept.push_back(static_cast<char>(c));
    }
    s.Set_CStr(kept.c_str());
    return s;
}

bool StartsWithBytes(const SuperString& s, const char* prefix) {
    return std::strncmp(s.utf8_cstr(), prefix, std::strlen(prefix)) == 0;
}

// The part after the last "/", from the UTF-8 bytes; false without a "/".
bool PartAfterLastSlash(const SuperString& s, SuperString* part, SuperString* before = nullptr) {
    // Splits at the last '/'. For "Menu/File/Open", part becomes "Open" and before becomes
    // "Menu/File".
    const std::string bytes = s.utf8_cstr();
    const size_t slash = bytes.rfind('/');
    if (slash == std::string::npos) return false;
    if (part) SetUTF8Bytes(*part, bytes.substr(slash + 1));
    if (before) SetUTF8Bytes(*before, bytes.substr(0, slash));
    return true;
}

} // namespace

// Rewrites the name in place in several steps. It lower-cases and then capitalises every word,
// optionally drops CR and LF, and trims the ends. It can then lower the small words of a title,
// applies the InterCapRow table in order, and fixes "O'" and "Mc" names. It returns *this so calls
// can be chained.
SuperString& SuperString::InterCaps(bool keepLineBreaks, bool titleCase) {
    CFMutableStringRef s = CFStringCreateMutableCopy(0, ref());
    // Lowering first means CFStringCapitalize starts from a uniform text, so "HELLO world" ends as
    // "Hello World".
    CFStringLowercase(s, CFLocaleGetSystem());
    CFStringCapitalize(s, CFLocaleGetSystem());
    // Line breaks are removed only when keepLineBreaks is false. Trimming follows, so breaks at
    // either end also go.
    if (!keepLineBreaks) {
        s->text().remove(u'\r');
        s->text().remove(u'\n');
    }
    CFStringTrimWhitespace(s);
    Set(s, false);

    // The small-word table matches only between spaces. A first or last word such as "The"
    // therefore keeps its capital.
    if (titleCase)
        ReplaceTable(s_titleCaseA, sizeof s_titleCaseA / sizeof s_titleCaseA[0], kSS_DefaultEncoding);

    // A fresh copy is taken because the title-case step changed the string held by *this, not the
    // earlier s.
    s = CFStringCreateMutableCopy(0, ref());
    for (const InterCapRow& row : s_interCapA) {
        const QString find = QString::fromUtf8(row.find);
        const QString with = QString::fromUtf8(row.replace);
        if (row.wholeWord) {
            ReplaceWholeWords(s, find, with);
        } else {
            // Rows that are not whole-word replace every occurrence, with no check on word edges.
            SuperString f(find), w(with);
            CFStrReplaceWith(s, f.ref(), w.ref(), true);
        }
    }
    Set(s, false);

    // Every "O'" and every " Mc" or ",Mc" is lowered first. The byte pass below then capitalises
    // only the first such name in the text.
    Replace("O'", "o'");
    Replace(" Mc", " mc");
    Replace(",Mc", ",mc");
    const bool startsWithMc = StartsWith("Mc");
    if (startsWithMc) Replace("mc", "mc");

    // This pass runs only when the lowered text contains "o'" or "mc". It works on raw UTF-8 bytes
    // and upper-cases ASCII letters only.
    std::string bytes = utf8_cstr();
    if (bytes.find("o'") != std::string::npos || bytes.find("mc") != std::string::npos) {
        // Only the first "o'" that starts a word is handled. For example, "o'connor" becomes
        // "O'Connor"; the break ends the search whether or not a letter follows.
        for (size_t at = bytes.find("o'"); at != std::string::npos; at = bytes.find("o'", at + 1)) {
            if (!StartsWord(bytes, at)) continue;
            if (at + 2 < bytes.size() && IsAsciiLetter(static_cast<unsigned char>(bytes[at + 2]))) {
                bytes[at] = 'O';
                bytes[at + 2] = static_cast<char>(AsciiUpper(static_cast<unsigned char>(bytes[at + 2])));
            }
            break;
        }
        // The index moves past the leading space or comma so that it points at the 'm'. For
        // example, "Old mcdonald" gives 4, and the text becomes "Old McDonald".
        size_t mc = std::string::npos;
        if (startsWithMc) {
            mc = 0;
        } else {
            mc = bytes.find(" mc");
            if (mc == std::string::npos) mc = bytes.find(",mc");
            if (mc != std::string::npos) ++mc;
        }
        if (mc != std::string::npos && mc + 2 < bytes.size() &&
            IsAsciiLetter(static_cast<unsigned char>(bytes[mc + 2]))) {
            bytes[mc] = 'M';
            bytes[mc + 2] = static_cast<char>(AsciiUpper(static_cast<unsigned char>(bytes[mc + 2])));
        }
        // The byte edits are written back only inside this block.
        SetUTF8Bytes(*this, bytes);
    }

    // A name that compares equal to "Beatles" is replaced as a whole by "The Beatles".
    if (CFStringEqual(ref(), SuperString("Beatles").ref(), false)) *this = SuperString("The Beatles");
    return *this;
}

// Moves a leading article to the end. For example, "The Who" becomes "Who, The" and "Los Lobos"
// becomes "Lobos, Los". The loop keeps going after a move, so the next article in the list is
// checked against the new text.
SuperString& SuperString::TheToEnd() {
    for (const char* article : s_articles) {
        const std::string prefix = std::string(article) + " ";
        // The comparison is byte-wise and case-sensitive on UTF-8, so "the Who" is left alone.
        if (std::strncmp(utf8_cstr(), prefix.c_str(), prefix.size()) != 0) continue;
        pop_front(prefix.size());
        append_cstr(", ");
        append_cstr(article);
    }
    return *this;
}

SuperString& SuperString::UnderScoresToSpaces() {
    CFMutableStringRef s = CFStringCreateMutableCopy(0, ref());
    FixTrailingPeriod(true, s);
    // Each underscore becomes a single space; runs of underscores are not merged.
    s->text().replace(u'_', u' ');
    Set(s, false);
    return *this;
}

// Works byte by byte on std_str(). Every byte below 32 or above 127 becomes '?', and DEL (127)
// does too when alsoDEL is set. A multi-byte character therefore turns into several '?'.
SuperString& SuperString::Ascii(bool alsoDEL) {
    std::string bytes = std_str();
    for (char& c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 127 || (alsoDEL && u == 127)) c = '?';
    }
    Set_CStr(bytes.c_str());
    return *this;
}

SuperString& SuperString::Alpha() {
    return KeepBytes(*this, [](unsigned char c) { return std::isalpha(c) != 0; });
}

// Keeps ASCII letters, digits, '+', '-' and '.', plus the high bytes that KeepBytes treats as
// letters. Spaces and all other punctuation are dropped.
SuperString& SuperString::AlphaNum() {
    return KeepBytes(*this,
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

SuperString& SuperString::IncNumberAtEnd() {
    IncrementNumberAtEndOfString(this);
    return *this;
}

// Counts a trailing number on by one, or appends " 1" when there is none. A text made only of
// digits or an empty text also gets " 1". For example, "Take 9" becomes "Take 10", and "Take 099"
// becomes "Take 100".
void IncrementNumberAtEndOfString(SuperString* text) {
    if (!text) return;
    std::string bytes = text->utf8_cstr();
    size_t start = bytes.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
    // When start is 0, the whole text is digits. It is then treated as a name without a number:
    // "2024" becomes "2024 1".
    if (start == bytes.size() || start == 0) {
        bytes += " 1";
        SetUTF8Bytes(*text, bytes);
        return;
    }
    // Decimal arithmetic on the digits themselves, so a run of any length
    // counts on instead of overflowing.
    std::string digits = bytes.substr(start);
    bytes.erase(start);
    const size_t firstNonZero = digits.find_first_not_of('0');
    // Leading zeros are dropped, so the result has no fixed width. For example, "Mix007" becomes
    // "Mix 8".
    digits = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
        digits.insert(0, 1, '1');
    else
        ++digits[i - 1];
    // A space is put before the number even when none was there before.
    if (bytes.back() != ' ') bytes += ' ';
    SetUTF8Bytes(*text, bytes + digits);
}

// Removes trailing digits and one space before them. For example, "Song 12" becomes "Song". A text
// made only of digits becomes empty, and a text without trailing digits is unchanged.
SuperString& SuperString::RemoveNumberAtEnd() {
    std::string bytes = utf8_cstr();
    size_t start = bytes.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
    if (start == bytes.size()) return *this;
    if (start > 0 && bytes[start - 1] == ' ') --start;
    bytes.erase(start);
    SetUTF8Bytes(*this, bytes);
    return *this;
}

// Reads and removes an edit suffix made of kEditMarker and exactly three digits. For example,
// "Song ·007" gives 7 and leaves "Song". The number is always reset to 0 first.
bool GetEditNumber(SuperString* name, int* number) {
    if (number) *number = 0;
    if (!name) return false;
    const std::string bytes = name->utf8_cstr();
    // A name without the marker is valid and has no edit: the result is true and the number is 0.
    if (bytes.find(kEditMarker) == std::string::npos) return true;
    // The suffix is the marker's three bytes plus three digits, six bytes in all.
    const size_t suffix = kEditMarkerSize + 3;
    if (bytes.size() < suffix) return false;
    const size_t at = bytes.size() - suffix;
    // A marker that appears only in the middle of the name, or is followed by a different number
    // of digits, gives false. In that case the name is left unchanged.
    if (bytes.compare(at, kEditMarkerSize, kEditMarker) != 0) return false;
    int n = 0;
    for (size_t i = at + kEditMarkerSize; i < bytes.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(bytes[i]))) return false;
        n = n * 10 + (bytes[i] - '0');
    }
    if (number) *number = n;
    // Removes the suffix that was just parsed.
    name->pop_back(suffix);
    return true;
}

// Puts an edit suffix between the name's stem and its extension. If edit is given and not empty,
// its text is used. Otherwise the suffix is built from the stem's current edit number plus one.
// For example, "Song ·002.mp3" becomes "Song ·003.mp3".
void AddEditNumber(SuperString* name, SuperString* edit) {
    if (!name) return;
    std::string base = name->utf8_cstr();
    std::string extension;
    // SplitOffExtension takes the extension off base, so the edit number is looked for at the end
    // of the stem only.
    SplitOffExtension(base, &extension);
    SuperString stem;
    SetUTF8Bytes(stem, base);
    int n = 0;
    // An existing suffix is removed here, so the new suffix replaces it instead of being added
    // after it.
    GetEditNumber(&stem, &n);

    SuperString suffix;
    if (edit && !edit->empty()) {
        suffix = *edit;
    } else {
        char text[32];
        // %.3d pads to at least three digits, such as " *003". Numbers above 999 are wider than
        // the three digits GetEditNumber reads.
        std::snprintf(text, sizeof text, " *%.3d", n + 1);
        suffix = SuperString(text);
        // The " *" text goes through MakeRecoverable before use. The suffix that GetEditNumber
        // finds is the one built from kEditMarker. A generated suffix is also passed back through
        // edit when edit is not null.
        suffix.MakeRecoverable(kCFRecover_All);
        if (edit) *edit = suffix;
    }
    std::string result = stem.utf8_cstr();
    result += suffix.utf8_cstr();
    result += extension;
    SetUTF8Bytes(*name, result);
}

// Replaces a user-interface key with its translation. Keys starting with "dlg" look in the dialog
// table, keys starting with "Menu" or "SubMenu" look in the menu table, and all others look in the
// strings table. When a menu or dialog key has no translation, the text after its last '/' is used
// instead.
SuperString& SuperString::Localize(bool recurse) {
    const bool menuKey = StartsWithBytes(*this, "Menu") || StartsWithBytes(*this, "SubMenu");
    const bool dialogKey = StartsWithBytes(*this, "dlg");
    SuperString lookupKey = *this;
    // Menu and dialog keys are looked up in their ASCII-folded form (see Ascii), so non-ASCII
    // bytes become '?' in the key.
    if (menuKey || dialogKey) lookupKey.Ascii(true);
    CFStringRef table = dialogKey ? kLocalized_Dialogs : menuKey ? kLocalized_Menus : kLocalized_Strings;

    SuperString word;
    // For special dialog strings, *this keeps the part before the last '/'. The lookup key becomes
    // "dlg/" followed by the folded last part.
    const bool special = dialogKey && IsSpecialString(*this);
    if (special) {
        SuperString before;
        PartAfterLastSlash(*this, &word, &before);
        *this = before;
        SuperString folded = word;
        folded.Ascii(true);
        lookupKey = SuperString("dlg/") + folded;
    }

    // A translation counts as found only when it differs from the key that was looked up.
    SuperString translation(CFStrLocalize(table, lookupKey.ref(), nullptr), false);
    if (!CFStringEqual(translation.ref(), lookupKey.ref(), false)) {
        *this = translation;
        return *this;
    }
    // A special string without a translation becomes its untranslated last part.
    if (special) {
        *this = word;
        return *this;
    }
    SuperString part;
    // For example, "Menu/File/Open" without a translation becomes "Open". With recurse set, "Open"
    // is then looked up once more in the strings table. Passing false stops any deeper recursion.
    if ((menuKey || dialogKey) && PartAfterLastSlash(*this, &part)) {
        *this = part;
        if (recurse) Localize(false);
    }
    return *this;
}
