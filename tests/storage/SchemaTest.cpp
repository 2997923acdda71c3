// The file "Songs.vsql" as the sqlite3 tool reads it: a new file's tables,
// columns and indexes; an older file gains exactly what it lacks and keeps
// its data; search rows of the older, quote-doubled form are made anew.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "foundation/FourCharCodes.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<std::string> LineSet(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return {lines.begin(), lines.end()};
}

// The keys of the manager's list with the given pop-up flag.
std::set<std::string> KeysWherePopup(bool popup) {
    std::set<std::string> keys;
    for (UInt32 key : CMetaManager::Get()->i_allKeys)
        if (CData::GetTraits(key)->HasFlag(kTrait_NotIndexed) == popup) keys.insert(OSTypeToString(key).std_str());
    return keys;
}

class Schema : public StoreTestHome {};

TEST_F(Schema, ANewFileHasEveryTableColumnAndIndex) {
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();

    EXPECT_EQ(LineSet(Sqlite("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'search_%'")),
              (std::set<std::string>{"song", "playlist", "search", "lookup"}));
    EXPECT_NE(Sqlite("SELECT sql FROM sqlite_master WHERE name = 'search'").find("USING fts3(soid, column, text)"),
              std::string::npos);

    const std::vector<std::string> columns = Lines(Sqlite("SELECT name || '|' || type || '|' || pk FROM "
                                                         "pragma_table_info('song')"));
    ASSERT_EQ(columns.size(), 124u);
    EXPECT_EQ(columns[0], "soID|INTEGER|1");
    const std::vector<std::string> front = {"plID", "sTid", "pTRI", "Rcnt", "name", "arts", "albm"};
    for (size_t i = 0; i < front.size(); ++i) EXPECT_EQ(columns[i + 1].substr(0, 4), front[i]);
    const std::string create = Sqlite("SELECT sql FROM sqlite_master WHERE name = 'song'");
    EXPECT_EQ(create.rfind("CREATE TABLE song(soID integer primary key, `plID`integer, ", 0), 0u) << create;
    for (const char* text : {"`name`text COLLATE NOCASE", "`dl  `", "`Bio `text COLLATE NOCASE", "`bpm `"})
        EXPECT_NE(create.find(text), std::string::npos) << text;
    // The case-insensitive order of a text column.
    EXPECT_EQ(Sqlite("INSERT INTO song(soID, name) VALUES(1, 'abba'); SELECT COUNT(*) FROM song WHERE name = 'ABBA'"),
              "1");

    std::set<std::string> indexed;
    for (const std::string& name : Lines(Sqlite("SELECT name FROM pragma_index_list('song')"))) indexed.insert(name);
    for (const std::string& key : KeysWherePopup(false)) {
        std::string name = "IDX_" + key;
        while (name.back() == ' ') name.pop_back();
        EXPECT_EQ(indexed.count(name), 1u) << name;
    }
    ASSERT_FALSE(KeysWherePopup(true).empty());
    for (const std::string& key : KeysWherePopup(true)) EXPECT_EQ(indexed.count("IDX_" + key), 0u) << key;
    EXPECT_EQ(indexed.count("IDX_song_soID"), 1u);
    EXPECT_EQ(LineSet(Sqlite("SELECT name || '|' || \"unique\" FROM pragma_index_list('playlist')")),
              (std::set<std::string>{"IDX_playlist_plID_stIx|0", "IDX_playlist_plID_piIx|1", "IDX_playlist_soID|0"}));
    EXPECT_EQ(Sqlite("SELECT name || '|' || \"unique\" FROM pragma_index_list('lookup')"),
              "IDX_LOOKUP_SOID_COLUMN|1");
}

TEST_F(Schema, AnOlderFileGainsExactlyWhatItLacks) {
    std::filesystem::create_directories(i_library);
    Sqlite("CREATE TABLE song(soID integer primary key, `plID`integer, `name`text COLLATE NOCASE, "
           "`arts`text COLLATE NOCASE);"
           "CREATE TABLE playlist (plID integer, piIx integer, soID integer, stIx integer);"
           "INSERT INTO song VALUES(7, 0, 'O''Brien Blues', 'Don''t Stop');"
           "INSERT INTO playlist VALUES(1, 3, 7, 1);");
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();

    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM pragma_table_info('song')"), "124");
    // The first columns stay where they were; the rest follow in the store's order.
    EXPECT_EQ(Sqlite("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('song') LIMIT 4)"),
              "soID,plID,name,arts");
    EXPECT_EQ(Sqlite("SELECT soID, plID, name, arts, Rcnt IS NULL FROM song"), "7|0|O'Brien Blues|Don't Stop|1");
    EXPECT_EQ(Sqlite("SELECT * FROM playlist"), "1|3|7|1");
    // Each added unflagged column got its index; the old ones are left as they were.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM pragma_index_list('song') WHERE name = 'IDX_Rcnt'"), "1");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM pragma_index_list('song') WHERE name = 'IDX_name'"), "0");
    // search and lookup are new, and hold the texts the file had.
    EXPECT_EQ(Sqlite("SELECT column || '=' || text FROM search ORDER BY column"),
              "arts=Don't Stop\nname=O'Brien Blues");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM lookup l JOIN search s ON s.rowid = l.searchid AND s.column = l.column"),
              "2");
}

TEST_F(Schema, QuoteDoubledSearchRowsAreMadeAnewOnce) {
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase* store = SVDatabase::Get();
    store->AddSong(5);
    ASSERT_TRUE(store->SetValue(5, kKey("name"), SuperString("O'Brien"), false));
    SVDatabase::DisposeMain();
    // The form earlier files held: the quote doubled, and no version mark.
    Sqlite("UPDATE search SET text = 'O''''Brien'; PRAGMA user_version = 0;");

    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT text FROM search; PRAGMA user_version;"), "O'Brien\n1");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM search WHERE text LIKE '%O''Brien%'"), "1");
}

} // namespace
