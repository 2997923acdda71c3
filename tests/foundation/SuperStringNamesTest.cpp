/*
 * Checks SuperString's name-tidying calls against tables of input and expected UTF-8 output. The
 * areas covered are title casing with band-name and acronym rules, moving a leading article to the
 * end, underscore and character filters, raising or removing a trailing number, and the numbered
 * edit marker placed before a file extension. Each row is built through Utf8, passed through one
 * call and read back through Bytes. The input is streamed into the failure message, so a failing
 * row names itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/SuperString.h"

namespace {

// Reads the literal as UTF-8, so the escaped non-ASCII bytes in the tables are not taken in the
// default encoding that SuperString(const char*) uses.
SuperString Utf8(const char* s) {
    SuperString r;
    r.Set(s, kCFStringEncodingUTF8);
    return r;
}

// Returns the UTF-8 bytes, so each expectation can be written as a plain byte string.
std::string Bytes(const SuperString& s) {
    return s.utf8_cstr();
}

struct TextCase {
    const char* in;
    const char* out;
};

// U+00B7, the file-name-safe "*" of the edit marker.
#define DOT "\xC2\xB7"

} // namespace

// Some rows add or remove text rather than only changing case. "beatles" gains "The", the letters
// after the digits of "10cc" are upper-cased, and a " folder" suffix and a ".zip" extension are
// dropped. Only the first "mcdonald" becomes "McDonald"; the one after the comma keeps its lower
// case. Surrounding spaces are trimmed, and empty input stays empty.
TEST(InterCaps, TitlesAndBandNames) {
    const TextCase cases[] = {
        {"the BEATLES", "The Beatles"},
        {"beatles", "The Beatles"},
        {"ac dc", "AC/DC"},
        {"ac-dc", "AC/DC"},
        {"AC/DC live", "AC/DC Live"},
        {"abba gold", "ABBA Gold"},
        {"black sabbath", "Black Sabbath"},
        {"zz top", "ZZ Top"},
        {"ub40", "UB40"},
        {"10cc", "10CC"},
        {"inxs", "INXS"},
        {"elo", "ELO"},
        {"belong", "Belong"},
        {"tv theme", "TV Theme"},
        {"the dj mix", "The DJ Mix"},
        {"henry ii part", "Henry II Part"},
        {"mary mcdonald", "Mary McDonald"},
        {"mcdonald", "McDonald"},
        {"old mcdonald, mcdonald", "Old McDonald, mcdonald"},
        {"sinead o'connor", "Sinead O'Connor"},
        {"best of folder", "Best Of"},
        {"song.zip", "Song"},
        {"  padded  ", "Padded"},
        {"", ""},
    };
    // With both flags false, line breaks are removed and small words keep their capitals, as the
    // LineBreaks and TitleCaseLowersSmallWords tests show by changing one flag each.
    for (const TextCase& c : cases) EXPECT_EQ(Bytes(Utf8(c.in).InterCaps(false, false)), c.out) << c.in;
}

// Acronym rows must not capitalise the inside of ordinary words, and an
// apostrophe after a word's last "o" is a possessive, not an Irish name.
TEST(InterCaps, LeavesOrdinaryWordsAlone) {
    // "below" and "develop" contain the letters of the ELO row. "romeo's" has an apostrophe right
    // after a final "o".
    const TextCase cases[] = {
        {"unchained melody", "Unchained Melody"},
        {"down below", "Down Below"},
        {"develop me", "Develop Me"},
        {"romeo's tune", "Romeo's Tune"},
        {"video killed the radio star", "Video Killed The Radio Star"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Bytes(Utf8(c.in).InterCaps(false, false)), c.out) << c.in;
}

// The second flag lowers small words anywhere but first. The lowering depends on the word: "la" in
// first place becomes "La", "las" is lowered, and "En" keeps its capital.
TEST(InterCaps, TitleCaseLowersSmallWords) {
    const TextCase cases[] = {
        {"SONG OF THE YEAR", "Song of the Year"},
        {"the end", "The End"},
        {"rock and a hard place", "Rock and a Hard Place"},
        {"la vida en las calles", "La Vida En las Calles"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Bytes(Utf8(c.in).InterCaps(false, true)), c.out) << c.in;
}

TEST(InterCaps, LineBreaks) {
    // With the first flag false, a CR LF pair is dropped without a space, so "Line" and "Second"
    // run together. With it true, a LF is kept.
    EXPECT_EQ(Bytes(Utf8("first line\r\nsecond").InterCaps(false, false)), "First LineSecond");
    EXPECT_EQ(Bytes(Utf8("first line\nsecond").InterCaps(true, false)), "First Line\nSecond");
}

// A leading article moves only when it is capitalised and a whole word, so "Theatre" and "the Who"
// stay as they are. Several leading articles each go to the end after a comma, in their original
// order: "La Las Vegas" becomes "Vegas, La, Las".
TEST(SuperStringNames, TheToEnd) {
    const TextCase cases[] = {
        {"The Who", "Who, The"},
        {"Theatre", "Theatre"},
        {"the Who", "the Who"},
        {"Los Lobos", "Lobos, Los"},
        {"La Las Vegas", "Vegas, La, Las"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Bytes(Utf8(c.in).TheToEnd()), c.out) << c.in;
}

TEST(SuperStringNames, UnderScoresAsciiAndFilters) {
    // The inner underscore becomes a space and the trailing one becomes a period.
    EXPECT_EQ(Bytes(Utf8("My_Song_").UnderScoresToSpaces()), "My Song.");
    // Ascii(false) turns the non-ASCII character and the tab into "?" but keeps DEL (0x7F).
    // Ascii(true) replaces DEL as well.
    EXPECT_EQ(Bytes(Utf8("caf\xC3\xA9").Ascii(false)), "caf?");
    EXPECT_EQ(Bytes(Utf8("a\x7F"
                         "b\tc")
                        .Ascii(false)),
              "a\x7F"
              "b?c");
    EXPECT_EQ(Bytes(Utf8("a\x7F"
                         "b")
                        .Ascii(true)),
              "a?b");
    // AlphaNum keeps letters, digits, "." and "-". Alpha keeps letters only, so "AC/DC 1.0-b"
    // becomes "ACDCb".
    EXPECT_EQ(Bytes(Utf8("AC/DC 1.0-b").AlphaNum()), "ACDC1.0-b");
    EXPECT_EQ(Bytes(Utf8("AC/DC 1.0-b").Alpha()), "ACDCb");
}

// Leading zeros are parsed away: "007" becomes 8. A name made only of digits counts as having no
// number, so "12" gains " 1". Digits joined to a word get a space in front. The twenty-nines row
// carries past the range of a 64-bit integer, giving 1 followed by twenty zeros.
TEST(SuperStringNames, NumberAtEnd) {
    const TextCase increments[] = {
        {"Track", "Track 1"},
        {"Track 1", "Track 2"},
        {"Track9", "Track 10"},
        {"Take 007", "Take 8"},
        {"12", "12 1"},
        {"", " 1"},
        {"Mix 99999999999999999999", "Mix 100000000000000000000"},
    };
    for (const TextCase& c : increments) EXPECT_EQ(Bytes(Utf8(c.in).IncNumberAtEnd()), c.out) << c.in;

    // At most one space goes with the digits, so "Take  3" keeps one space.
    const TextCase removals[] = {
        {"Backup 12", "Backup"}, {"Backup12", "Backup"}, {"12", ""},
        {"Backup", "Backup"},    {"Take  3", "Take "},
    };
    for (const TextCase& c : removals) EXPECT_EQ(Bytes(Utf8(c.in).RemoveNumberAtEnd()), c.out) << c.in;
}

// Each call raises a three-digit marker placed before the extension.
TEST(EditNumber, NumberedCopies) {
    SuperString name = Utf8("Song.mp3");
    AddEditNumber(&name);
    EXPECT_EQ(Bytes(name), "Song " DOT "001.mp3");
    AddEditNumber(&name);
    EXPECT_EQ(Bytes(name), "Song " DOT "002.mp3");

    // Past 999 the suffix has four digits and is no longer recognised.
    name = Utf8("Song " DOT "999.mp3");
    // 999 becomes 1000. Because four digits are not recognised, the next call appends a fresh 001
    // marker after it.
    AddEditNumber(&name);
    EXPECT_EQ(Bytes(name), "Song " DOT "1000.mp3");
    AddEditNumber(&name);
    EXPECT_EQ(Bytes(name), "Song " DOT "1000 " DOT "001.mp3");

    SuperString noExtension = Utf8("Playlist");
    SuperString edit("");
    // An empty second argument receives the marker that was added.
    AddEditNumber(&noExtension, &edit);
    EXPECT_EQ(Bytes(noExtension), "Playlist " DOT "001");
    EXPECT_EQ(Bytes(edit), " " DOT "001");

    SuperString given(" (copy)");
    SuperString withEdit = Utf8("Song " DOT "004.mp3");
    // A non-empty second argument replaces an existing marker instead of numbering it.
    AddEditNumber(&withEdit, &given);
    EXPECT_EQ(Bytes(withEdit), "Song (copy).mp3");
}

// A result of true means the name either had a trailing three-digit marker, which is stripped and
// returned, or had no marker. A two-digit marker, a marker not at the end, or a marker with
// nothing before it gives false and leaves the name alone.
TEST(EditNumber, GetEditNumber) {
    struct Case {
        const char* name;
        bool result;
        int number;
        const char* after;
    };
    const Case cases[] = {
        {"Song " DOT "042", true, 42, "Song"},          {"Song", true, 0, "Song"},
        {"Song " DOT "42", false, 0, "Song " DOT "42"}, {"A " DOT "001 B", false, 0, "A " DOT "001 B"},
        {" " DOT "7", false, 0, " " DOT "7"},
    };
    for (const Case& c : cases) {
        SuperString name = Utf8(c.name);
        // Starting at -1 shows that every row's call writes the number, 0 whenever no marker is
        // taken.
        int number = -1;
        EXPECT_EQ(GetEditNumber(&name, &number), c.result) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
        EXPECT_EQ(Bytes(name), c.after) << c.name;
    }
}
