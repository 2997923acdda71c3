// Searching a list's songs word by word in the store, with and without the
// trigram index; the ORDER BY clause of a list of sort keys; sorting a
// list by the store; the totals of a summary, row by row and added up by
// the store; purging temporary songs.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "foundation/FourCharCodes.h"
#include "library/FilterData.h"
#include "playlists/CPlaylistSummary.h"
#include "storage/SVSearchCache.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kList = 12;
const UInt32 kName = kKey("name"), kArts = kKey("arts"), kAlbm = kKey("albm");

struct SongRow {
    unsigned long id;
    const char* name;
    const char* artist;
    const char* album; // null: none
};

// The songs every search runs over; the PLI ID of each is its song ID.
const SongRow kSongs[] = {
    {1, "Danny Boy", "O'Brien", "Irish Songs"},
    {2, "Für Elise", "Beyoncé", "Crème"},
    {3, "100% Pure Love", "Crystal Waters", "Storyteller"},
    {4, "a_b", "Underscore", "Chars"},
    {5, "Lonely", "Nobody", nullptr},
    {6, "ab", "Plain", "Chars"},
    {7, "Danny's Song", "Loggins", "Sittin' In"},
    {8, "100 Pure", "Crystal", "Storyteller"},
};

class SearchSort : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        CTaskMgr::PreAllocate();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        i_listP = NewList(kSourceDB_PLAYLIST, kList);
        i_sql->begin();
        for (const SongRow& song : kSongs) {
            i_sql->AddSong(song.id);
            i_sql->SetValue(song.id, kName, U8(song.name), false);
            i_sql->SetValue(song.id, kArts, U8(song.artist), false);
            if (song.album) i_sql->SetValue(song.id, kAlbm, U8(song.album), false);
            i_sql->PlaylistAddItem(kList, song.id, song.id, long(song.id));
        }
        i_sql->commit();
    }
    void TearDown() override {
        PumpFor(0.01);
        CTaskMgr::PostDispose();
        LibraryStoreHome::TearDown();
    }
    // A search's progress record, as the search task has one.
    static CPW_TaskRec* NewTask() { return CTaskMgr::Get()->AddTask(SuperString("Searching").ref(), nullptr); }

    // The items a search of the list finds, in order; posted results
    // delivered. indexed: whether the handle may use the trigram index.
    // cached: whether the file's search cache may answer.
    std::vector<uint64_t> Find(const std::vector<std::string>& words, bool indexed = true,
                               CM_SortSpec spec = NameSpec(), bool cached = true) {
        FilterData job = Job(words, spec);
        CPW_TaskRec* task = NewTask();
        job.i_taskRecP = task;
        std::vector<uint64_t> items;
        i_sql->UseSearchIndex(indexed);
        i_sql->UseSearchCache(cached);
        EXPECT_EQ(i_sql->Search(job, items, nullptr), 0);
        i_sql->UseSearchIndex(true);
        i_sql->UseSearchCache(true);
        // The job would delete it again.
        job.i_taskRecP = nullptr;
        task->Delete();
        // The search ran on this thread: what it posted is there to deliver,
        // with no wait (the cache's test makes a thousand searches).
        IdleDuration(0, kWait_PostedAndTimers);
        return items;
    }
    // A job whose tokens are the words as they stand.
    FilterData Job(const std::vector<std::string>& words, const CM_SortSpec& spec = NameSpec()) {
        FilterData job(i_listP, spec, i_columns, SuperString("x"), false);
        job.i_tokens.clear();
        for (const std::string& word : words) {
            FilterToken token;
            token.i_utf8 = word;
            job.i_tokens.push_back(token);
        }
        return job;
    }
    static CM_SortSpec NameSpec() {
        CM_SortSpec spec;
        spec.SetKeys({kName}, true);
        return spec;
    }
    long TempViews() {
        csql::Result views = i_sql->Exec("SELECT count(*) FROM sqlite_temp_master WHERE type = 'view'");
        return views.GetRow().GetInt(0);
    }

    SVDatabase* i_sql = nullptr;
    CPlayList* i_listP = nullptr;
    std::vector<UInt32> i_columns{kName, kArts, kAlbm};
};

using Ids = std::vector<uint64_t>;

TEST_F(SearchSort, WordsFindOnlyWhatTheyHoldWithAndWithoutTheIndex) {
    struct Case {
        std::vector<std::string> words;
        Ids found; // in name order
    };
    const Case cases[] = {
        // An empty text: every song with a value in the columns.
        {{}, {8, 3, 4, 6, 1, 7, 2, 5}},
        // Two words, each in any column.
        {{"danny", "irish"}, {1}},
        {{"crystal", "love"}, {3}},
        {{"O'Brien"}, {1}},
        {{"o'brien"}, {1}},
        {{"%"}, {3}},
        {{"_"}, {4}},
        {{"a_b"}, {4}},
        {{"100%"}, {3}},
        {{"'"}, {1, 7}},
        {{"x' OR 1=1 --"}, {}},
        {{"\" OR \"\"=\""}, {}},
        {{"x'", "OR", "1=1", "--"}, {}},
        {{"crème"}, {2}},
        {{"für"}, {2}},
        {{"Beyonc"}, {2}},
        {{"nobody", "chars"}, {}},
        {{"DANNY"}, {1, 7}},
        {{"an"}, {1, 7}},
        // The longest word need not come first; shorter ones, also under
        // three characters, are tested on what it finds.
        {{"a", "danny"}, {1, 7}},
        {{"son", "danny"}, {1, 7}},
        {{"dan", "oy", "irish"}, {1}},
        {{"%", "storyteller"}, {3}},
        {{"danny", "zzz"}, {}},
    };
    for (const Case& c : cases) {
        const std::string label = c.words.empty() ? std::string("(empty)") : c.words.front();
        EXPECT_EQ(Find(c.words, true), c.found) << label << " indexed";
        EXPECT_EQ(Find(c.words, false), c.found) << label << " scanned";
    }
    // Every word counts only in the searched columns, the one looked up in
    // the index and those tested on the songs it finds alike.
    i_columns = {kName};
    for (bool indexed : {true, false}) {
        EXPECT_EQ(Find({"irish", "danny"}, indexed), Ids{}) << indexed;
        EXPECT_EQ(Find({"danny", "song"}, indexed), (Ids{7})) << indexed;
        EXPECT_EQ(Find({"boy", "danny"}, indexed), (Ids{1})) << indexed;
    }
    // The injection harmed nothing.
    EXPECT_EQ(i_sql->size(), long(std::size(kSongs)));
    EXPECT_EQ(i_sql->PlaylistSize(kList), long(std::size(kSongs)));
    EXPECT_EQ(TempViews(), 0);
}

TEST_F(SearchSort, TheIndexFindsWhatScanningFindsAmongManySongs) {
    // Texts of a few syllables, some capitalised, some with letters beyond
    // ASCII, which the index folds and the LIKE does not; words of one to
    // five characters, alone or by two or three, taken from the texts.
    static const char* const kSyllables[] = {"ka", "lo", "Mi", "ré", "to", "NE", "sü", "SÜ"};
    std::mt19937 rng(7);
    auto text = [&](int parts) {
        std::string out;
        for (int i = 0; i < parts; ++i) {
            out += std::string(i ? " " : "") + kSyllables[rng() % 8];
            out += kSyllables[rng() % 8];
        }
        return out;
    };
    i_sql->begin();
    for (unsigned long id = 100; id < 400; ++id) {
        i_sql->AddSong(id);
        i_sql->SetValue(id, kName, U8(text(1 + int(rng() % 3)).c_str()), false);
        i_sql->SetValue(id, kArts, U8(text(2).c_str()), false);
        if (id % 3) i_sql->SetValue(id, kAlbm, U8(text(1).c_str()), false);
        i_sql->PlaylistAddItem(kList, id, id, long(id));
    }
    i_sql->commit();
    i_columns = {kName, kAlbm};
    size_t found = 0;
    for (int query = 0; query < 60; ++query) {
        std::vector<std::string> words;
        for (unsigned n = 0, count = 1 + rng() % 3; n < count; ++n) {
            const QString word = QString::fromUtf8(text(1).c_str());
            const qsizetype from = qsizetype(rng() % 3), length = 1 + qsizetype(rng() % 5);
            words.push_back(word.mid(from, length).toLower().toStdString());
        }
        const Ids indexed = Find(words, true);
        EXPECT_EQ(indexed, Find(words, false)) << words.front() << " of " << words.size();
        found += indexed.size();
    }
    // The queries found something to compare.
    EXPECT_GT(found, 100u);
}

TEST_F(SearchSort, TheCacheAnswersWhatTheStatementAnswersAsTheStoreChanges) {
    i_sql->SetValue(6, kAlbm, U8("Ab Crème"), false);
    i_sql->SetValue(8, kKey("Bio "), U8("Danny's friend, 100% \\ back"), false);
    const std::shared_ptr<SVSearchCache> cache = SVSearchCache::For(*i_sql);
    ASSERT_NE(cache, nullptr);
    const std::vector<std::vector<std::string>> queries = {
        {},
        {"danny"},
        {"DANNY", "boy"},
        {"crème"},
        {"CRÈME"}, // LIKE folds A-Z only
        {"Für"},
        {"é"},
        {"'s"},
        {"%"},
        {"_"},
        {"\\"},
        {"100%", "pure"},
        {"a"},
        {"an", "so"},
        {"so", "danny"},
        {"storyteller", "crystal", "love"},
        {"chars", "ab"},
        {"x' OR 1=1 --"},
        {"zzz"},
        {std::string("da\0nny", 6)},
        // A word of two characters and two NULs is a word of two.
        {std::string("ab\0\0", 4)},
    };
    CM_SortSpec byArtist, byItem;
    byArtist.SetKeys({kArts, kName}, false);
    byItem.SetKeys({kKey("piIx")}, true);
    const std::vector<std::vector<UInt32>> columnSets = {
        {kName, kArts, kAlbm}, {kName}, {kAlbm, kArts, kKey("Bio ")}};
    // Every query in every order and set of columns: the cache and the
    // statement alike, and the cache answered each.
    auto expectTheSame = [&](const char* step) {
        i_columns = {kName};
        // The first search after a change leaves it to the statement.
        Find({"danny"});
        const long answered = cache->Answered();
        long asked = 0;
        for (const std::vector<UInt32>& columns : columnSets)
            for (const CM_SortSpec& spec : {NameSpec(), byArtist, byItem})
                for (const auto& words : queries) {
                    i_columns = columns;
                    const Ids cached = Find(words, true, spec, true);
                    EXPECT_EQ(cached, Find(words, true, spec, false))
                        << step << ": " << (words.empty() ? "(empty)" : words.front()) << " of " << words.size()
                        << ", " << columns.size() << " columns, " << OSTypeToString(spec.GetKeys().front()).std_str();
                    ++asked;
                }
        EXPECT_EQ(cache->Answered() - answered, asked) << step;
    };
    expectTheSame("as made");
    i_columns = {kName, kArts, kAlbm};
    EXPECT_EQ(Find({"danny"}), (Ids{1, 7}));

    i_sql->AddSong(9);
    i_sql->SetValue(9, kName, U8("Über Danny"), false);
    i_sql->SetValue(9, kArts, U8("Boy's Band"), false);
    i_sql->PlaylistAddItem(kList, 9, 9, 9);
    expectTheSame("a song added");
    i_columns = {kName, kArts, kAlbm};
    EXPECT_EQ(Find({"danny"}), (Ids{1, 7, 9}));

    i_sql->SetValue(2, kName, U8("Danny Élise"), false);
    expectTheSame("renamed");
    i_columns = {kName, kArts, kAlbm};
    EXPECT_EQ(Find({"danny"}), (Ids{1, 2, 7, 9}));

    i_sql->Delete(1, kSVDatabase_WholeRow);
    i_sql->Delete(7, kArts);
    expectTheSame("deleted");

    // One song twice in the list, one item gone, one song in another list
    // only.
    i_sql->PlaylistAddItem(kList, 30, 2, 30);
    i_sql->PlaylistRemoveItem(kList, 9);
    i_sql->PlaylistAddItem(kList + 1, 31, 9, 1);
    expectTheSame("the list changed");
    i_columns = {kName, kArts, kAlbm};
    EXPECT_EQ(Find({"danny"}), (Ids{2, 30, 7}));

    // A change made through another thread's connection counts as well.
    OnWorker([] { SVDatabase::Get()->SetValue(5, kName, U8("Lonely Danny"), false); });
    expectTheSame("changed on a worker");
    i_columns = {kName, kArts, kAlbm};
    EXPECT_EQ(Find({"danny"}), (Ids{2, 30, 7, 5}));

    // Inside a transaction the statement answers, the change in sight.
    i_sql->begin();
    i_sql->SetValue(3, kName, U8("Danny Pure"), false);
    const long answered = cache->Answered();
    // By title: "Danny Élise" (twice), "Danny Pure", "Danny's Song", "Lonely Danny".
    EXPECT_EQ(Find({"danny"}), (Ids{2, 30, 3, 7, 5}));
    EXPECT_EQ(Find({"danny"}), (Ids{2, 30, 3, 7, 5}));
    EXPECT_EQ(cache->Answered(), answered);
    i_sql->commit();
    expectTheSame("committed");
}

// Between every two searches a row changes: a song added, renamed, given or
// stripped of a value, deleted, an item added to or taken from the list or
// put in another. The cache follows each change (it reads the store in
// once) and answers what the statement answers, in every order.
TEST_F(SearchSort, TheCacheFollowsEachChangeAndAnswersAsTheStatement) {
    const std::shared_ptr<SVSearchCache> cache = SVSearchCache::For(*i_sql);
    ASSERT_NE(cache, nullptr);
    Find({"danny"});
    Find({"danny"});
    ASSERT_EQ(cache->Reads(), 1);
    const char* const kWords[] = {"danny", "boy", "love", "crème", "pure", "band", "lonely", "ab", "zu", "o'"};
    const std::vector<std::vector<std::string>> queries = {{"danny"}, {"love"}, {"crème", "pure"}, {"an"}, {},
                                                           {"ab"},    {"band", "danny"}, {"o'b"}};
    CM_SortSpec byArtist, byItem;
    byArtist.SetKeys({kArts, kName}, false);
    byItem.SetKeys({kKey("piIx")}, true);
    const CM_SortSpec specs[] = {NameSpec(), byArtist, byItem};
    std::mt19937 rng(7);
    auto text = [&] {
        std::string made = kWords[rng() % std::size(kWords)];
        for (unsigned n = rng() % 3; n > 0; --n) made += std::string(" ") + kWords[rng() % std::size(kWords)];
        return made;
    };
    std::vector<unsigned long> songs{1, 2, 3, 4, 5, 6, 7, 8};
    unsigned long nextSong = 20, nextItem = 100;
    std::vector<unsigned long> items{1, 2, 3, 4, 5, 6, 7, 8};
    const long answered = cache->Answered();
    long asked = 0;
    for (int step = 0; step < 240; ++step) {
        const unsigned long song = songs[rng() % songs.size()];
        std::string change;
        switch (rng() % 8) {
        case 0: {
            const unsigned long added = nextSong++;
            i_sql->AddSong(added);
            i_sql->SetValue(added, kName, U8(text().c_str()), false);
            i_sql->SetValue(added, kArts, U8(text().c_str()), false);
            i_sql->PlaylistAddItem(kList, nextItem, added, long(nextItem));
            items.push_back(nextItem++);
            songs.push_back(added);
            change = "song added";
            break;
        }
        case 1:
        case 2: i_sql->SetValue(song, rng() % 2 ? kName : kArts, U8(text().c_str()), false); change = "renamed"; break;
        case 3: i_sql->SetValue(song, kAlbm, U8(text().c_str()), false); change = "album"; break;
        case 4: i_sql->Delete(song, rng() % 2 ? kAlbm : kArts); change = "value deleted"; break;
        case 5:
            i_sql->Delete(song, kSVDatabase_WholeRow);
            songs.erase(std::find(songs.begin(), songs.end(), song));
            if (songs.empty()) songs.push_back(song);
            change = "song deleted";
            break;
        case 6:
            // A second item of a song, or one of the list gone.
            if (rng() % 2 || items.empty()) {
                i_sql->PlaylistAddItem(kList, nextItem, song, long(nextItem));
                items.push_back(nextItem++);
                change = "item added";
            } else {
                const size_t at = rng() % items.size();
                i_sql->PlaylistRemoveItem(kList, items[at]);
                items.erase(items.begin() + ptrdiff_t(at));
                change = "item removed";
            }
            break;
        default:
            i_sql->PlaylistAddItem(kList + 1, nextItem++, song, 1);
            change = "another list";
            break;
        }
        for (int search = 0; search < 2; ++search) {
            const auto& words = queries[rng() % queries.size()];
            const CM_SortSpec& spec = specs[rng() % std::size(specs)];
            const Ids cached = Find(words, true, spec, true);
            ASSERT_EQ(cached, Find(words, true, spec, false))
                << "step " << step << " (" << change << "): " << (words.empty() ? "(empty)" : words.front())
                << ", by " << OSTypeToString(spec.GetKeys().front()).std_str();
            ++asked;
        }
    }
    EXPECT_EQ(cache->Answered() - answered, asked);
    EXPECT_EQ(cache->Reads(), 1);
    // A change may change nothing (a value deleted twice).
    EXPECT_GT(cache->Follows(), 200);

    // A change rolled back, and a change of the schema: read in anew, as
    // the statement answers.
    i_sql->begin();
    i_sql->SetValue(songs.front(), kName, U8("Rolled Back Danny"), false);
    i_sql->rollback();
    EXPECT_EQ(Find({"danny"}, true, NameSpec(), true), Find({"danny"}, true, NameSpec(), false));
    i_sql->Exec("CREATE INDEX IDX_test_albm ON song(albm)");
    i_sql->SetValue(songs.front(), kName, U8("Danny After"), false);
    for (int twice = 0; twice < 2; ++twice) Find({"danny"});
    EXPECT_EQ(cache->Reads(), 2);
    const long before = cache->Answered();
    EXPECT_EQ(Find({"danny"}, true, NameSpec(), true), Find({"danny"}, true, NameSpec(), false));
    EXPECT_EQ(cache->Answered(), before + 1);
}

// Characters SQLite reads as another (U+FFFE and U+FFFF as U+FFFD) are left
// to the statement, in a word and in a stored text alike.
TEST_F(SearchSort, WhatTheStatementReadsAsAnotherCharacterIsLeftToIt) {
    const std::shared_ptr<SVSearchCache> cache = SVSearchCache::For(*i_sql);
    ASSERT_NE(cache, nullptr);
    Find({"danny"});
    Find({"danny"});
    const std::vector<std::vector<std::string>> oddWords = {{"\xEF\xBF\xBD"}, {"\xEF\xBF\xBF"}, {"danny", "\xEF\xBF\xBE"}};
    long answered = cache->Answered();
    for (const auto& words : oddWords) EXPECT_EQ(Find(words, true, NameSpec(), true), Find(words, true, NameSpec(), false));
    EXPECT_EQ(cache->Answered(), answered);

    i_sql->SetValue(6, kName, U8("Noise \xEF\xBF\xBF end"), false);
    for (int twice = 0; twice < 2; ++twice) Find({"danny"});
    answered = cache->Answered();
    for (const std::vector<std::string>& words : {std::vector<std::string>{"\xEF\xBF\xBD"}, {"noise"}, {"danny"}})
        EXPECT_EQ(Find(words, true, NameSpec(), true), Find(words, true, NameSpec(), false)) << words.front();
    EXPECT_EQ(cache->Answered(), answered);
}

TEST_F(SearchSort, AResultBecomesTheListsFilterWithItsSummaries) {
    FilterData job = Job({"danny"});
    CPW_TaskRec* task = NewTask();
    job.i_taskRecP = task;
    i_sql->SetValue(1, kKey("drtn"), 300, false);
    i_sql->SetValue(7, kKey("drtn"), 600, false);
    std::vector<uint64_t> items;
    std::vector<SummaryBlock> summaries;
    int status = -1;
    OnWorker([&] { status = SVDatabase::Get()->Search(job, items, &summaries); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(items, (Ids{1, 7}));
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].i_duration + summaries[1].i_duration, 900);
    ASSERT_TRUE(PumpUntil([&] { return i_sql->qt_get_SearchFilter(kList, true) != nullptr; }));
    EXPECT_EQ(i_sql->qt_get_SearchFilter(kList, true)->GetResultIDsText(), "1,7");

    // Nothing found has no totals (not those of the whole list).
    FilterData none = Job({"zzz"});
    none.i_taskRecP = NewTask();
    EXPECT_EQ(i_sql->Search(none, items, &summaries), 0);
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(summaries.empty());
}

TEST_F(SearchSort, AStoppedSearchPostsNothingAndDropsItsViews) {
    FilterData job = Job({"a", "n"});
    CPW_TaskRec* task = NewTask();
    task->SetStatus(kTask_Stopped);
    job.i_taskRecP = task;
    std::vector<uint64_t> items;
    std::vector<SummaryBlock> summaries;
    i_sql->Search(job, items, &summaries);
    // It stops after the first row it read.
    EXPECT_EQ(items.size(), 1u);
    EXPECT_TRUE(summaries.empty());
    EXPECT_EQ(TempViews(), 0);
    PumpFor(0.05);
    EXPECT_EQ(i_sql->qt_get_SearchFilter(kList, true), nullptr);
    // The next search makes its views afresh.
    EXPECT_EQ(Find({"lonely"}), (Ids{5}));
}

TEST_F(SearchSort, TheIndexFollowsChangedAndDeletedValues) {
    EXPECT_EQ(Find({"Boy"}), (Ids{1}));
    i_sql->SetValue(1, kName, U8("Danny Girl"), false);
    EXPECT_EQ(Find({"Boy"}), Ids{});
    EXPECT_EQ(Find({"Girl"}), (Ids{1}));
    i_sql->Delete(1, kSVDatabase_WholeRow);
    EXPECT_EQ(Find({"Girl"}), Ids{});
    i_sql->Delete(7, kArts);
    EXPECT_EQ(Find({"loggins"}), Ids{});
    EXPECT_EQ(Sqlite("SELECT count(*) FROM searchx"), Sqlite("SELECT count(*) FROM lookup"));
}

TEST_F(SearchSort, AFileWithoutTheIndexGetsItFilledOnOpening) {
    SVDatabase::DisposeMain();
    // Its triggers stay behind.
    Sqlite("DROP TABLE searchx;");
    i_sql = OpenStore();
    ASSERT_NE(i_sql, nullptr);
    EXPECT_TRUE(i_sql->HasSearchIndex());
    EXPECT_EQ(Sqlite("SELECT count(*) FROM searchx"), Sqlite("SELECT count(*) FROM lookup"));
    EXPECT_EQ(Find({"crystal"}), (Ids{8, 3}));
}

// Texts are ordered by the store's own text order (the one the lists sort
// by in memory); numbers and item places as they are.
TEST(OrderQuery, KeysAreBackquotedWithTheItemOrderLast) {
    // Which keys hold texts is the traits' knowledge.
    CMetaManager::PreAllocate();
    struct Case {
        std::vector<UInt32> keys;
        bool ascending;
        bool allFromSong;
        const char* clause;
    };
    const Case cases[] = {
        {{kKey("name"), kKey("arts")},
         true,
         false,
         " ORDER BY s.`name` COLLATE SONVI_TEXT ASC, s.`arts` COLLATE SONVI_TEXT ASC, p.`piIx` ASC"},
        {{kKey("piIx")}, true, false, " ORDER BY p.`piIx` ASC"},
        {{kKey("piIx")}, false, false, " ORDER BY p.`piIx` DESC"},
        {{kKey("stIx")}, true, false, " ORDER BY p.`stIx` ASC, p.`piIx` ASC"},
        {{kKey("stIx")}, true, true, " ORDER BY s.`stIx` ASC, s.`piIx` ASC"},
        {{kKey("Bio ")}, false, false, " ORDER BY s.`Bio ` COLLATE SONVI_TEXT DESC, p.`piIx` DESC"},
        {{kKey("bpm ")}, true, false, " ORDER BY s.`bpm ` ASC, p.`piIx` ASC"},
        {{kKey("a`b ")}, true, false, " ORDER BY s.`a``b ` ASC, p.`piIx` ASC"},
    };
    for (const Case& c : cases) {
        CM_SortSpec spec;
        spec.SetKeys(c.keys, c.ascending);
        spec.SetKeyIndex(1);
        EXPECT_EQ(GetOrderQueryStr(spec, c.allFromSong).std_str(), c.clause);
    }
    EXPECT_THROW(GetOrderQueryStr(CM_SortSpec(), false), std::out_of_range);
}

TEST_F(SearchSort, SortingByKeysWithSpacesWorks) {
    i_sql->SetValue(3, kKey("bpm "), 120, false);
    i_sql->SetValue(5, kKey("bpm "), 90, false);
    for (UInt32 key : {kKey("bpm "), kKey("Bio ")}) {
        CM_SortSpec spec;
        spec.Init(key, true);
        std::vector<uint64_t> order;
        EXPECT_EQ(i_sql->Sort(kList, spec, order), 0);
        EXPECT_EQ(order.size(), std::size(kSongs)) << OSTypeToString(key).std_str();
    }
    CM_SortSpec bpm;
    bpm.SetKeys({kKey("bpm ")}, false);
    std::vector<uint64_t> order;
    i_sql->Sort(kList, bpm, order);
    EXPECT_EQ(order.front(), 3u);
    EXPECT_EQ(order[1], 5u);
}

// A thousand songs by artist, descending: the artists in their text order
// (written out: numbers by value, case and accents below letters), the
// titles' numbers by value, the item IDs last.
TEST_F(SearchSort, SortingAThousandSongsFollowsTheTextOrder) {
    std::mt19937 random(7);
    // In ascending order; equal ranks compare equal.
    const struct {
        const char* artist;
        int rank;
    } artists[] = {{"2Pac", 1}, {"10cc", 2}, {"ABBA", 3}, {"abba", 3}, {"Beyoncé", 4}, {"Cher", 5},
                   {"Ömer", 6}, {"Zappa", 7},  {"ZZ Top", 8}};
    struct Item {
        uint64_t pli;
        int rank;
        long title;
    };
    std::vector<Item> items;
    i_sql->begin();
    for (unsigned long id = 100; id < 1100; ++id) {
        const auto& artist = artists[random() % std::size(artists)];
        const long title = long(random() % 50);
        i_sql->AddSong(id);
        i_sql->SetValue(id, kArts, U8(artist.artist), true);
        i_sql->SetValue(id, kName, U8(("Song " + std::to_string(title)).c_str()), true);
        i_sql->PlaylistAddItem(20, id + 5000, id, long(id));
        items.push_back({id + 5000, artist.rank, title});
    }
    i_sql->commit();
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.title != b.title) return a.title > b.title;
        return a.pli > b.pli;
    });
    std::vector<uint64_t> expected;
    for (const Item& item : items) expected.push_back(item.pli);
    CM_SortSpec spec;
    spec.Init(kArts, false);
    std::vector<uint64_t> order;
    EXPECT_EQ(i_sql->Sort(20, spec, order), 0);
    EXPECT_EQ(order, expected);
}

TEST_F(SearchSort, SummaryBlocksOfAllOrSomeItems) {
    i_sql->SetValue(1, kKey("Tsrt"), 300, false);
    i_sql->SetValue(1, kKey("Tend"), 1200, false);
    i_sql->SetValue(1, kKey("drtn"), 9000, false);
    i_sql->SetValue(1, kKey("SIZE"), 4000, false);
    i_sql->SetValue(2, kKey("drtn"), 750, false);
    std::vector<SummaryBlock> all;
    i_sql->GetSummaryBlock(i_listP, all, "");
    EXPECT_EQ(all.size(), std::size(kSongs));
    std::vector<SummaryBlock> some;
    i_sql->GetSummaryBlock(i_listP, some, "1,2");
    ASSERT_EQ(some.size(), 2u);
    const SummaryBlock& first = some[0].i_duration == 9000 ? some[0] : some[1];
    EXPECT_EQ(first.i_start, 300);
    EXPECT_EQ(first.i_end, 1200);
    EXPECT_EQ(first.i_size, 4000);
    // Only IDs may stand in the list.
    std::vector<SummaryBlock> none;
    i_sql->GetSummaryBlock(i_listP, none, "1) OR (1=1");
    EXPECT_TRUE(none.empty());
}

TEST_F(SearchSort, AListsTotalsInOneStatementAreTheSumsOfItsBlocks) {
    // Values a block reads as 32 bits: NULLs, indexes past the length
    // (the length wraps), numbers past 2^31 and 2^32, negative and text
    // sizes; one song twice in the list, one item without a song row.
    Sqlite("UPDATE song SET Tsrt = 300, Tend = 1200, drtn = 9000, SIZE = 4000 WHERE soID = 1;"
           "UPDATE song SET Tend = NULL, drtn = 750, SIZE = 0 WHERE soID = 2;"
           "UPDATE song SET Tsrt = 4000, Tend = 3, drtn = 10, SIZE = -5 WHERE soID = 3;"
           "UPDATE song SET Tsrt = -8, drtn = 2147483653, SIZE = 4294967297 WHERE soID = 4;"
           "UPDATE song SET Tend = 17179869188, drtn = 1, SIZE = 3000000000 WHERE soID = 5;"
           "UPDATE song SET Tsrt = NULL, Tend = NULL, drtn = NULL, SIZE = NULL WHERE soID = 6;"
           "UPDATE song SET drtn = 60, SIZE = 'many' WHERE soID = 7;"
           "UPDATE song SET Tend = 4294967295, drtn = 5, SIZE = 2147483647 WHERE soID = 8;"
           "INSERT INTO playlist VALUES(12, 20, 1, 9), (12, 21, 99, 10);");
    std::vector<SummaryBlock> blocks;
    i_sql->GetSummaryBlock(i_listP, blocks, "");
    CPlaylistSummary summed(*i_listP);
    summed.PLS_Start();
    summed.PLS_SummarizeBlock(blocks, true);

    SummaryTotals totals;
    ASSERT_TRUE(i_sql->GetSummaryTotals(kList, totals));
    EXPECT_EQ(totals.count, 9u);
    EXPECT_EQ(totals.count, blocks.size());
    EXPECT_EQ(totals.duration, summed.GetDuration());
    EXPECT_EQ(totals.size, summed.GetSize());
    EXPECT_EQ(totals.size, 4000u + 4000u + 1u + 2147483647u);

    // A list without rows.
    ASSERT_TRUE(i_sql->GetSummaryTotals(kList + 1, totals));
    EXPECT_EQ(totals.count, 0u);
    EXPECT_EQ(totals.duration, 0u);
    EXPECT_EQ(totals.size, 0u);
}

TEST_F(SearchSort, PurgingWithoutTemporarySongsOnlyOpensAndClosesATransaction) {
    ScStatementTrace trace(i_sql);
    i_sql->UpdateSongTables(0, SVDatabase::kUpdate_PurgeTempStores);
    const std::vector<std::string> sent = trace.Statements();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "SELECT DISTINCT sTid FROM song WHERE sTid IS NOT NULL");
    EXPECT_EQ(sent[1], "BEGIN IMMEDIATE");
    EXPECT_EQ(sent[2], "COMMIT");
    EXPECT_EQ(i_sql->size(), long(std::size(kSongs)));
}

} // namespace
