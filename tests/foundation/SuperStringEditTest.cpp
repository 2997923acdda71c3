/*
 * Tests how SuperString edits text: prefix and suffix checks, byte-wise cutting and padding,
 * replacing, splitting and marker extraction, escaping, recognising JSON and URLs, quoting, and
 * file-extension codes with the dictionary-to-map conversion. Inputs are built with Utf8 so their
 * bytes are read as UTF-8, and results are compared as UTF-8 std::string through Text. Some calls
 * report a failed assertion by printing to standard output and then go on. For those,
 * CaptureAssertOutput collects the output so a test can look for the message and still check the
 * returned value. One test runs a second thread to show that case-insensitive extraction there
 * does not change how Split matches on the main thread.
 */
#include <gtest/gtest.h>

#include "support/TestHelpers.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"

namespace {

// Reads the bytes explicitly as UTF-8, so an escaped multibyte literal such as the two bytes of é
// becomes one character.
SuperString Utf8(const char* s) {
    SuperString r;
    r.Set(s, kCFStringEncodingUTF8);
    return r;
}

// Gives back the UTF-8 bytes, so expectations compare against plain literals and gtest prints any
// mismatch as text.
std::string Text(const SuperString& s) {
    return s.utf8_cstr();
}

// The code under test prints assertion failures to stdout and keeps running. Capturing stdout
// around body lets a test search the message and still inspect what the call returned or left
// behind.
std::string CaptureAssertOutput(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

} // namespace

// ---------------------------------------------------------------------------
// Prefixes, suffixes and bytes

TEST(SuperStringEditPrefix, StartsAndEndsWith) {
    struct Case {
        const char* text;
        const char* other;
        bool starts;
        bool ends;
    };
    // An empty other is both a prefix and a suffix of every text, including the empty one. An
    // other longer than the text never matches, and the last row shows that both checks are
    // case-sensitive.
    const Case cases[] = {
        {"Menu/File", "Menu", true, false},
        {"Men", "Menu", false, false},
        {"abc", "", true, true},
        {"", "", true, true},
        {"abc", "abcd", false, false},
        {"abc", "bc", false, true},
        {"abc", "abc", true, true},
        {"Abc", "abc", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        EXPECT_EQ(Utf8(c.text).StartsWith(Utf8(c.other)), c.starts);
        EXPECT_EQ(Utf8(c.text).EndsWith(Utf8(c.other)), c.ends);
    }
}

TEST(SuperStringEditPrefix, MatchStartCountsCommonBytes) {
    EXPECT_EQ(Utf8("Men").MatchStart(Utf8("Menu"), 0), 0u); // a proper prefix of the other counts 0
    // The common bytes of the two paths are "Menu/F", which gives 6. With '/' as the second
    // argument the count falls back to just past the last shared '/', which gives 5 ("Menu/").
    // With no shared '/', as in abc against abd, it is 0.
    EXPECT_EQ(Utf8("Menu/File").MatchStart(Utf8("Menu/Fold"), 0), 6u);
    EXPECT_EQ(Utf8("Menu/File").MatchStart(Utf8("Menu/Fold"), '/'), 5u);
    EXPECT_EQ(Utf8("abc").MatchStart(Utf8("abd"), '/'), 0u);
}

TEST(SuperStringEditPrefix, GetIndCharStaysInsideTheText) {
    SuperString s = Utf8("ab");
    EXPECT_EQ(s.GetIndChar(), 'a');
    EXPECT_EQ(s.GetIndChar(1), 'b');
    // Any index at or past the end, including the largest size_t, gives 0 rather than reading
    // outside the text.
    EXPECT_EQ(s.GetIndChar(2), 0);
    EXPECT_EQ(s.GetIndChar(static_cast<size_t>(-1)), 0);
}

// ---------------------------------------------------------------------------
// Cutting and filling

TEST(SuperStringEditCut, PopFront) {
    SuperString s = Utf8("abcdef");
    // pop_front returns the removed leading bytes and leaves the rest in s. A count of 0 removes
    // nothing, and a count past the end takes everything and empties s.
    EXPECT_EQ(Text(s.pop_front(3)), "abc");
    EXPECT_EQ(Text(s), "def");
    EXPECT_EQ(Text(s.pop_front(0)), "");
    EXPECT_EQ(Text(s), "def");
    EXPECT_EQ(Text(s.pop_front(10)), "def");
    EXPECT_TRUE(s.empty());
}

TEST(SuperStringEditCut, PopBackCutsBytes) {
    SuperString s = Utf8("abc");
    // Unlike pop_front, pop_back returns the shortened text rather than the removed part. Cutting
    // more bytes than exist, or cutting an empty string, gives an empty result.
    EXPECT_EQ(Text(s.pop_back(1)), "ab");
    // Cut inside the two bytes of é: the lone lead byte is read as Windows Latin 1.
    EXPECT_EQ(Text(Utf8("\xC3\xA9").pop_back(1)), "\xC3\x83");
    EXPECT_EQ(Text(Utf8("abc").pop_back(5)), "");
    EXPECT_EQ(Text(SuperString().pop_back(1)), "");
}

TEST(SuperStringEditCut, PopBackStrRemovesOnlyAMatchingSuffix) {
    // Only an exact, case-sensitive suffix is removed. A suffix longer than the text, such as
    // "a.mp3" against "mp3", leaves the text as it is.
    EXPECT_EQ(Text(Utf8("song.mp3").pop_back_str(Utf8(".mp3"))), "song");
    EXPECT_EQ(Text(Utf8("song.mp3").pop_back_str(Utf8(".MP3"))), "song.mp3");
    EXPECT_EQ(Text(Utf8("mp3").pop_back_str(Utf8("a.mp3"))), "mp3");
}

TEST(SuperStringEditCut, ResizeAndSplitAtByte) {
    // resize only shortens: a larger size leaves the text unchanged and adds no padding.
    EXPECT_EQ(Text(Utf8("abc").resize(10)), "abc");
    EXPECT_EQ(Text(Utf8("abc").resize(1)), "a");

    SuperString s = Utf8("abcdef"), rest = Utf8("old");
    // s keeps the first 2 bytes and rest is overwritten with the remaining "cdef".
    s.Split(2, rest);
    EXPECT_EQ(Text(s), "ab");
    EXPECT_EQ(Text(rest), "cdef");

    SuperString t = Utf8("abc"), untouched = Utf8("old");
    // A split exactly at the end leaves rest untouched, so it still holds "old".
    t.Split(3, untouched);
    EXPECT_EQ(Text(t), "abc");
    EXPECT_EQ(Text(untouched), "old");

    // The rest is set exactly: a cut inside a character gives no rest.
    SuperString u = Utf8("a\xC3\xA9"), half;
    // Byte 2 falls between the two bytes of é, after the leading "a".
    u.Split(2, half);
    EXPECT_EQ(Text(half), "");
}

TEST(SuperStringEditCut, InsertAt) {
    // With true the position counts from the end. 0 appends, 1 goes before the last character, 3
    // (the length) prepends, and 4 (past the start) changes nothing. With false, position 0
    // prepends.
    EXPECT_EQ(Text(Utf8("abc").InsertAt(0, Utf8("X"), true)), "abcX");
    EXPECT_EQ(Text(Utf8("abc").InsertAt(0, Utf8("X"), false)), "Xabc");
    EXPECT_EQ(Text(Utf8("abc").InsertAt(1, Utf8("X"), true)), "abXc");
    EXPECT_EQ(Text(Utf8("abc").InsertAt(3, Utf8("X"), true)), "Xabc");
    EXPECT_EQ(Text(Utf8("abc").InsertAt(4, Utf8("X"), true)), "abc");

    // Inserting counted from the front at any other position is not supported. It prints the
    // Unimplemented assertion and leaves s unchanged.
    SuperString s = Utf8("abc");
    std::string out = CaptureAssertOutput([&] { s.InsertAt(1, Utf8("X"), false); });
    EXPECT_NE(out.find("Assert Fail: \"Unimplemented: SuperString:insertAt\" == NULL"), std::string::npos)
        << out;
    EXPECT_EQ(Text(s), "abc");
}

TEST(SuperStringEditCut, InsertSpacesGroupsUTF16Units) {
    struct Case {
        const char* text;
        size_t n;
        const char* result;
    };
    // Spaces go after every n units counted from the start, and the last group may be shorter. An
    // n of 0, or a text that fits in a single group, comes back unchanged.
    const Case cases[] = {
        {"0a1b2c", 2, "0a 1b 2c"},
        {"abcde", 2, "ab cd e"},
        {"ab", 2, "ab"},
        {"abc", 0, "abc"},
        {"abcd", 1, "a b c d"},
        // Groups count UTF-16 units: the smiley is two of them.
        {"\xF0\x9F\x98\x80x", 2, "\xF0\x9F\x98\x80 x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Utf8(c.text).InsertSpaces(c.n)), c.result) << c.text;
}

TEST(SuperStringEditCut, PadAndTrim) {
    // pad appends spaces up to the given width and never shortens a longer text.
    EXPECT_EQ(Text(Utf8("ab").pad(5)), "ab   ");
    EXPECT_EQ(Text(Utf8("abcdef").pad(5)), "abcdef");

    struct Case {
        const char* text;
        const char* trimmed;
    };
    // trim removes spaces, tabs, CR and LF from both ends only. Inner blanks stay, as do a
    // no-break space, a vertical tab and a form feed.
    const Case cases[] = {
        {" \t \t ", ""},
        {"\r\n a b \t\r\n", "a b"},
        {"\xC2\xA0"
         "a ",
         "\xC2\xA0"
         "a"}, // a no-break space is not trimmed
        {"\va\f", "\va\f"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Utf8(c.text).trim()), c.trimmed);
}

// ---------------------------------------------------------------------------
// Replacing

TEST(SuperStringEditReplace, MatchesWithoutCase) {
    // Without a third argument the match ignores case. true replaces both X and x, and false
    // replaces only the exact x.
    EXPECT_EQ(Text(Utf8("Ac/Dc").Replace(Utf8("ac/dc"), Utf8("AC/DC"))), "AC/DC");
    EXPECT_EQ(Text(Utf8("aXbxc").Replace(Utf8("x"), Utf8("-"), true)), "a-b-c");
    EXPECT_EQ(Text(Utf8("aXbxc").Replace(Utf8("x"), Utf8("-"), false)), "a-bxc");
}

TEST(SuperStringEditReplace, TableRowsApplyInOrder) {
    // The rows run in order over the whole text. For "ab", row one maps a to b and gives "bb",
    // then row two maps b to c and gives "cc". The reverse call maps each row's second text back
    // to its first, still in row order. For "cc", row one finds no b, then row two turns both c
    // into b and gives "bb".
    static const SuperStringReplaceRec rows[] = {{"a", "b"}, {"b", "c"}};
    EXPECT_EQ(Text(Utf8("ab").ReplaceTable(rows, 2)), "cc");
    EXPECT_EQ(Text(Utf8("cc").ReplaceTable_Reverse(rows, 2)), "bb");
    // The replacement text is read in the encoding given.
    static const SuperStringReplaceRec utf8Row[] = {{"e'", "\xC3\xA9"}};
    EXPECT_EQ(Text(Utf8("cafe'").ReplaceTable(utf8Row, 1, kCFStringEncodingUTF8)), "caf\xC3\xA9");
}

// ---------------------------------------------------------------------------
// Splitting and extracting

TEST(SuperStringEditSplit, SplitAtSeparator) {
    struct Case {
        const char* text;
        const char* sep;
        bool fromEnd;
        bool found;
        const char* head;
        const char* rest;
    };
    // On success s keeps the text before the separator, rest gets the text after it, and the
    // separator itself is dropped. fromEnd uses the last occurrence. When nothing is found the
    // call returns false, leaves s as it was and overwrites rest with "". An empty separator
    // matches at the start, or at the end with fromEnd.
    const Case cases[] = {
        {"a/b/c", "/", false, true, "a", "b/c"},
        {"a/b/c", "/", true, true, "a/b", "c"},
        {"abc", "/", false, false, "abc", ""},
        {"aaa", "aa", true, true, "a", ""}, // overlapping occurrences count
        {"abc", "", false, true, "", "abc"},
        {"abc", "", true, true, "abc", ""},
        {"a/B", "b", false, false, "a/B", ""}, // case-sensitive
        {"x\xC3\xA9y", "\xC3\xA9", false, true, "x", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + c.sep);
        SuperString s = Utf8(c.text), rest = Utf8("old");
        EXPECT_EQ(s.Split(c.sep, &rest, c.fromEnd), c.found);
        EXPECT_EQ(Text(s), c.head);
        EXPECT_EQ(Text(rest), c.rest);
    }
    SuperString s = Utf8("a/b");
    // Without a rest pointer, the text after the separator is discarded.
    EXPECT_TRUE(s.Split("/"));
    EXPECT_EQ(Text(s), "a");
}

TEST(SuperStringEditSplit, RSplitKeepsTheTextAfter) {
    SuperString s = Utf8("key=value"), before;
    // rSplit keeps the text after the separator in s and puts the text before it into the pointer.
    // When nothing is found, s is unchanged and the pointer's string is cleared.
    EXPECT_TRUE(s.rSplit("=", &before));
    EXPECT_EQ(Text(s), "value");
    EXPECT_EQ(Text(before), "key");

    SuperString t = Utf8("key"), none = Utf8("old");
    EXPECT_FALSE(t.rSplit("=", &none));
    EXPECT_EQ(Text(t), "key");
    EXPECT_EQ(Text(none), "");
}

TEST(SuperStringEditSplit, Extract) {
    struct Case {
        const char* begin;
        const char* end;
        bool remove;
        bool stitch;
        const char* result;
        const char* left;
    };
    // With remove false, s stays whole. With remove and stitch, the markers and their contents are
    // cut out and the two sides are joined ("xy"). With remove but no stitch, only the text after
    // the end marker is kept ("y"). If either marker is missing, the result is empty and s is
    // unchanged.
    const Case cases[] = {
        {"[", "]", true, true, "a", "xy"},      {"[", "]", true, false, "a", "y"},
        {"[", "]", false, false, "a", "x[a]y"}, {"{", "]", true, true, "", "x[a]y"},
        {"[", "}", true, true, "", "x[a]y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + c.end);
        SuperString s = Utf8("x[a]y");
        EXPECT_EQ(Text(s.extract(c.begin, c.end, c.remove, c.stitch)), c.result);
        EXPECT_EQ(Text(s), c.left);
    }
    // The end marker is looked for only after the begin marker.
    SuperString s = Utf8("]x[a]");
    // The leading "]" comes before any "[", so it is skipped and the contents of the first
    // bracketed pair are returned.
    EXPECT_EQ(Text(s.extract("[", "]")), "a");
}

TEST(SuperStringEditSplit, ExtractXml) {
    SuperString s = Utf8("<title>Song</title>");
    // The key is wrapped into an opening and a closing tag. A key with no element gives an empty
    // result.
    EXPECT_EQ(Text(s.extract_xml("title")), "Song");
    EXPECT_EQ(Text(s.extract_xml("artist")), "");

    SuperString doc = Utf8("<a>1</a><b>2</b>");
    // With true, the whole element, tags included, is removed from doc after its contents are
    // returned.
    EXPECT_EQ(Text(doc.extract_xml("a", true)), "1");
    EXPECT_EQ(Text(doc), "<b>2</b>");

    // true asks for the closing form of the tag.
    EXPECT_EQ(Text(SuperString::Get_XML_KeyStr(Utf8("k"), true)), "</k>");
    SuperString out = Utf8("x");
    // append_xml wraps the value in the tags and does not escape "&".
    out.append_xml(Utf8("k"), Utf8("a&b"));
    EXPECT_EQ(Text(out), "x<k>a&b</k>");
}

TEST(SuperStringEditSplit, ExtractiIgnoresCaseAndDiacritics) {
    SuperString page = Utf8("<html><title>Song</title></html>");
    // extracti matches the markers ignoring case, whereas extract compares exactly and finds
    // nothing here.
    EXPECT_EQ(Text(page.extracti("<TITLE>", "</TITLE>")), "Song");
    EXPECT_EQ(Text(page.extract("<TITLE>", "</TITLE>")), "");

    // Characters before and inside the match fold to texts of other byte
    // lengths; the cut still falls on the markers of the original text.
    SuperString s = Utf8("Stra\xC3\x9F"
                         "e \xC3\x96sterreich <\xC3\x89T\xC3\x89>Sommer</\xC3\xA9t\xC3\xA9> Rest");
    // The opening marker is written in lower case against the upper case text, and "</ETE>" has no
    // accents, yet both still match. With remove and stitch, the element goes and the spaces on
    // either side meet.
    EXPECT_EQ(Text(s.extracti("<\xC3\xA9t\xC3\xA9>", "</ETE>", true, true)), "Sommer");
    EXPECT_EQ(Text(s), "Stra\xC3\x9F"
                       "e \xC3\x96sterreich  Rest");

    // Afterwards, and after a failed extraction, Split matches exactly again.
    SuperString t = Utf8("aXb");
    // The extraction fails, and the following Split must still treat x and X as different.
    EXPECT_EQ(Text(t.extracti("{", "}")), "");
    EXPECT_FALSE(t.Split("x"));
}

TEST(SuperStringEditSplit, ExtractiOnOneThreadLeavesSplitOnAnotherExact) {
    // The second thread keeps running extracti. The main loop waits for at least one extraction so
    // the two actually overlap. Then each of the 20000 case-sensitive splits of "aXb" at "x" must
    // fail. Any success would mean the case-insensitive matching of the other thread had reached
    // this one.
    std::atomic<bool> stop{false};
    std::atomic<long> extractions{0};
    std::thread other([&] {
        while (!stop) {
            SuperString s = Utf8("<A>x</A>");
            s.extracti("<a>", "</a>");
            ++extractions;
        }
    });
    while (extractions == 0) std::this_thread::yield();
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        SuperString s = Utf8("aXb");
        if (s.Split("x")) ++wrong;
    }
    stop = true;
    other.join();
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// Escaping

TEST(SuperStringEditEscape, JSON) {
    // EscapeJSON puts a backslash before "/" and before each double quote.
    EXPECT_EQ(Text(Utf8("a/b").EscapeJSON()), "a\\/b");
    EXPECT_EQ(Text(Utf8("say \"hi\"").EscapeJSON()), "say \\\"hi\\\"");

    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"caf\\u00e9 \\/ \\\"x\\\"", "caf\xC3\xA9 / \"x\""},
        {"a\\n", "a\\n"},
        {"\\u00E9\\u00e9", "\xC3\xA9\xC3\xA9"}, // hex digits in either case
        {"a\\u0000b", "ab"},
        {"x\\u12", "x\\u12"},                   // too short: left as it is
        {"\\uzzzz\\u0041", "\\uzzzz\\u0041"},   // only the first escape is looked at
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"}, // a surrogate pair is one character
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Utf8(c.text).UnEscapeJSON()), c.result) << c.text;
}

TEST(SuperStringEditEscape, Ampersands) {
    // Entities are decoded in one pass, so "&amp;lt;" becomes "&lt;" and not "<".
    EXPECT_EQ(Text(Utf8("&amp;lt;").UnEscapeAmpersands()), "&lt;");
    EXPECT_EQ(Text(Utf8("&lt;a&gt; &quot;b&quot; &apos;c&apos;").UnEscapeAmpersands()), "<a> \"b\" 'c'");
    EXPECT_EQ(Text(Utf8("plain").UnEscapeAmpersands()), "plain");
}

TEST(SuperStringEditEscape, PercentEscapes) {
    // A space becomes %20. UnEscape reads the decoded bytes as UTF-8, so %C3%A9 gives é.
    EXPECT_EQ(Text(Utf8("a b").Escape()), "a%20b");
    EXPECT_EQ(Text(Utf8("a%20b").UnEscape()), "a b");
    EXPECT_EQ(Text(Utf8("caf%C3%A9").UnEscape()), "caf\xC3\xA9");
    // A "%" with no hex digits after it makes the whole result empty rather than partly decoded.
    EXPECT_EQ(Text(Utf8("100%").UnEscape()), "");
}

TEST(SuperStringEditEscape, TruncEscapedToNumEndsOnWholeCharacters) {
    struct Case {
        const char* text;
        size_t n;
        const char* result;
    };
    // n limits the percent-escaped length and the result is returned unescaped, with whole
    // characters only. Each é escapes to 6 bytes ("%C3%A9"). So a limit of 5 fits none, 7 fits
    // one, and 13 fits two (12 bytes), but not the third.
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"a b", 3, "a"}, // "a%20" is 4 bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, ""},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 7, "\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 13, "\xC3\xA9\xC3\xA9"},
        {"abc", 10, "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(SuperString::TruncEscapedToNum(c.n, Utf8(c.text))), c.result) << c.text << " " << c.n;
}

// ---------------------------------------------------------------------------
// Recognising texts

TEST(SuperStringEditRecognise, IsJSON) {
    // Leading whitespace is not skipped, and an empty string is not JSON.
    EXPECT_TRUE(Utf8("[1]").IsJSON());
    EXPECT_TRUE(Utf8("{}").IsJSON());
    EXPECT_FALSE(Utf8(" {}").IsJSON());
    EXPECT_FALSE(SuperString().IsJSON());
}

TEST(SuperStringEditRecognise, IsURL) {
    struct Case {
        const char* text;
        URLProtocolType type;
        bool result;
    };
    // The scheme must match exactly: "https" does not count as the HTTP type, upper case "HTTP"
    // fails, and "ram:" without "//" fails.
    const Case cases[] = {
        {"http://x.com", kURLProtocol_HTTP, true},  {"https://x.com", kURLProtocol_HTTP, false},
        {"HTTP://x.com", kURLProtocol_HTTP, false}, {"file:///tmp", kURLProtocol_FILE, true},
        {"ram://0x1", kURLProtocol_RAM, true},      {"ram:", kURLProtocol_RAM, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8(c.text).IsURL(c.type), c.result) << c.text;

    // The two enum values outside the valid range print the range assertion, and the call returns
    // false.
    for (URLProtocolType bad : {kURLProtocol_NONE, kURLProtocol_NUMTYPES}) {
        bool result = true;
        std::string out = CaptureAssertOutput([&] { result = Utf8("http://x").IsURL(bad); });
        EXPECT_FALSE(result);
        EXPECT_NE(
            out.find("Assert Fail: protocolType > kURLProtocol_NONE && protocolType < kURLProtocol_NUMTYPES"),
            std::string::npos)
            << out;
    }
}

// ---------------------------------------------------------------------------
// Quotes and special characters

TEST(SuperStringEditQuotes, Smarten) {
    // The first text gets an opening and a closing form of each quote.
    EXPECT_EQ(Text(Utf8("'a' \"b\"").Smarten()), "\xE2\x80\x98"
                                                 "a\xE2\x80\x99 \xE2\x80\x9C"
                                                 "b\xE2\x80\x9D");
    // The apostrophe inside "don't" is given the same bytes as the opening single quote in the
    // case above.
    EXPECT_EQ(Text(Utf8("don't").Smarten()), "don\xE2\x80\x98t");
}

TEST(SuperStringEditQuotes, Enquote) {
    struct Case {
        const char* text;
        int type;
        bool ifMissing;
        const char* result;
    };
    // Types are passed as integers. A negative type behaves like 0. With ifMissing, type 5 adds
    // only the parenthesis that is absent. Type 9 leaves the text unchanged.
    const Case cases[] = {
        {"x", 0, false, "\"x\""},
        {"x", -3, false, "\"x\""},
        {"x", 1, false, "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {"x", 3, false, "\xE2\x80\x98x\xE2\x80\x99"},
        {"x", 4, false, "`x`"},
        {"(x)", 5, true, "(x)"},
        {"(x", 5, true, "(x)"},
        {"(x)", 5, false, "((x))"},
        {"x", 6, false, "%x%"},
        {"x", 7, false, " x "},
        {"x", 8, true, "\xC2\xA0x\xC2\xA0"},
        {"x", 9, false, "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Utf8(c.text).Enquote(static_cast<EnquoteType>(c.type), c.ifMissing)), c.result)
            << c.text << " " << c.type;

    SuperString s = Utf8("x");
    // Calling Enspace a second time does not add a second pair of no-break spaces.
    s.Enspace().Enspace();
    EXPECT_EQ(Text(s), "\xC2\xA0x\xC2\xA0");

    SuperString q = Utf8("x");
    // Quoted returns a quoted copy and leaves q unchanged.
    EXPECT_EQ(Text(q.Quoted(kEnquote_Single)), "'x'");
    EXPECT_EQ(Text(q), "x");
}

TEST(SuperStringEditQuotes, NoQuotes) {
    struct Case {
        const char* text;
        const char* result;
    };
    // Without recovering, the text is trimmed and trailing "~" characters are dropped. Then one
    // enclosing pair of double quotes is removed, but only when there is a quote at both ends. A
    // lone leading quote is kept.
    const Case cases[] = {
        {"  \"abc\"  ", "abc"}, {"\"abc", "\"abc"},     {"abc\"~", "abc\""}, {"\"\"", ""},
        {" \"\" ", ""},         {"\"\"abc\"", "\"abc"}, {"abc~~", "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Utf8(c.text).NoQuotes(false)), c.result) << c.text;

    // Recovering maps the look-alikes back first and does not trim.
    EXPECT_EQ(Text(Utf8("\"a;b\"").NoQuotes(true)), "a:b");
}

TEST(SuperStringEditQuotes, SpecialCharacters) {
    // GetHyphen returns the same character as GetSpecialChar with kUTF_Hyphen.
    EXPECT_EQ(Text(GetSpecialChar(kUTF_Hyphen)), "\xE2\x80\x90");
    EXPECT_EQ(Text(GetHyphen()), "\xE2\x80\x90");
    EXPECT_EQ(Text(GetSpecialChar(kUTF_PoliceLight)), "\xF0\x9F\x9A\xA8");
    EXPECT_EQ(Text(GetSpecialChar(kUTF_Copyright)), "\xC2\xA9");
    // Both 21 and -1 are outside the accepted indices and give an empty string.
    EXPECT_TRUE(GetSpecialChar(21).empty());
    EXPECT_TRUE(GetSpecialChar(-1).empty());
}

// ---------------------------------------------------------------------------
// File names and the string map

TEST(SuperStringEditFiles, GetExtension) {
    struct Case {
        const char* name;
        OSType code;
    };
    // Code(...) values are what GetExtension must return. A dot extension is lowercased and kept
    // with its dot when it fits four characters, "jpeg" drops the dot, and shorter ones get
    // leading spaces. Only the last extension counts. A text with no dot uses its last four
    // characters, lowercased, or is padded with leading spaces. An empty text gives four spaces.
    // The digit-only row and the rows after the empty one have fixed results that rows further on
    // rely on.
    const Case cases[] = {
        {"Song.MP3", Code(".mp3")},
        {"a.b.c.zip", Code(".zip")},
        {"file.jpeg", Code("jpeg")},
        {"x.7z", Code(" .7z")},
        {"a.gz", Code(" .gz")},
        {"x.tar.gz", Code(" .gz")},
        {"README", Code("adme")},
        {"mp3", Code(" mp3")},
        {"7", 7},
        {"", Code("    ")},
        {"   B", 11},
        {"x   A", 10},
        {"   :", 0},
        {"   a", Code("   a")},
    };
    for (const Case& c : cases) EXPECT_EQ(GetExtension(c.name), c.code) << c.name;

    OSType out = 0;
    // pop_ext returns the pointer it was given and stores the lowercased extension code through
    // it.
    EXPECT_EQ(Utf8("song.CDG").pop_ext(&out), &out);
    EXPECT_EQ(out, Code(".cdg"));
}

TEST(SuperStringEditFiles, DictToStringMap) {
    // A null dictionary gives an empty map.
    EXPECT_TRUE(DictToStringMap(nullptr).empty());

    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    SInt32 three = 3;
    CFNumberRef number = CFNumberCreate(kCFNumberSInt32Type, &three);
    CFDictionarySetValue(dict, CFSTR("A"), CFSTR("first"));
    CFDictionarySetValue(dict, CFSTR("a"), CFSTR("second"));
    CFDictionarySetValue(dict, CFSTR("n"), number);
    CFDictionarySetValue(dict, CFSTR("k"), CFSTR("v"));
    // The number value is skipped. Keys "A" and "a" end up as one entry, which reads back as
    // "second", so the map holds two entries.
    auto map = DictToStringMap(dict);
    // The map is read only after both releases, so its entries must not depend on the dictionary
    // staying alive.
    CFRelease(number);
    CFRelease(dict);

    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(Text(map[Utf8("a")]), "second");
    EXPECT_EQ(Text(map[Utf8("k")]), "v");

    // copy starts as a non-null sentinel, so the later check proves the call really returned null.
    // A null map also prints an assertion.
    CFDictionaryRef copy = reinterpret_cast<CFDictionaryRef>(1);
    std::string out = CaptureAssertOutput([&] { copy = CopyStringMapToDictionary(nullptr); });
    EXPECT_EQ(copy, nullptr);
    EXPECT_NE(out.find("Assert Fail: 0"), std::string::npos) << out;
}
