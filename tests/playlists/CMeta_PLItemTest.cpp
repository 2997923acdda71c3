// A row's metadata: each key read and written where it lives, over the rows
// of the library, a singer's Tonight and Favorites lists, the rotation, the
// venue and a list of lists; renames through the row; the order of rows.

#include <gtest/gtest.h>

#include <utility>

#include "foundation/FourCharCodes.h"
#include "playlists/VenueTestHome.h"
#include "songs/CMeta_PLItem.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "support/FileEnvironment.h"

namespace {

// The macro is given a new WorkerTestEnv during static initialization; the variable itself is
// never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kKey_Tempo = FourCC("TMPO");
constexpr unsigned long kSong = 40;       // Ann has settings for it
constexpr unsigned long kOtherSong = 41;  // she has none
// Read prints dates as this absolute time with no decimals, which is where the expected
// "700000000" and "800000000" come from.
constexpr double kSungAt = 700000000;     // when Ann last sang the song
constexpr double kAnnLastSang = 800000000; // when Ann last sang anything

// Both songs sit in the library and in Ann's Tonight and Favorites lists. Only kSong carries a
// song tempo, Ann's own tempo and a sung date. i_kj gets one row for Ann singing kSong, and
// i_lists holds one row standing for i_plain.
class RowMeta : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        for (unsigned long id : {kSong, kOtherSong}) {
            auto* song = new TestSong;
            i_db->AddSong(song, id);
            if (id == kSong) song->SetTempo(1.1f);
            song->GetMeta()->SetValue(FourCC("Duet"), true);
            song->SetRating(60);
            song->GetMeta()->SetValue(FourCC("name"), id == kSong ? "Crazy" : "Walkin'");
            AddSongItem(i_library, id);
        }
        i_ann = i_db->NewSinger(SuperString("Ann"), true);
        for (short list : {kSingerPL_Tonight, kSingerPL_Favorites})
            for (unsigned long id : {kSong, kOtherSong}) AddSongItem(i_ann->GetPlayList(list), id);
        i_ann->SetTempo(kSong, 0.9f);
        ScCFReleaser<CFDateRef> sung(CFDateCreate(kSungAt));
        i_ann->SetDate(sung.Get(), kSong);
        ScCFReleaser<CFDateRef> last(CFDateCreate(kAnnLastSang));
        // The uninitialized song ID stores Ann's overall last date, separate from the per-song
        // date above; the Date key of i_kj's first row reads it back.
        i_ann->SetDate(last.Get(), SDB_kUninitializedID);
        i_kj->AddItem1(i_ann->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kSong, long(SDB_Index_NONE), false);
        i_lists = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Lists", kNewListID);
        i_db->AddPlayList(i_lists);
        i_plain = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Plain", kNewListID);
        i_db->AddPlayList(i_plain);
        // A playlist-kind row carrying the list's ID and no song, so FirstRow(i_lists) answers for
        // i_plain, as the 'plID' case shows.
        i_lists->AddItem1(i_plain->GetID(), SDB_kOrphanID, SDB_kPLItem_PLAYLIST, SDB_kUninitializedID,
                          long(SDB_Index_NONE), false);
    }
    void TearDown() override {
        // Both lists were made with new_CPlayLstP and added in SetUp, so they are released here
        // before the base class tears down the rest.
        delete_CPlayLstP(i_plain);
        delete_CPlayLstP(i_lists);
        VenueTestHome::TearDown();
    }

    // Walks the list in 'stIx' order and returns the first row whose song ID matches, or nullptr;
    // the callers' ASSERT_NE turns nullptr into a failure.
    CPlayListItem* Row(CPlayList* list, unsigned long songID) {
        for (CPlayListItem* item : list->GetSortedList(FourCC("stIx")))
            if (item->GetSongID(false) == songID) return item;
        return nullptr;
    }
    // PLI ID 1, the first row added to a list built from empty.
    CPlayListItem* FirstRow(CPlayList* list) { return list->GetPLItem(1); }
    CPlayList* Tonight() { return i_ann->GetPlayList(kSingerPL_Tonight); }
    CPlayList* Favorites() { return i_ann->GetPlayList(kSingerPL_Favorites); }
    // Copies the value with kRead_IfCalc and formats it: floats with two decimals, dates as
    // absolute time without decimals, and anything else by its cached string. "none" means no
    // value came back. The copy is released before returning.
    static std::string Read(CPlayListItem* row, UInt32 key) {
        CData* value = row->GetMeta()->CopyData(key, CMeta::kRead_IfCalc);
        if (!value) return "none";
        SuperString text;
        if (auto* f = dynamic_cast<CData_Float*>(value))
            text.ssprintf("%.2f", f->Get());
        else if (auto* d = dynamic_cast<CData_Date*>(value))
            text.ssprintf("%.0f", CFDateGetAbsoluteTime(d->Get()));
        else
            text = value->GetCachedStr();
        value->Release();
        return text.std_str();
    }

    CSinger* i_ann = nullptr;
    CPlayList* i_lists = nullptr;
    CPlayList* i_plain = nullptr;
};

TEST_F(RowMeta, EachKeyIsReadWhereItLives) {
    const struct {
        const char* what;
        std::function<CPlayListItem*()> row;
        UInt32 key;
        std::string value;
    } rows[] = {
        {"a library row: the song's tempo", [&] { return Row(i_library, kSong); }, kKey_Tempo, "1.10"},
        {"Tonight: the singer's tempo for the song", [&] { return Row(Tonight(), kSong); }, kKey_Tempo, "0.90"},
        {"Tonight: no setting of his, the default", [&] { return Row(Tonight(), kOtherSong); }, kKey_Tempo, "none"},
        {"Tonight: the song's duet when he has none", [&] { return Row(Tonight(), kSong); }, FourCC("Duet"), "true"},
        {"Tonight: never the song's rating", [&] { return Row(Tonight(), kSong); }, FourCC("rtng"), "none"},
        {"a library row: the song's rating", [&] { return Row(i_library, kSong); }, FourCC("rtng"), "60"},
        {"the rotation: his last date", [&] { return FirstRow(i_kj); }, FourCC("Date"), "800000000"},
        {"Favorites: when he last sang the song", [&] { return Row(Favorites(), kSong); }, FourCC("Date"),
         "700000000"},
        {"the rotation: the song he sings", [&] { return FirstRow(i_kj); }, FourCC("name"), "Crazy"},
        {"the venue: his name", [&] { return i_ann->GetPLItem(); }, FourCC("SNGR"), "Ann"},
        {"the venue: his list", [&] { return i_ann->GetPLItem(); }, FourCC("sPLI"),
         std::to_string(i_ann->GetPlayList()->GetID())},
        {"the row's own place", [&] { return Row(Tonight(), kOtherSong); }, FourCC("stIx"), "2"},
        {"a list of lists: the list the row stands for", [&] { return FirstRow(i_lists); }, FourCC("plID"),
         std::to_string(i_plain->GetID())},
        {"a list of lists: nothing outside the table", [&] { return FirstRow(i_lists); }, FourCC("arts"), "none"},
        {"a list of lists: no tempo", [&] { return FirstRow(i_lists); }, kKey_Tempo, "none"},
    };
    // The table shows where each key is looked up. A Tonight row reads Ann's tempo and falls back
    // to the song for Duet but never for rating, while a library row reads the song. A Favorites
    // row's Date is her date for that song, and the list-of-lists row knows only its target's ID.
    // kOtherSong's 'stIx' in Tonight is 2 because it was added second.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CPlayListItem* item = row.row();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Read(item, row.key), row.value);
    }
    // The accessor answers 1.0 where the meta read above gave "none", so GetTempo supplies a
    // default that the meta does not.
    EXPECT_FLOAT_EQ(Row(Tonight(), kOtherSong)->GetTempo(), 1.0f);
}

TEST_F(RowMeta, EachKeyIsWrittenWhereItLives) {
    CSong* song = i_db->GetSong_NoIdle(kSong);
    // A Tonight row: his setting for the song, not the song's.
    EXPECT_TRUE(Row(Tonight(), kSong)->GetMeta()->SetValue(kKey_Tempo, 1.2));
    EXPECT_FLOAT_EQ(i_ann->GetTempo(kSong), 1.2f);
    EXPECT_FLOAT_EQ(song->GetTempo(), 1.1f);
    // The settings are made for a song he had none for.
    EXPECT_TRUE(Row(Favorites(), kOtherSong)->GetMeta()->SetValue(FourCC("rtng"), 80L));
    EXPECT_EQ(i_ann->GetRating(kOtherSong), 80);
    EXPECT_EQ(i_db->GetSong_NoIdle(kOtherSong)->GetRating(), 60);
    // A library row: the song's own.
    EXPECT_TRUE(Row(i_library, kSong)->GetMeta()->SetValue(kKey_Tempo, 1.3));
    EXPECT_FLOAT_EQ(song->GetTempo(), 1.3f);
    EXPECT_FLOAT_EQ(i_ann->GetTempo(kSong), 1.2f);

    // A list of lists' row takes nothing.
    CMeta* lists = FirstRow(i_lists)->GetMeta();
    EXPECT_FALSE(lists->SetValue(FourCC("arts"), "x"));
    EXPECT_FALSE(lists->SetValue(FourCC("rtng"), 5L));
    EXPECT_FALSE(lists->SetValue(kKey_Tempo, 1.2));
    EXPECT_FALSE(lists->SetValue(FourCC("Duet"), kBoolValue_True));
    // Its own place keys are its own; the answer is not passed on.
    EXPECT_FALSE(lists->SetValue(FourCC("pStt"), kBoolValue_True));
    EXPECT_EQ(Read(FirstRow(i_lists), FourCC("pStt")), "true");
}

TEST_F(RowMeta, ARenameThroughTheRowTakesAUniqueName) {
    CSinger* bob = i_db->NewSinger(SuperString("Bob"), true);
    // The write reports false, yet Ann is renamed. Because Bob exists, she gets a different name
    // that starts with "Bob", and Bob keeps his own.
    EXPECT_FALSE(i_ann->GetPLItem()->GetMeta()->SetValue(FourCC("SRCE"), "Bob"));
    const std::string renamed = i_ann->GetMetaString(FourCC("SNGR")).std_str();
    EXPECT_NE(renamed, "Bob");
    // rfind with position 0 can only match at the start, so this checks for a prefix.
    EXPECT_EQ(renamed.rfind("Bob", 0), 0u);
    EXPECT_EQ(bob->GetMetaString(FourCC("SNGR")).std_str(), "Bob");

    // A list's row renames the list.
    EXPECT_FALSE(FirstRow(i_lists)->GetMeta()->SetValue(FourCC("SRCE"), "Renamed"));
    EXPECT_EQ(i_plain->GetName().std_str(), "Renamed");
}

// Compare answers -1, 0 or 1; sorted by 'stIx' ascending, kSong's row comes first because it was
// added first.
TEST_F(RowMeta, RowsCompareByTheirPlaceOrByTheChain) {
    CPlayListItem* first = Row(i_library, kSong);
    CPlayListItem* second = Row(i_library, kOtherSong);
    CM_SortSpec byPlace;
    byPlace.Init(FourCC("stIx"), true);
    EXPECT_EQ(first->GetMeta()->Compare(second->GetMeta(), byPlace), -1);
    EXPECT_EQ(second->GetMeta()->Compare(first->GetMeta(), byPlace), 1);
    CM_SortSpec none;
    EXPECT_EQ(second->GetMeta()->Compare(first->GetMeta(), none), 1); // by PLI ID

    // Equal in every key of the chain: equal, whatever their places.
    i_db->GetSong_NoIdle(kOtherSong)->GetMeta()->SetValue(FourCC("name"), "Crazy");
    CM_SortSpec byName;
    byName.Init(FourCC("name"), true);
    EXPECT_EQ(first->GetMeta()->Compare(second->GetMeta(), byName), 0);

    // The rows themselves answer as their metas do, the place keys without
    // asking them.
    CM_SortSpec byID;
    byID.Init(FourCC("piIx"), false);
    // For every spec, including the empty one and 'piIx' descending, and for every ordered pair,
    // including a row with itself, the row's Compare must give the same answer as its meta's.
    for (CM_SortSpec* spec : {&byPlace, &none, &byName, &byID})
        for (auto [a, b] : {std::pair{first, second}, std::pair{second, first}, std::pair{first, first}}) {
            const long byRow = a->Compare(b, spec);
            EXPECT_EQ(byRow, a->GetMeta()->Compare(b->GetMeta(), *spec)) << spec->GetMainKey();
        }
}

} // namespace
