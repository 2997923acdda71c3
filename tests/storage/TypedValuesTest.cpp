// One value of one song in its row: every kind round-trips; texts keep their
// search rows in step, exactly as written, so quotes, wildcards and SQL stay
// plain text; the rules of clearing and of unchanged writes.

#include <gtest/gtest.h>

#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"
#include "songs/CMetaSongFile.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Built during static initialization, before any test runs; the variable itself is not read in
// this file.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The song every fixture row is made for. Tests reach a second song as kSong + 1 (43), which has
// no row unless a test adds one.
constexpr unsigned long kSong = 42;

// Each test starts with an open store holding one song row, 42. Column and SearchRows read the
// database with plain SQL through Sqlite, so the checks do not depend on the store's own getters.
class TypedValues : public StoreTestHome {
protected:
    // The base SetUp runs before the store is opened. A fatal ASSERT here ends SetUp, and gtest
    // then skips the test body, so no test runs without i_sql or without row 42.
    void SetUp() override {
        StoreTestHome::SetUp();
        CSM_PreAllocate();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        ASSERT_EQ(i_sql->AddSong(kSong), kSong);
    }
    // The song's column as the sqlite3 tool prints it ("NULL" for null).
    std::string Column(const char* key, unsigned long song = kSong) {
        // The column name is backquoted so that keys padded with trailing spaces, such as "Bio "
        // or "dl  ", stay valid identifiers. quote() prints text in single quotes with inner
        // quotes doubled, blobs as X'..', and numbers bare.
        return Sqlite("SELECT COALESCE(quote(`" + std::string(key) + "`), 'NULL') FROM song WHERE soID = " +
                      std::to_string(song));
    }
    // lookup ties a song and a column name to a rowid in search. The join yields the indexed text
    // written for that one column, and is empty when that column has no search rows.
    std::string SearchRows(const char* key, unsigned long song = kSong) {
        return Sqlite("SELECT s.text FROM lookup l JOIN search s ON s.rowid = l.searchid WHERE l.soID = " +
                      std::to_string(song) + " AND l.column = '" + key + "'");
    }

    // Null until SetUp assigns it; SetUp asserts it is non-null before any test body uses it.
    SVDatabase* i_sql = nullptr;
};

// Each case writes one kind of value under its own key and reads it back with the getter for that
// kind. Where the column has a stable SQL literal, that literal is compared. Every kind must also
// be readable through the generic CopyAs_CFType.
TEST_F(TypedValues, EachKindRoundTrips) {
    // The .25 fraction checks that sub-second time survives storage. The column literal shows the
    // date is kept as its absolute time in seconds.
    ScCFReleaser<CFDateRef> date(CFDateCreate(700000000.25));
    CCFDictionary dict;
    dict.SetValue(CFSTR("path"), CFSTR("/Music/a.mp3"));
    // The bytes include a zero and 0xFF, so a path that treats them as a C string or as signed
    // chars would lose or alter them.
    const UInt8 bytes[] = {0, 1, 2, 0xFF, 0x27};
    CCFData data;
    data.SetBytes(bytes, sizeof bytes);
    CCFDictionary file;
    const int four = 4;
    // A song-file description with a numeric type and a path. It is written through
    // SetValue_CFType and read back as a CData_SongFile.
    file.SetValue(CFSTR("type"), ScCFReleaser<CFNumberRef>(CFNumberCreate(kCFNumberSInt32Type, &four)).Get());
    file.SetValue(CFSTR("path"), CFSTR("/Music/Sonvi/a.mp3"));

    struct Case {
        const char* key;
        std::function<bool()> write;
        std::function<bool(SVDatabase*)> readBack;
        // A null stored value skips the literal check, as the two dictionary cases do; prod is
        // checked as XML after the loop.
        const char* stored; // as sqlite3 quotes the column
    };
    const std::vector<Case> cases = {
        {"name", [&] { return i_sql->SetValue(kSong, kKey("name"), U8("Ça ira"), false); },
         [](SVDatabase* s) {
             SuperString text;
             return s->GetAs_String(kSong, kKey("name"), &text) && std::string(text.utf8_cstr()) == "Ça ira";
         },
         "'Ça ira'"},
        {"Duet", [&] { return i_sql->SetValue(kSong, kKey("Duet"), kBoolValue_True); },
         [](SVDatabase* s) {
             // Starts from a value other than the expected one, so a getter that returns true
             // without filling it fails.
             BoolValueType value = kBoolValue_False;
             return s->GetAs_Bool(kSong, kKey("Duet"), &value) && value == kBoolValue_True;
         },
         "1"},
        {"trak", [&] { return i_sql->SetValue(kSong, kKey("trak"), -7, false); },
         [](SVDatabase* s) {
             // Starting at 0, the test only passes if -7 is actually written back.
             int value = 0;
             return s->GetAs_SInt32(kSong, kKey("trak"), &value) && value == -7;
         },
         "-7"},
        {"volm", [&] { return i_sql->SetValue(kSong, kKey("volm"), 0.1, false); },
         [](SVDatabase* s) {
             double value = 0;
             // Exact equality, not a tolerance: the stored REAL must give back the same double.
             return s->GetAs_Double(kSong, kKey("volm"), &value) && value == 0.1;
         },
         "0.1"},
        {"DAdd", [&] { return i_sql->SetValue(kSong, kKey("DAdd"), date.Get(), false); },
         [](SVDatabase* s) {
             ScCFReleaser<CFDateRef> back;
             return s->CopyAs_Date(kSong, kKey("DAdd"), &back) && CFDateGetAbsoluteTime(back.Get()) == 700000000.25;
         },
         "700000000.25"},
        {"prod", [&] { return i_sql->SetValue(kSong, kKey("prod"), static_cast<CFDictionaryRef>(dict.Get())); },
         [](SVDatabase* s) {
             CCFDictionary back(nullptr, true);
             return s->CopyAs_Dict(kSong, kKey("prod"), &back) &&
                    SuperString(back.GetAs_String("path")).std_str() == "/Music/a.mp3";
         },
         nullptr},
        {"cavD", [&] { return i_sql->SetValue(kSong, kKey("cavD"), data.Get()); },
         [](SVDatabase* s) {
             CCFData back;
             // The length is checked first, so memcmp never reads past a shorter buffer.
             return s->CopyAs_Data(kSong, kKey("cavD"), &back) && back.GetLength() == 5 &&
                    std::memcmp(back.GetBytePtr(), "\0\1\2\xFF\x27", 5) == 0;
         },
         "X'000102FF27'"},
        {"Sfs0", [&] { return i_sql->SetValue_CFType(kSong, kKey("Sfs0"), file.Get()); },
         [](SVDatabase* s) {
             CData_SongFile* role = nullptr;
             // On failure role stays null and there is nothing to release. On success the test
             // owns a new object and must Release it.
             if (!s->GetNew_CSongFile(kSong, kKey("Sfs0"), &role)) return false;
             ustring path;
             const bool same = role->GetPath(&path) && path == ustring(reinterpret_cast<const unsigned char*>(
                                                                    "/Music/Sonvi/a.mp3"));
             // Released only after the path comparison, whose result is kept in same.
             role->Release();
             return same;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        // Labels any failure with the key under test.
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(c.write());
        EXPECT_TRUE(c.readBack(i_sql));
        if (c.stored) {
            // Read after readBack, so it sees the value as stored once the typed read is done.
            EXPECT_EQ(Column(c.key), c.stored);
        }
        // form is released when it leaves scope at the end of each pass.
        ScCFReleaser<CFTypeRef> form;
        EXPECT_TRUE(i_sql->CopyAs_CFType(kSong, kKey(c.key), &form));
    }
    // A dictionary is kept as an XML property list.
    EXPECT_NE(Sqlite("SELECT CAST(prod AS TEXT) FROM song").find("<key>path</key>"), std::string::npos);
    // Every value back as a dictionary of the row.
    CCFDictionary all(i_sql->CopyAllKeys(kSong));
    // Only the written columns plus soID are counted: 8 + 1 = 9.
    EXPECT_EQ(all.GetCount(), 9); // the eight and 'soID'
    // A song without a row gives an empty dictionary, not a failure.
    CCFDictionary none(i_sql->CopyAllKeys(kSong + 1));
    EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(TypedValues, TextWritesFollowTheClearingAndChangeRules) {
    // A key whose texts are stored as typed (no file-name-safe form).
    const UInt32 name = kKey("cmmt");
    // answer is what SetValue returns, that is, whether the row changed; stored is the expected
    // Column literal after the step.
    struct Step {
        const char* text;
        bool answer;
        const char* stored;
    };
    // Each step depends on the one before. "  -  " is trimmed to a dash and clears the column.
    // "--" keeps one dash. Blank text clears the column and still reports a change, because the
    // previous value was '-'.
    const std::vector<Step> steps = {
        {"Dancing Queen", true, "'Dancing Queen'"},
        {"Dancing Queen", false, "'Dancing Queen'"}, // the same text in the same case writes nothing
        {"dancing queen", true, "'dancing queen'"},  // a change of case writes
        {"  -  ", true, "NULL"},                     // deletes the column and its search rows
        {"--", true, "'-'"},                         // stores "-"
        {"   ", true, "NULL"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(i_sql->SetValue(kSong, name, SuperString(step.text), false), step.answer);
        EXPECT_EQ(Column("cmmt"), step.stored);
        const std::string rows = SearchRows("cmmt");
        // When the column is cleared, its search rows must be gone. Otherwise the single search
        // row equals the stored text; wrapping it in quotes matches the literal because none of
        // these texts contain a quote.
        if (std::string(step.stored) == "NULL")
            EXPECT_EQ(rows, "");
        else
            EXPECT_EQ("'" + rows + "'", step.stored);
    }
    // Forced: as it comes.
    EXPECT_TRUE(i_sql->SetValue(kSong, name, SuperString(" - "), true));
    // A forced write keeps the spaces and the lone dash exactly as given, with no clearing.
    EXPECT_EQ(Column("cmmt"), "' - '");
    // A song without a row gets no search rows.
    EXPECT_TRUE(i_sql->SetValue(kSong + 1, name, SuperString("Nobody"), false));
    // SetValue reports true for song 43, yet the write creates no song row and no lookup rows. The
    // two queries print on separate lines.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM lookup WHERE soID = 43; SELECT COUNT(*) FROM song"), "0\n1");
}

// Texts with apostrophes, double quotes, percent signs, accents and SQL-like words are stored and
// indexed as written. The MATCH terms show that the tokenizer splits on punctuation and folds
// case: "Don't Stop" is found by the phrase "don t stop".
TEST_F(TypedValues, SearchRowsHoldTheTextAsWrittenAndFindIt) {
    struct Song {
        unsigned long id;
        const char* key;
        const char* text;
        const char* match; // an FTS query that must find it
    };
    const std::vector<Song> songs = {
        {1, "arts", "O'Brien", "brien"},
        {2, "name", "Don't Stop", "\"don t stop\""},
        {3, "name", "Déjà Vu", "déjà"},
        {4, "cmmt", "x' OR 1=1 --", "\"x or 1 1\""},
        {5, "albm", "100%", "100"},
        {6, "Bio ", "Sang in Oslo", "oslo"},
        {7, "cmmt", "say \"hi\"", "hi"},
    };
    for (const Song& song : songs) {
        SCOPED_TRACE(song.text);
        // The return value is ignored. Ids 1 to 7 are new rows beside 42, which makes the later
        // song count 8.
        i_sql->AddSong(song.id);
        EXPECT_TRUE(i_sql->SetValue(song.id, kKey(song.key), U8(song.text), false));
    }
    SVDatabase::DisposeMain();
    for (const Song& song : songs) {
        SCOPED_TRACE(song.text);
        // The expected literal doubles inner single quotes, as quote() prints them: O'Brien
        // becomes 'O''Brien'.
        EXPECT_EQ(Column(song.key, song.id), "'" + std::string(U8(song.text).Replace("'", "''").utf8_cstr()) + "'");
        // The search row holds the raw text, with no escaping added.
        EXPECT_EQ(SearchRows(song.key, song.id), song.text);
        // The MATCH query is itself placed inside a SQL literal, so its quotes are doubled as
        // well. The result must be exactly that one song id.
        EXPECT_EQ(Sqlite("SELECT soid FROM search WHERE search MATCH '" +
                         std::string(U8(song.match).Replace("'", "''").utf8_cstr()) + "'"),
                  std::to_string(song.id));
    }
    // Nothing else was touched by what the texts say.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM song; SELECT COUNT(*) FROM search; SELECT COUNT(*) FROM lookup"),
              "8\n7\n7");
    // The doubled quote inside LIKE matches one stored apostrophe, so the search text kept O'Brien
    // unchanged.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM search WHERE text LIKE '%O''Brien%'"), "1");
}

// Text, integer and bool values under space-padded keys are each set, checked, removed with
// Delete, and must then read NULL and have no search rows.
TEST_F(TypedValues, KeysEndingInSpacesAreSetAndCleared) {
    struct Case {
        const char* key;
        std::function<bool()> set;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"Bio ", [&] { return i_sql->SetValue(kSong, kKey("Bio "), SuperString("Born in Bergen"), false); },
         "'Born in Bergen'"},
        {"bpm ", [&] { return i_sql->SetValue(kSong, kKey("bpm "), 120, false); }, "120"},
        {"dl  ", [&] { return i_sql->SetValue(kSong, kKey("dl  "), kBoolValue_True); }, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(c.set());
        EXPECT_EQ(Column(c.key), c.stored);
        EXPECT_TRUE(i_sql->Delete(kSong, kKey(c.key)));
        EXPECT_EQ(Column(c.key), "NULL");
        // Even a non-text kind must leave no search rows behind after Delete.
        EXPECT_EQ(SearchRows(c.key), "");
    }
}

// A data write reports true only when the bytes differ from what is stored. Unlike the text write,
// a song without a row reports false here.
TEST_F(TypedValues, DataIsWrittenOnlyWhenItChanges) {
    const UInt8 bytes[] = {1, 2, 3};
    CCFData data;
    data.SetBytes(bytes, sizeof bytes);
    EXPECT_TRUE(i_sql->SetValue(kSong, kKey("cavD"), data.Get()));
    EXPECT_FALSE(i_sql->SetValue(kSong, kKey("cavD"), data.Get()));
    // A song without a row changes nothing.
    EXPECT_FALSE(i_sql->SetValue(kSong + 1, kKey("cavD"), data.Get()));

    CCFData empty;
    empty.SetBytes(bytes, 0);
    // Both null and zero-length data must throw the int 1. If the call returns normally,
    // ADD_FAILURE records it; an exception of another type escapes to gtest and fails the test.
    for (CFDataRef bad : {static_cast<CFDataRef>(nullptr), empty.Get()}) {
        try {
            i_sql->SetValue(kSong, kKey("cavD"), bad);
            ADD_FAILURE() << "empty data was written";
        } catch (int err) {
            EXPECT_EQ(err, 1);
        }
    }
}

// The row exists but these keys were never set, so each getter must return false. The outputs are
// not inspected.
TEST_F(TypedValues, NeverWrittenKeysReadAsNothing) {
    SuperString text;
    int number = 0;
    double real = 0;
    CCFData data;
    ScCFReleaser<CFTypeRef> form;
    EXPECT_FALSE(i_sql->GetAs_String(kSong, kKey("albm"), &text));
    EXPECT_FALSE(i_sql->GetAs_SInt32(kSong, kKey("trak"), &number));
    EXPECT_FALSE(i_sql->GetAs_Double(kSong, kKey("volm"), &real));
    EXPECT_FALSE(i_sql->CopyAs_Data(kSong, kKey("cavD"), &data));
    EXPECT_FALSE(i_sql->CopyAs_CFType(kSong, kKey("albm"), &form));

}

TEST_F(TypedValues, DeletingTheWholeSongTakesItsSearchRows) {
    // The fixture adds only 42, so song 43 is added here.
    i_sql->AddSong(kSong + 1);
    // Two texts per song give each song several search and lookup rows; DISTINCT folds them to one
    // id.
    for (unsigned long song : {kSong, kSong + 1}) {
        i_sql->SetValue(song, kKey("name"), SuperString("Song"), false);
        i_sql->SetValue(song, kKey("arts"), SuperString("Artist"), false);
    }
    EXPECT_TRUE(i_sql->Delete(kSong, kSVDatabase_WholeRow));
    // The row is already gone, so a second whole-row delete reports false.
    EXPECT_FALSE(i_sql->Delete(kSong, kSVDatabase_WholeRow));
    // Song 43's row, search rows and lookup rows all survive; each query prints 43.
    EXPECT_EQ(Sqlite("SELECT soID FROM song; SELECT DISTINCT soid FROM search; SELECT DISTINCT soID FROM lookup"),
              "43\n43\n43");
}

} // namespace
