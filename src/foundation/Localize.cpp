/*
 * Turns English keys and key paths into the user's translated texts. Literals are read as UTF-8 by
 * FromLiteral and looked up through CStringTables by CFStrLocalize. A key with no entry falls back
 * to the supplied English text, or else to the key itself. Canned texts are looked up once into
 * function-local caches guarded by a mutex, so every later call from any thread returns the same
 * storage. The common dialog words are matched on the last part of a key, with both sides folded
 * to 8-bit text first.
 */
#include "foundation/Localize.h"

#include <QUtf8StringView>

#include "foundation/CStringTables.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// The default 8-bit form with every byte outside 32..126 made "?".
SuperString FoldToAscii(const SuperString& text) {
    SuperString folded = text;
    return folded.Ascii(true);
}

// The part after the last "/"; false when there is no "/".
bool LastPart(const SuperString& key, SuperString* part) {
    const ustring& utf8 = key.utf8();
    const size_t slash = utf8.rfind('/');
    // For "dlg/304/OK" the part is "OK". A key with no slash, even "OK" itself, is never a dialog
    // word.
    if (slash == ustring::npos) return false;
    part->Set(utf8.c_str() + slash + 1, kCFStringEncodingUTF8);
    return true;
}

// IsSpecialString hands out the flag at the same index as the FoldedSpecialWords entry it matched,
// and that vector is built from this array in order, so the two must stay in step. Each flag
// starts false.
SpecialStringRec s_specialWords[] = {
    {"OK", false},
    {"Cancel", false},
    {"Change\xE2\x80\xA6", false},
    {"Edit\xE2\x80\xA6", false},
    {"Reset", false},
    {"Clear", false},
    {"Rename\xE2\x80\xA6", false},
    {"Duplicate", false},
    {"Delete", false},
    {"New\xE2\x80\xA6", false},
    {"Options\xE2\x80\xA6", false},
    {"Use Credit Card", false},
    {"bits per sec", false},
};

// Filled once; a concurrent first use waits for the fill.
const std::vector<SuperString>& FoldedSpecialWords() {
    // Folded with the same FoldToAscii as keys, so words ending in an ellipsis still compare equal
    // to keys folded the same way.
    static const std::vector<SuperString> s_folded = [] {
        std::vector<SuperString> folded;
        for (const SpecialStringRec& entry : s_specialWords) {
            SuperString word;
            word.Set(entry.i_word, kCFStringEncodingUTF8);
            folded.push_back(FoldToAscii(word));
        }
        return folded;
    }();
    return s_folded;
}

ustring Utf8(const char* text) {
    return ustring(reinterpret_cast<const unsigned char*>(text));
}

// A UTF-8 text cached for the life of the process; refilled while empty.
class CCachedText {
public:
    const char* Get(const char* key) {
        std::lock_guard<std::mutex> lock(i_mutex);
        // Emptiness means "not yet filled", so a key whose translation is empty is looked up again
        // on each call. Once filled, i_text never changes, so the returned pointer stays valid for
        // the life of the process.
        if (i_text.empty()) i_text = SSLocalize(key).utf8_cstr();
        return i_text.c_str();
    }

private:
    std::mutex i_mutex;
    std::string i_text;
};

class CCachedString {
public:
    const SuperString& Get(const char* key, const char* suffixUtf8 = nullptr) {
        std::lock_guard<std::mutex> lock(i_mutex);
        if (i_text.empty()) {
            SuperString text = SSLocalize(key);
            // The suffix is added only to a non-empty translation, so an empty text stays empty
            // and is looked up again next time.
            if (suffixUtf8 && !text.empty()) text.append_utf8(Utf8(suffixUtf8));
            // Callers on several threads read the shared text; its forms are
            // made here, under the lock, so that reading never writes. They
            // belong to the value they were made on, so it is stored first.
            i_text = text;
            i_text.utf8();
            i_text.std_str();
            i_text.utf16();
            i_text.utf32();
        }
        return i_text;
    }

private:
    std::mutex i_mutex;
    SuperString i_text;
};

} // namespace

CFStringRef LocalizedTableName_Strings() {
    return CFSTR("Localizable");
}
CFStringRef LocalizedTableName_Menus() {
    return CFSTR("Menus");
}
CFStringRef LocalizedTableName_Dialogs() {
    return CFSTR("Dialogs");
}

namespace {

// Keys and English texts are the program's own literals, and our sources are
// UTF-8: taken in the 8-bit default encoding, a key with "…" or a curly quote
// would neither find its translation nor show as written. Bytes that are not
// UTF-8 are still read in the default encoding, as before.
SuperString FromLiteral(const char* text) {
    if (!text) return SuperString();
    // Bytes that are not valid UTF-8 take the default 8-bit constructor.
    if (!QUtf8StringView(text).isValidUtf8()) return SuperString(text);
    SuperString s;
    s.Set(text, kCFStringEncodingUTF8);
    return s;
}

} // namespace

SuperString SSLocalize(const char* key, const char* /*comment*/) {
    return FromLiteral(key).Localize(true);
}

SuperString SSLocalizeWithDefaultValue(const char* key, void*, void*, const char* englishValue, const char*) {
    const SuperString k = FromLiteral(key);
    const SuperString value = FromLiteral(englishValue);
    // The key is looked up in the Strings table, and englishValue is used when that table has no
    // entry.
    return SuperString(CFStrLocalize(kLocalized_Strings, k.ref(), value.ref()), false);
}

SuperString SSLocalizeSecretly(const char* text, const char*) {
    // Only converted from its literal; no table is read.
    return FromLiteral(text);
}

CFStringRef CFStrLocalize(CFStringRef table, CFStringRef key, CFStringRef value) {
    // CopyString's result is returned as it is; the fallback is retained below, so every path
    // hands the caller one reference to release. For example, key "Done" with a null value and no
    // entry returns "Done" retained. When key and value are both null, a new empty string is
    // returned.
    if (CFStringRef found = CStringTables::Get().CopyString(table, key)) return found;
    CFStringRef result = value && CFStringGetLength(value) > 0 ? value : key;
    if (!result) return CFCopyEmptyString();
    CFRetain(result);
    return result;
}

std::span<SpecialStringRec> GetSpecialStrings() {
    return std::span<SpecialStringRec>(s_specialWords);
}

bool IsSpecialString(SuperString key, bool** flagOut) {
    const std::vector<SuperString>& words = FoldedSpecialWords();
    SuperString part;
    if (!LastPart(key, &part)) return false;
    const SuperString folded = FoldToAscii(part);
    for (size_t i = 0; i < words.size(); ++i) {
        // On a match, the flag handed out is the s_specialWords entry at the same index i, so the
        // export can mark that word as written.
        if (CFStringEqual(folded.ref(), words[i].ref(), false)) {
            if (flagOut) *flagOut = &s_specialWords[i].i_writtenB;
            return true;
        }
    }
    return false;
}

SuperString SSLocalizeFilled(const char* english, std::initializer_list<SuperString> args) {
    // No fallback value is passed, so a missing entry gives the English key itself.
    const SuperString text(CFStrLocalize(kLocalized_Strings, FromUTF8(english ? english : "").ref(), nullptr), false);
    std::string out = text.utf8_cstr();
    size_t from = 0;
    for (const SuperString& arg : args) {
        // Trace: for "%d of %@" with one argument "x", the '%' at 0 is skipped because 'd' follows
        // it, and the one at 5 is replaced, giving "%d of x". Searching resumes after the inserted
        // value. Arguments left over once no placeholder remains are dropped, and a '%' as the
        // last character ends the filling.
        size_t at = out.find('%', from);
        while (at != std::string::npos && at + 1 < out.size() && out[at + 1] != '@' && out[at + 1] != 's')
            at = out.find('%', at + 1);
        if (at == std::string::npos || at + 1 >= out.size()) break;
        const std::string value = arg.utf8_cstr();
        out.replace(at, 2, value);
        from = at + value.size();
    }
    return FromUTF8(out);
}

SuperString AppendSendLog(SuperString text) {
    text.append_cstr(" ");
    text.append(GetLocalized_SendLogFile());
    return text;
}

const char* GetLocalizedOK() {
    static CCachedText s_text;
    return s_text.Get("dlg/OK");
}

const char* GetLocalizedCancel() {
    static CCachedText s_text;
    return s_text.Get("dlg/Cancel");
}

const char* GetLocalizedYes() {
    static CCachedText s_text;
    return s_text.Get("Yes");
}

const char* GetLocalizedNo() {
    static CCachedText s_text;
    return s_text.Get("No");
}

const char* GetLocalizedActionNotAllowed() {
    static CCachedText s_text;
    return s_text.Get("Action not allowed");
}

SuperString GetLocalized_Cancel() {
    return SSLocalize("dlg/Cancel");
}

SuperString GetLocalized_Done() {
    return SSLocalize("Done");
}

SuperString GetLocalized_DiscBurn() {
    return SSLocalize("Disc Burning Progress");
}

SuperString GetLocalized_ReloadMusicStore() {
    SuperString text = SSLocalize(
        "To reload a Music Store, context-click on the its icon in the browser window, and pick %s.");
    SuperString item = SSLocalize("Reload Music Store");
    // The item name is wrapped in opening and closing quote marks before it is put in.
    item.prepend_utf8(Utf8("\xE2\x80\x9C")).append_utf8(Utf8("\xE2\x80\x9D"));
    // The translation comes from a file: only its "%s" is filled, it is never
    // used as a printf format.
    const ustring& bytes = text.utf8();
    const size_t at = bytes.find(Utf8("%s"));
    // A translation without "%s" is returned as it is, without the item name.
    if (at == ustring::npos) return text;
    // Only the first "%s" is filled; its two bytes are cut and the item's UTF-8 goes in their
    // place.
    ustring filled = bytes.substr(0, at) + item.utf8() + bytes.substr(at + 2);
    SuperString result;
    result.Set(filled.c_str(), kCFStringEncodingUTF8);
    return result;
}

SuperString GetLocalized_SongNoLongerAvailable() {
    SuperString text = SSLocalize(
        "The song you picked is no longer available.  Please reload the music store and try again.");
    text.append_cstr("  ");
    // The filled reload hint follows after two spaces.
    text.append(GetLocalized_ReloadMusicStore());
    return text;
}

SuperString GetLocalized_BadCCNum() {
    return SSLocalize("Credit card number must have between 13 and 19 digits");
}

SuperString GetLocalized_Note() {
    // The colon is added after translation, so it is not part of the key.
    return SSLocalize("Note") + ":";
}

SuperString GetLocalized_DontWarn() {
    return SSLocalize("Do not warn me again");
}

SuperString GetLocalizedStr_FreeTier() {
    return SSLocalize("Demo: Stream only songs with a Green (color) label");
}

SuperString GetDontWarnMonthStr() {
    return SSLocalize("Don't warn me again for a month");
}

const char* GetLocalizedHelp() {
    static CCachedText s_text;
    return s_text.Get("Menu/Help");
}

const char* GetLocalizedEffectOnNextRun() {
    static CCachedText s_text;
    return s_text.Get("This setting takes effect the next time you start Sonvi.");
}

const char* GetLocalizedEffectOnNextReloadStore() {
    static CCachedText s_text;
    return s_text.Get("This setting takes effect the next time you manually reload the Music Store.");
}

const SuperString& GetLocalized_Video() {
    static CCachedString s_text;
    return s_text.Get("Video");
}

const SuperString& GetLocalized_Reinterpret() {
    static CCachedString s_text;
    return s_text.Get("Menu/Advanced/Reinterpret names?");
}

const SuperString& GetLocalizedOneMoment() {
    static CCachedString s_text;
    // The ellipsis is added to the translated text and is not part of the key.
    return s_text.Get("One Moment Please", "\xE2\x80\xA6");
}

std::vector<SuperString> GetLangVec(bool) {
    return {};
}

bool IsVideoString(const SuperString& text) {
    const SuperString& video = GetLocalized_Video();
    if (CFStringEqual(text.ref(), video.ref(), false)) return true;
    // Also matches the title of a second video window, the localised word followed by " 2".
    const SuperString second = video + " 2";
    return CFStringEqual(text.ref(), second.ref(), false);
}

const SuperString& GetLocalized_SendLogFile() {
    static CCachedString s_text;
    return s_text.Get("Please Send the log file.");
}

const SuperString& GetLocalized_Explain() {
    static CCachedString s_text;
    return s_text.Get("Explain");
}
