// Searching, splitting, quoting and escaping. Almost everything here works on
// the UTF-8 bytes of the string, compares them case-sensitively and sets the
// result back as UTF-8.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"

// Edits SuperString values by copying out their UTF-8 bytes, working on the copy and setting the
// result back, mostly through SetUTF8 (bad bytes go through the fallback chain) or SetExact (bad
// bytes give empty). Splitting and extracting go through FindSeparator, which matches bytes
// exactly unless extracti has set the thread-local insensitive flag. In that case both texts are
// folded one character at a time, and the match is mapped back to original byte ranges. Replacing,
// percent-escaping and the JSON and ampersand tables use CoreFoundation mutable strings instead.
// The rest checks prefixes, adds or strips quotes and packs file-name endings into four-byte
// codes.
const SuperStringReplaceRec s_json_replacementsA[2] = {
    {"\\/", "/"},
    {"\\\"", "\""},
};

// ReplaceTable applies these rows in order, each over the whole text, so "&amp;" comes after the
// others. "&amp;lt;" contains no "&lt;" at first, then becomes "&lt;" and is decoded only once.
const SuperStringReplaceRec s_ampReplacementsA[5] = {
    {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}, {"&apos;", "'"},
};

// Set only by extracti, for the length of one call, and only on its own thread.
static thread_local bool g_split_insensitiveB = false;

namespace {

// Reads up to the first zero byte; bytes that are not UTF-8 go through the
// fallback chain.
void SetUTF8(SuperString& s, const unsigned char* bytes, size_t count) {
    // The bytes are copied into a ustring of exactly count bytes so that c_str() ends at the cut
    // instead of running on into the source.
    ustring buf(bytes, count);
    s.Set(buf.c_str(), kCFStringEncodingUTF8);
}

void SetUTF8(SuperString& s, const ustring& bytes) {
    s.Set(bytes.c_str(), kCFStringEncodingUTF8);
}

// Gives the empty string for bytes that are not UTF-8.
void SetExact(SuperString& s, const unsigned char* bytes, size_t count) {
    s.assign(bytes, bytes + count, kCFStringEncodingUTF8);
}

ustring Bytes(const char* text) {
    // A null text gives empty bytes instead of dereferencing the pointer.
    return text ? ustring(reinterpret_cast<const unsigned char*>(text)) : ustring();
}

bool IsTrimByte(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives the sequence length from the lead byte. Continuation bytes (below 0xC0) and bytes from
// 0xF8 up count as one, so a stray byte moves a scan on by one instead of stalling or skipping.
size_t UTF8SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return lead < 0xF8 ? 4 : 1;
}

// The text folded for case and diacritics one character at a time, with the
// byte range of the original character behind every folded byte. Folding
// changes byte lengths ("É" to "e", "ß" to "ss"), so a position found in the
// folded text can only be mapped back this way.
struct FoldedText {
    ustring bytes;
    std::vector<size_t> origBegin;
    std::vector<size_t> origEnd;
};

FoldedText Fold(const ustring& text) {
    FoldedText out;
    out.bytes.reserve(text.size());
    out.origBegin.reserve(text.size());
    out.origEnd.reserve(text.size());
    std::unordered_map<std::string, ustring> cache;
    for (size_t i = 0; i < text.size();) {
        // min keeps a sequence cut off by the end of the text inside the buffer: a three-byte lead
        // in the last two bytes gives len 2.
        size_t len = std::min(UTF8SequenceLength(text[i]), text.size() - i);
        ustring folded;
        // ASCII is lowercased directly; only A–Z change, so each folded byte maps one to one onto
        // its original byte.
        if (text[i] < 0x80) {
            unsigned char c = text[i];
            folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c);
        } else {
            // Each distinct non-ASCII sequence is folded once through FoldStrip and cached by its
            // bytes, so a repeated character costs one lookup.
            std::string key(reinterpret_cast<const char*>(text.data() + i), len);
            auto it = cache.find(key);
            if (it == cache.end()) {
                SuperString ch;
                SetExact(ch, text.data() + i, len);
                ch.FoldStrip(true, false);
                it = cache.emplace(key, ch.utf8()).first;
            }
            folded = it->second;
        }
        // Every folded byte records the whole original character's range. A character that folds
        // to nothing adds no bytes, so it can never start or end a match.
        for (unsigned char b : folded) {
            out.bytes.push_back(b);
            out.origBegin.push_back(i);
            out.origEnd.push_back(i + len);
        }
        i += len;
    }
    return out;
}

// Position and length of sep in text, in bytes of text.
bool FindSeparator(const ustring& text, const char* sep, bool fromEnd, bool insensitive, size_t& pos,
                   size_t& len) {
    // A null separator is never found, while an empty one is.
    if (!sep) return false;
    // An empty separator takes the exact path even when insensitive, so it still matches at the
    // start or the end.
    if (!insensitive || !*sep) {
        ustring needle = Bytes(sep);
        len = needle.size();
        // An empty separator is found at the start, or from the end at the end.
        if (needle.empty()) {
            pos = fromEnd ? text.size() : 0;
            return true;
        }
        // find_end gives the last occurrence and search the first; both return end() when there is
        // none.
        auto it = fromEnd ? std::find_end(text.begin(), text.end(), needle.begin(), needle.end())
                          : std::search(text.begin(), text.end(), needle.begin(), needle.end());
        if (it == text.end()) return false;
        pos = static_cast<size_t>(it - text.begin());
        return true;
    }
    SuperString sepStr;
    sepStr.Set(sep, kCFStringEncodingUTF8);
    FoldedText hay = Fold(text);
    FoldedText needle = Fold(sepStr.utf8());
    // A separator that folds to nothing must not match everywhere.
    if (needle.bytes.empty()) return false;
    // Example, with É folded to e: "AÉB" folds to "aeb", and folded byte 1 maps to original [1,3).
    // The separator "é" folds to "e" and is found at folded 1, so pos is 1 and len is 3 − 1 = 2,
    // the whole É.
    auto it =
        fromEnd ? std::find_end(hay.bytes.begin(), hay.bytes.end(), needle.bytes.begin(), needle.bytes.end())
                : std::search(hay.bytes.begin(), hay.bytes.end(), needle.bytes.begin(), needle.bytes.end());
    if (it == hay.bytes.end()) return false;
    size_t first = static_cast<size_t>(it - hay.bytes.begin());
    // last is the folded byte the match ends on. Its origEnd closes the range, so a match ending
    // partway through a character's folded bytes still takes the whole original character.
    size_t last = first + needle.bytes.size() - 1;
    pos = hay.origBegin[first];
    len = hay.origEnd[last] - pos;
    return true;
}

// Sets the thread-local flag for its own lifetime and puts back the earlier value on destruction.
// The flag is restored even if extract throws, and nested guards unwind in order; copying is
// deleted, so no second restore can happen.
struct ScSplitInsensitive {
    ScSplitInsensitive() : i_old(g_split_insensitiveB) { g_split_insensitiveB = true; }
    ~ScSplitInsensitive() { g_split_insensitiveB = i_old; }
    ScSplitInsensitive(const ScSplitInsensitive&) = delete;
    ScSplitInsensitive& operator=(const ScSplitInsensitive&) = delete;
    bool i_old;
};

bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Digits must already have passed IsHexDigit. OR-ing 0x20 lowercases a letter, so 'F' and 'f' both
// give 15, and "00e9" gives 0xE9.
UInt32 HexValue(const unsigned char* digits, size_t count) {
    UInt32 v = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = digits[i];
        v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// A "\u" escape with four hexadecimal digits at pos.
bool UnicodeEscapeAt(const ustring& text, size_t pos, UInt32* value) {
    // Needs six bytes from pos: a backslash, 'u' and four hex digits. A shorter or non-hex escape
    // returns false and leaves value untouched.
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return false;
    for (size_t i = 2; i < 6; ++i)
        if (!IsHexDigit(text[pos + i])) return false;
    *value = HexValue(text.data() + pos + 2, 4);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Prefixes, suffixes and bytes

size_t SuperString::MatchStart(const SuperString& other, char stop) const {
    const ustring& a = utf8();
    const ustring& b = other.utf8();
    size_t m = std::min(a.size(), b.size());
    size_t k = 0;
    while (k < m && a[k] == b[k]) ++k;
    // When this string is a proper prefix of other, the result is 0, not the prefix length.
    if (a.size() < b.size() && k == a.size()) return 0;
    // With a stop byte, the match is cut back to just after the last stop byte inside it.
    // "dir/subA" against "dir/subB" matches 7 bytes, and with '/' this gives 4; with no stop byte
    // in the match the result is 0.
    if (stop) {
        size_t cut = 0;
        for (size_t i = 0; i < k; ++i)
            if (a[i] == static_cast<unsigned char>(stop)) cut = i + 1;
        k = cut;
    }
    return k;
}

bool SuperString::StartsWith(const SuperString& other) const {
    // Equal leading bytes give k equal to other's size. An empty other gives 0 == 0, so every
    // string starts with the empty string.
    return MatchStart(other, 0) == other.size();
}

bool SuperString::EndsWith(const SuperString& suffix) const {
    const ustring& a = utf8();
    const ustring& b = suffix.utf8();
    if (a.size() < b.size()) return false;
    // Compares the last b.size() bytes; the size check above keeps the backward offset inside the
    // string.
    return std::equal(b.begin(), b.end(), a.end() - static_cast<std::ptrdiff_t>(b.size()));
}

unsigned char SuperString::GetIndChar(size_t i) const {
    // The signed cast catches an index that came from a negative number. An out-of-range index
    // gives 0 instead of a byte.
    if (static_cast<std::ptrdiff_t>(i) < 0 || i >= size()) return 0;
    return utf8()[i];
}

// ---------------------------------------------------------------------------
// Cutting and filling

SuperString SuperString::pop_front(size_t n) {
    // Returns the first n bytes and keeps the rest. An n at or past the size moves the whole value
    // into the result and empties this one.
    SuperString front;
    if (n == 0) return front;
    if (n >= size()) {
        front = *this;
        Set(CFStringRef(nullptr), false);
        return front;
    }
    ustring text = utf8();
    // A cut inside a character leaves invalid bytes in both halves, which go through SetUTF8's
    // fallback chain.
    SetUTF8(front, text.data(), n);
    SetUTF8(*this, text.data() + n, text.size() - n);
    return front;
}

SuperString& SuperString::pop_back(size_t n) {
    if (empty() || n == 0) return *this;
    // More than there is empties the string; nothing before it is touched.
    size_t keep = n >= size() ? 0 : size() - n;
    ustring text = utf8();
    SetUTF8(*this, text.data(), keep);
    return *this;
}

SuperString& SuperString::pop_back_str(const SuperString& suffix) {
    // Removes the suffix only when the bytes end with it; an empty suffix changes nothing.
    if (!suffix.empty() && EndsWith(suffix)) pop_back(suffix.size());
    return *this;
}

SuperString& SuperString::resize(size_t n) {
    // Only shortens: a larger n leaves the value as it is, and pad is the call that lengthens.
    if (n >= size()) return *this;
    ustring text = utf8();
    SetUTF8(*this, text.data(), n);
    return *this;
}

SuperString& SuperString::Split(size_t n, SuperString& rest) {
    if (empty() || n >= size()) return *this;
    ustring text = utf8();
    // rest comes from the bytes after n through SetExact, so a cut inside a character gives an
    // empty rest. With an empty value or n at or past the end, neither this nor rest is touched.
    SetExact(rest, text.data() + n, text.size() - n);
    SetUTF8(*this, text.data(), n);
    return *this;
}

SuperString& SuperString::InsertAt(size_t pos, const SuperString& text, bool fromEnd) {
    ustring bytes = utf8();
    if (pos == 0) {
        // With fromEnd, pos counts back from the end: "abc" with "X" at 1 gives "abXc". A pos of 0
        // appends, or prepends without fromEnd.
        if (fromEnd)
            bytes += text.utf8();
        else
            bytes.insert(0, text.utf8());
    } else if (!fromEnd) {
        AssertAlert("\"Unimplemented: SuperString:insertAt\" == NULL", __FILE__, __LINE__);
        return *this;
    } else {
        // Further back than the start: left as it is.
        if (pos > bytes.size()) return *this;
        bytes.insert(bytes.size() - pos, text.utf8());
    }
    SetUTF8(*this, bytes);
    return *this;
}

SuperString& SuperString::InsertSpaces(size_t n) {
    // Inserts a space after every n UTF-16 units but never after the last one, so "abcdef" with n
    // 2 gives "ab cd ef". An n of 0, or a value no longer than n, changes nothing.
    if (n == 0 || size() <= n) return *this;
    const UInt16* units = utf16();
    size_t count = utf16_size();
    std::vector<UInt16> out;
    out.reserve(count + count / n + 1);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(units[i]);
        if ((i + 1) % n == 0 && i + 1 < count) out.push_back(' ');
    }
    Set(out);
    return *this;
}

SuperString& SuperString::pad(size_t n) {
    // Appends spaces until the value is n bytes long; a longer value is not cut.
    if (size() >= n) return *this;
    ustring bytes = utf8();
    bytes.append(n - bytes.size(), ' ');
    SetUTF8(*this, bytes);
    return *this;
}

SuperString& SuperString::trim() {
    const ustring& text = utf8();
    size_t end = text.size();
    while (end > 0 && IsTrimByte(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsTrimByte(text[begin])) ++begin;
    // When there is nothing to strip, the value is not set again.
    if (begin == 0 && end == text.size()) return *this;
    ustring kept = text.substr(begin, end - begin);
    SetUTF8(*this, kept);
    return *this;
}

// ---------------------------------------------------------------------------
// Replacing

SuperString& SuperString::Replace(const SuperString& find, const SuperString& with, bool all) {
    // CFStrReplaceWith edits the mutable copy, which is then handed to Set; all picks every
    // occurrence rather than the first.
    CFMutableStringRef s = CFStringCreateMutableCopy(0, ref());
    CFStrReplaceWith(s, find.ref(), with.ref(), all);
    Set(s, false);
    return *this;
}

SuperString& SuperString::ReplaceTable(const SuperStringReplaceRec* rows, long count,
                                       CFStringEncoding replaceEncoding) {
    // A null table or a count of zero or less changes nothing. Rows run in order, each over the
    // whole text, so a later row sees what the earlier rows produced.
    if (!rows || count <= 0) return *this;
    CFMutableStringRef s = CFStringCreateMutableCopy(0, ref());
    for (long i = 0; i < count; ++i) {
        CFStringRef find = CFStringCreateWithC(rows[i].find, kSS_DefaultEncoding);
        // Only the replacement uses replaceEncoding; the find text is read in the default
        // encoding.
        CFStringRef with = CFStringCreateWithC(rows[i].replace, replaceEncoding);
        CFStrReplaceWith(s, find, with, true);
        CFRelease(find);
        CFRelease(with);
    }
    Set(s, false);
    return *this;
}

SuperString& SuperString::ReplaceTable_Reverse(const SuperStringReplaceRec* rows, long count) {
    if (!rows || count <= 0) return *this;
    CFMutableStringRef s = CFStringCreateMutableCopy(0, ref());
    for (long i = 0; i < count; ++i) {
        // Same walk as ReplaceTable with the columns swapped: each row's replace text is searched
        // for and its find text put in. EscapeJSON uses this to turn "/" into "\/".
        CFStringRef find = CFStringCreateWithC(rows[i].replace, kSS_DefaultEncoding);
        CFStringRef with = CFStringCreateWithC(rows[i].find, kSS_DefaultEncoding);
        CFStrReplaceWith(s, find, with, true);
        CFRelease(find);
        CFRelease(with);
    }
    Set(s, false);
    return *this;
}

// ---------------------------------------------------------------------------
// Splitting and extracting

bool SuperString::Split(const char* sep, SuperString* rest, bool fromEnd) {
    ustring text = utf8();
    // rest is cleared before the search, so on failure it is empty and this value is unchanged.
    if (rest) *rest = SuperString();
    size_t pos = 0, len = 0;
    // Outside extracti the bytes must match exactly. Example: "a=b=c" split at "=" gives "a" with
    // rest "b=c", or from the end "a=b" with "c".
    if (!FindSeparator(text, sep, fromEnd, g_split_insensitiveB, pos, len)) return false;
    if (rest) SetUTF8(*rest, text.data() + pos + len, text.size() - pos - len);
    // An empty separator found at the start leaves this empty and puts everything in rest.
    SetExact(*this, text.data(), pos);
    return true;
}

bool SuperString::rSplit(const char* sep, SuperString* before, bool fromEnd) {
    // Works on a copy, so a failed split leaves this value as it was and clears before.
    SuperString head = *this;
    SuperString after;
    if (!head.Split(sep, &after, fromEnd)) {
        if (before) *before = SuperString();
        return false;
    }
    if (before) *before = head;
    *this = after;
    return true;
}

void SuperString::SplitAfterCount(char, size_t) {
    // Nobody cuts at the n-th occurrence of a byte; the string stays as it is.
}

// Example: "x<b>y</b>z" with "<b>" and "</b>". rSplit leaves "y</b>z" with before "x", and Split
// leaves "y" with after "z". The result is "y"; remove with stitch makes this "xz", and remove
// alone makes it "z". A missing begin or end returns empty and changes nothing.
SuperString SuperString::extract(const char* begin, const char* end, bool remove, bool stitch) {
    SuperString inner = *this;
    SuperString before, after;
    if (!inner.rSplit(begin, &before, false)) return SuperString();
    if (!inner.Split(end, &after, false)) return SuperString();
    if (remove) {
        if (stitch) {
            ustring joined = before.utf8();
            joined += after.utf8();
            SetUTF8(*this, joined);
        } else {
            *this = after;
        }
    }
    return inner;
}

SuperString SuperString::extracti(const char* begin, const char* end, bool remove, bool stitch) {
    // The guard lives until extract returns, so both separators are searched with folding, and the
    // flag is restored afterwards.
    ScSplitInsensitive insensitive;
    return extract(begin, end, remove, stitch);
}

SuperString SuperString::extract_xml(const char* key, bool remove) {
    SuperString keyStr(key);
    SuperString open = Get_XML_KeyStr(keyStr, false);
    SuperString close = Get_XML_KeyStr(keyStr, true);
    // No stitching: with remove, this keeps only the text after the closing tag.
    return extract(open.utf8_cstr(), close.utf8_cstr(), remove, false);
}

SuperString& SuperString::append_xml(const SuperString& key, const SuperString& value) {
    ustring bytes = Get_XML_KeyStr(key, false).utf8();
    bytes += value.utf8();
    bytes += Get_XML_KeyStr(key, true).utf8();
    return append_utf8(bytes);
}

// Builds "<key>" or "</key>" from the key's bytes; the key itself is not escaped.
SuperString SuperString::Get_XML_KeyStr(const SuperString& key, bool closing) {
    ustring bytes = Bytes(closing ? "</" : "<");
    bytes += key.utf8();
    bytes.push_back('>');
    SuperString tag;
    SetUTF8(tag, bytes);
    return tag;
}

// ---------------------------------------------------------------------------
// Escaping

SuperString& SuperString::Escape(SuperString leaveAlone, SuperString alsoEscape) {
    // An empty leaveAlone or alsoEscape is passed as null, leaving CoreFoundation's default for
    // that argument.
    CFStringRef escaped = CFURLCreateStringByAddingPercentEscapes(
        ref(), leaveAlone.empty() ? nullptr : leaveAlone.ref(),
        alsoEscape.empty() ? nullptr : alsoEscape.ref(), kCFStringEncodingUTF8);
    Set(escaped, false);
    return *this;
}

SuperString& SuperString::UnEscape() {
    // An empty set of characters to leave escaped means every percent escape is decoded as UTF-8.
    CFStringRef plain =
        CFURLCreateStringByReplacingPercentEscapesUsingEncoding(ref(), CFSTR(""), kCFStringEncodingUTF8);
    Set(plain, false);
    return *this;
}

SuperString& SuperString::EscapeJSON() {
    return ReplaceTable_Reverse(s_json_replacementsA, 2);
}

SuperString& SuperString::UnEscapeJSON() {
    for (;;) {
        const ustring& text = utf8();
        const unsigned char* found = nullptr;
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\\' && text[i + 1] == 'u') {
                found = text.data() + i;
                break;
            }
        if (!found) break;
        size_t pos = static_cast<size_t>(found - text.data());
        UInt32 code = 0;
        if (!UnicodeEscapeAt(text, pos, &code)) break;
        ustring escape = text.substr(pos, 6);
        // A character outside the first plane comes as two escapes; taken
        // one by one each half would be lost.
        UInt32 low = 0;
        if (code >= 0xD800 && code <= 0xDBFF && UnicodeEscapeAt(text, pos + 6, &low) && low >= 0xDC00 &&
            low <= 0xDFFF) {
            escape = text.substr(pos, 12);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        SuperString find;
        SetUTF8(find, escape);
        size_t before = size();
        Replace(find, UTF32ByteToString(code), true);
        // Every pass shortens the text; stop should a match ever be missed.
        if (size() >= before) break;
    }
    // The slash and quote escapes are undone only while a backslash remains, which spares the
    // table pass otherwise.
    if (std::find(utf8().begin(), utf8().end(), '\\') != utf8().end())
        ReplaceTable(s_json_replacementsA, 2, kSS_DefaultEncoding);
    return *this;
}

SuperString& SuperString::UnEscapeAmpersands() {
    // Without any '&' there is nothing to decode, so the table pass is skipped.
    if (std::find(utf8().begin(), utf8().end(), '&') != utf8().end())
        ReplaceTable(s_ampReplacementsA, 5, kSS_DefaultEncoding);
    return *this;
}

SuperString SuperString::TruncEscapedToNum(size_t n, SuperString text) {
    // n limits the escaped size in bytes. Escaping never shortens text, so bytes past n can go at
    // once. For "aé" with n 2, byte 2 is a continuation byte, so the cut moves back to 1 and keeps
    // "a".
    if (n < text.size()) {
        // Cut on a character boundary: a cut inside a character would be read
        // back as a different, longer text.
        const ustring& bytes = text.utf8();
        size_t cut = n;
        while (cut > 0 && (bytes[cut] & 0xC0) == 0x80) --cut;
        ustring front = bytes.substr(0, cut);
        SetUTF8(text, front);
    }
    // Whole characters at a time, so every pass shortens the text.
    while (!text.empty()) {
        SuperString escaped = text;
        escaped.Escape();
        if (escaped.size() <= n) break;
        text.pop_back_ww(1);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Recognising texts

bool SuperString::IsJSON() const {
    // Only the first byte is checked. An empty value gets 0 from GetIndChar and so gives false.
    unsigned char c = GetIndChar(0);
    return c == '{' || c == '[';
}

bool SuperString::IsURL(URLProtocolType protocolType) const {
    // Index 0 has an empty prefix and is rejected together with the out-of-range values.
    if (!(protocolType > kURLProtocol_NONE && protocolType < kURLProtocol_NUMTYPES)) {
        AssertAlert("protocolType > kURLProtocol_NONE && protocolType < kURLProtocol_NUMTYPES", __FILE__,
                    __LINE__);
        return false;
    }
    static const char* const kPrefixes[kURLProtocol_NUMTYPES] = {"", "http:/", "file:/", "ram:/"};
    const ustring& text = utf8();
    ustring prefix = Bytes(kPrefixes[protocolType]);
    // The prefix is compared byte for byte, case-sensitively.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// ---------------------------------------------------------------------------
// Quotes and special characters

SuperString& SuperString::Smarten() {
    std::basic_string<UInt32> cps = utf32();
    // One flag serves both single and double quotes, starts at opening and flips at each quote of
    // either kind. "'a'" becomes U+2018, a, U+2019.
    bool opening = true;
    bool changed = false;
    for (UInt32& cp : cps) {
        if (cp == 0x27)
            cp = opening ? 0x2018 : 0x2019;
        else if (cp == 0x22)
            cp = opening ? 0x201C : 0x201D;
        else
            continue;
        opening = !opening;
        changed = true;
    }
    // The code points are set back only if a quote was rewritten.
    if (changed) Set(cps);
    return *this;
}

SuperString& SuperString::Enquote(EnquoteType type, bool ifMissing) {
    struct Pair {
        const char* opener;
        const char* closer;
    };
    static const Pair kPairs[] = {
        {"\"", "\""},
        {"\xE2\x80\x9C", "\xE2\x80\x9D"},
        {"'", "'"},
        {"\xE2\x80\x98", "\xE2\x80\x99"},
        {"`", "`"},
        {"(", ")"},
        {"%", "%"},
        {" ", " "},
        {"\xC2\xA0", "\xC2\xA0"},
    };
    // A negative type takes the first pair; a type past the table leaves the value unchanged.
    int index = type < 0 ? 0 : static_cast<int>(type);
    if (index >= static_cast<int>(std::size(kPairs))) return *this;
    SuperString opener, closer;
    opener.Set(kPairs[index].opener, kCFStringEncodingUTF8);
    closer.Set(kPairs[index].closer, kCFStringEncodingUTF8);
    // With ifMissing only the absent marks are added: a value that already starts with the opener
    // gets just the closer.
    bool addOpener = !(ifMissing && StartsWith(opener));
    bool addCloser = !(ifMissing && EndsWith(closer));
    if (!addOpener && !addCloser) return *this;
    ustring bytes;
    if (addOpener) bytes = opener.utf8();
    bytes += utf8();
    if (addCloser) bytes += closer.utf8();
    SetUTF8(*this, bytes);
    return *this;
}

SuperString SuperString::Quoted(EnquoteType type) const {
    SuperString copy = *this;
    // Works on a copy and adds both marks even when they are already there.
    copy.Enquote(type, false);
    return copy;
}

SuperString& SuperString::Enspace() {
    // ifMissing is set, so an end that already has the mark does not get a second one.
    return Enquote(kEnquote_NoBreakSpace, true);
}

SuperString& SuperString::NoQuotes(bool recover) {
    if (recover)
        Recover();
    else
        trim();
    ustring text = utf8();
    // A value of exactly two double quotes becomes empty.
    if (text == Bytes("\"\"")) {
        Set(CFStringRef(nullptr), false);
        return *this;
    }
    size_t end = text.size();
    bool quoteAtEnd = false;
    // At the end, whitespace, double quotes and '~' are all stripped; at the start, whitespace and
    // at most one double quote.
    while (end > 0 && (IsTrimByte(text[end - 1]) || text[end - 1] == '"' || text[end - 1] == '~')) {
        if (text[end - 1] == '"') quoteAtEnd = true;
        --end;
    }
    size_t begin = 0;
    bool quoteAtStart = false;
    while (begin < end && (IsTrimByte(text[begin]) || text[begin] == '"')) {
        if (text[begin++] == '"') {
            quoteAtStart = true;
            break;
        }
    }
    ustring kept;
    // A quote removed at only one end is put back at that end, so an unbalanced quote survives:
    // `"abc` stays `"abc`, and `abc"~` becomes `abc"`.
    if (quoteAtStart && !quoteAtEnd) kept.push_back('"');
    kept.append(text, begin, end - begin);
    if (quoteAtEnd && !quoteAtStart) kept.push_back('"');
    SetUTF8(*this, kept);
    return *this;
}

SuperString GetSpecialChar(int index) {
    // Constant data: nothing to build, so first calls on two threads are safe.
    static const char* const kChars[kUTF_SpecialCharCount] = {
        "\xE2\x80\x90",     // U+2010 hyphen
        "\xEF\xBC\x9A",     // U+FF1A fullwidth colon
        "\xC2\xA0",         // U+00A0 no-break space
        "\xE2\x80\x94",     // U+2014 em dash
        "\xE2\x80\x93",     // U+2013 en dash
        "\xE2\x80\x92",     // U+2012 figure dash
        "\xE2\x88\x92",     // U+2212 minus sign
        "\xE2\x80\x86",     // U+2006 six-per-em space
        "\xF0\x9F\x9A\xA8", // U+1F6A8 police cars revolving light
        "\xEF\xBC\x85",     // U+FF05 fullwidth percent sign
        "\xE2\x99\xAD",     // U+266D music flat sign
        "\xE2\x99\xAF",     // U+266F music sharp sign
        "\xE2\x96\xAD",     // U+25AD white rectangle
        "\xE2\x99\xA2",     // U+2662 white diamond suit
        "\xE2\x96\xB3",     // U+25B3 white up-pointing triangle
        "\xF0\x9D\x97\x8E", // U+1D5CE mathematical sans-serif small u
        "\xE2\x80\x83",     // U+2003 em space
        "\xC3\xA9",         // U+00E9 e with acute
        "\xEF\xB9\xA1",     // U+FE61 small asterisk
        "\xE2\x96\xBE",     // U+25BE black down-pointing small triangle
        "\xC2\xA9",         // U+00A9 copyright sign
    };
    SuperString s;
    // An index outside the table gives the empty string.
    if (index >= 0 && index < kUTF_SpecialCharCount) s.Set(kChars[index], kCFStringEncodingUTF8);
    return s;
}

SuperString GetHyphen() {
    return GetSpecialChar(kUTF_Hyphen);
}

// ---------------------------------------------------------------------------
// File names and the string map

OSType GetExtension(const char* name) {
    // Takes the last four bytes of name and right-aligns shorter names in spaces. A '.' among
    // those four blanks every byte before it, so "a.gz" gives " .gz" and "photo.jpg" gives ".jpg".
    size_t len = name ? std::strlen(name) : 0;
    unsigned char b[4] = {' ', ' ', ' ', ' '};
    if (len >= 4) {
        std::memcpy(b, name + len - 4, 4);
        for (int i = 0; i < 4; ++i)
            if (b[i] == '.') {
                for (int j = 0; j < i; ++j) b[j] = ' ';
                break;
            }
    } else if (len > 0) {
        std::memcpy(b + 4 - len, name, len);
    }
    OSType code = static_cast<OSType>(b[0]) << 24 | static_cast<OSType>(b[1]) << 16 |
                  static_cast<OSType>(b[2]) << 8 | b[3];
    // Numbered codes: three spaces and one hexadecimal digit.
    if (code >= 0x20202030 && code <= 0x20202046) {
        unsigned char d = b[3];
        if (d <= '9') return d - '0';
        if (d >= 'A') return d - 'A' + 10;
        return 0;
    }
    // Lowercasing makes "FILE.TXT" and "file.txt" give the same code.
    for (unsigned char& c : b)
        if (c >= 'A' && c <= 'Z') c += 32;
    return static_cast<OSType>(b[0]) << 24 | static_cast<OSType>(b[1]) << 16 |
           static_cast<OSType>(b[2]) << 8 | b[3];
}

OSType* SuperString::pop_ext(OSType* out) const {
    // A null out is returned untouched; otherwise it receives the code for the value's C string.
    if (out) *out = GetExtension(c_str());
    return out;
}

std::map<SuperString, SuperString> DictToStringMap(CFDictionaryRef dict) {
    std::map<SuperString, SuperString> map;
    // A null or empty dictionary gives an empty map.
    CFIndex count = dict ? CFDictionaryGetCount(dict) : 0;
    if (count <= 0) return map;
    std::vector<CFTypeRef> keys(count), values(count);
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        CFStringRef key = CFCast<CFStringObj>(keys[i]);
        CFStringRef value = CFCast<CFStringObj>(values[i]);
        // Only text pairs belong in a map of texts.
        if (!key || !value) continue;
        // A key already in the map is overwritten by the later pair.
        map[SuperString(key)] = SuperString(value);
    }
    return map;
}

CFDictionaryRef CopyStringMapToDictionary(CFDictionaryRef) {
    SS_ASSERT(0);
    return nullptr;
}
