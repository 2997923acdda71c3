// A whole list sorted ascending and descending, by the store (whose
// statements order texts with the lists' own text order) and in memory
// (without a store): titles with accents, numbers and case differences come
// out in the same written-out orders either way.

#include <gtest/gtest.h>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"
#include "library/SDB_Selection.h"
#include "songs/CSongMeta.h"
#include "storage/SVTextOrder.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kList = 20;
const UInt32 kName = kKey("name"), kArts = kKey("arts");

struct Song {
    unsigned long id;
    const char* name;
    const char* artist;
};

// Titles equal but for case or accents differ by artist.
const Song kSongs[] = {
    {1, "Song 10", "Muse"},    {2, "song 9", "Adele"}, {3, "Song 9", "Cher"},   {4, "Été", "Zappa"},
    {5, "ete", "Blondie"},     {6, "Zoë", "ABBA"},     {7, "Ça ira", "Piaf"},  {8, "100 Bottles", "Band"},
    {9, "2 Become 1", "Spice"}, {10, "Åsa", "Nils"},
};

struct Order {
    UInt32 key;
    bool ascending;
    const char* names;
};

const Order kOrders[] = {
    {kName, true, "2 Become 1,100 Bottles,Åsa,Ça ira,ete,Été,song 9,Song 9,Song 10,Zoë"},
    {kName, false, "Zoë,Song 10,Song 9,song 9,Été,ete,Ça ira,Åsa,100 Bottles,2 Become 1"},
    {kArts, true, "Zoë,song 9,100 Bottles,ete,Song 9,Song 10,Åsa,Ça ira,2 Become 1,Été"},
    {kArts, false, "Été,2 Become 1,Ça ira,Åsa,Song 10,Song 9,ete,100 Bottles,song 9,Zoë"},
};

class ListOrder : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        i_diacriticsB = CFGetDiacriticInsensitive();
        CFSetDiacriticInsensitive(true);
    }
    void TearDown() override {
        CFSetDiacriticInsensitive(i_diacriticsB);
        LibraryStoreHome::TearDown();
    }

    // The list's titles in the order of a sort of the whole list, made on
    // this thread.
    std::string Sorted(CPlayList* list, const Order& order) {
        SDB_Selection sel(list);
        list->GetAsSelection(&sel);
        sel.i_sort_in_placeB = true;
        CM_SortSpec spec;
        spec.Init(order.key, order.ascending);
        EXPECT_EQ(sel.Sort(spec, false, true), 0);
        std::string names;
        for (uint64_t id : sel.GetItemVec()) {
            CSong* song = sel.GetSongByPLI(id, true);
            names += std::string(names.empty() ? "" : ",") +
                     (song ? song->GetMeta()->GetAsString(kName).utf8_cstr() : "?");
        }
        return names;
    }

    bool i_diacriticsB = true;
};

TEST_F(ListOrder, InMemory) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, kList);
    for (const Song& s : kSongs) {
        auto* song = new CSong(i_dbP.get(), s.id, kBoolValue_False);
        i_dbP->AddSong(song, s.id);
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(kName, U8(s.name));
        song->GetMeta()->SetValue(kArts, U8(s.artist));
        AddItem(list, s.id);
    }
    ASSERT_EQ(SVDatabase::Get(), nullptr);
    for (const Order& order : kOrders) {
        SCOPED_TRACE(OSTypeToString(order.key).std_str() + (order.ascending ? " ascending" : " descending"));
        EXPECT_EQ(Sorted(list, order), order.names);
    }
}

TEST_F(ListOrder, ByTheStore) {
    SVDatabase* sql = OpenStore();
    ASSERT_NE(sql, nullptr);
    sql->begin();
    for (const Song& s : kSongs) {
        sql->AddSong(s.id);
        sql->SetValue(s.id, kName, U8(s.name), false);
        sql->SetValue(s.id, kArts, U8(s.artist), false);
    }
    sql->commit();
    CPlayList* list = NewList(kSourceDB_PLAYLIST, kList);
    for (const Song& s : kSongs) {
        i_dbP->AddSong(SVDatabase::GetNew_CSong(s.id), s.id);
        AddItem(list, s.id);
    }
    for (const Order& order : kOrders) {
        SCOPED_TRACE(OSTypeToString(order.key).std_str() + (order.ascending ? " ascending" : " descending"));
        std::vector<std::string> statements;
        {
            ScStatementTrace trace(sql);
            EXPECT_EQ(Sorted(list, order), order.names);
            statements = trace.Statements();
        }
        // The store ordered the list.
        bool byStore = false;
        for (const std::string& statement : statements)
            if (statement.find(std::string("COLLATE ") + SVTextOrder::kName) != std::string::npos) byStore = true;
        EXPECT_TRUE(byStore);
    }
    // What the texts of the songs' rows are, as the store keeps them.
    EXPECT_EQ(Sqlite("SELECT name FROM song WHERE soID = 4"), "Été");
}

} // namespace
