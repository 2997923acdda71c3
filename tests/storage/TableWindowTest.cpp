// The song table's window over a store of 1,000 songs: the scroll bar's
// range, the rows the model holds for a scroll position, a search's results
// in their order either way, the filter when a search found nothing, one row
// without a window, a doubled item, a window taller than one compound
// SELECT, and the selection put back.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlQueryModel>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "library/FilterData.h"
#include "library/SDB_Selection.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kLibrary = 1;
constexpr unsigned long kFive = 12;
constexpr unsigned long kVenue = 13;
constexpr int kSongs = 1000;
const UInt32 kName = kKey("name");

using Ids = std::vector<uint64_t>;

// The browser window as the store sees it: a table that fits the rows the
// test says, and what the store set on it.
class TableUi : public RecordingUi {
public:
    bool HasTrackTable() override { return i_windowB; }
    int GetNumRowsThatFit() override { return i_fit; }
    bool GetTableSortAscending() override { return i_ascendingB; }
    void SetTableScrollRange(int pageStep, int maximum) override {
        i_pageStep = pageStep;
        i_maximum = maximum;
    }
    void SetTableScrollValue(int first) override { i_value = first; }
    void ShowTableRow(int row) override { i_shownRows.push_back(row); }
    void InvalTableHeader() override { ++i_headerRedraws; }
    void SelectTableItems(const std::vector<uint64_t>& ids, bool check) override {
        i_selected.push_back(ids);
        i_checks.push_back(check);
    }
    // The list's sort as the track view shows it.
    bool GetSortProperty(BW_ControlType, UInt32* key, bool* ascending) override {
        if (key) *key = kName;
        if (ascending) *ascending = i_listAscendingB;
        return true;
    }

    int i_fit = 20;
    bool i_ascendingB = true;
    bool i_listAscendingB = true;
    int i_pageStep = -100;
    int i_maximum = -100;
    int i_value = -100;
    std::vector<int> i_shownRows;
    int i_headerRedraws = 0;
    std::vector<Ids> i_selected;
    std::vector<bool> i_checks;
};

// Song s is named "Song NNNN" with NNNN = 1001 - s, so that name order is
// the reverse of song order; its item in the library is 10000 + s.
class TableWindow : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        i_libraryP = NewList(kSourceDB_LIBRARY, kLibrary);
        i_fiveP = NewList(kSourceDB_PLAYLIST, kFive);
        AddNamedSongs(i_sql, kLibrary, kSongs);
        for (int s = 1; s <= 5; ++s) i_sql->PlaylistAddItem(kFive, 20000 + s, s, s);
        for (CPlayList* list : {i_libraryP, i_fiveP}) list->GetSortSpec().Init(kName, true);
        i_dbP->UpdateSelectedSource(kLibrary);
    }

    // The PLI IDs of the model's rows, in order: read from the model, or
    // from the view's own list of them.
    Ids ModelRows(bool fromModel = true) {
        Ids rows;
        QSqlQueryModel* model = i_sql->GetModel();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.push_back(i_sql->ModelRowIndex_to_PLI_ID(row, fromModel));
        return rows;
    }
    Ids MappedRows() { return ModelRows(false); }
    std::string LastQuery() { return i_sql->GetModel()->query().lastQuery().toStdString(); }

    // Makes the ids the list's search result; text (when not empty) the
    // search's words in the name column.
    void SetSearch(CPlayList* list, const Ids& ids, const char* text) {
        std::vector<UInt32> columns{kName};
        FilterData filter(list, list->GetSortSpec(), columns, SuperString(text), false);
        std::string idsText;
        for (uint64_t id : ids) idsText += (idsText.empty() ? "" : ",") + std::to_string(id);
        i_sql->qt_set_SearchFilter(list->GetID(), filter, ids, idsText, true);
    }

    SVDatabase* i_sql = nullptr;
    CPlayList* i_libraryP = nullptr;
    CPlayList* i_fiveP = nullptr;
    TableUi i_ui;
};

// Items 11000 - from down to 11000 - to: rows from .. to of the library by
// name.
Ids LibraryRows(int from, int to) {
    Ids rows;
    for (int row = from; row <= to; ++row) rows.push_back(uint64_t(11000 - row));
    return rows;
}

TEST_F(TableWindow, ScrollPositionsLoadTheRowsThatFitAndOneMore) {
    struct Case {
        const char* what;
        unsigned long list;
        int scroll;
        bool listAscending;
        int pageStep, maximum, value;
        Ids rows;
        // The top is the sorter's first rows; further down the rows are
        // listed from the list's kept order.
        const char* asked;
    };
    const Case cases[] = {
        {"the top", kLibrary, 0, true, 19, 980, 0, LibraryRows(0, 20), " limit 0, 21"},
        {"the middle", kLibrary, 500, true, 19, 980, 500, LibraryRows(500, 520),
         " AND p.piIx IN (10500,10499,"},
        {"the last position", kLibrary, 980, true, 19, 980, 980, LibraryRows(980, 999),
         " AND p.piIx IN (10020,10019,"},
        {"past the end, lowered to the last position", kLibrary, 5000, true, 19, 980, 980,
         LibraryRows(980, 999), " AND p.piIx IN (10020,10019,"},
        {"by name descending",
         kLibrary,
         0,
         false,
         19,
         980,
         0,
         {10001, 10002, 10003, 10004, 10005, 10006, 10007, 10008, 10009, 10010, 10011,
          10012, 10013, 10014, 10015, 10016, 10017, 10018, 10019, 10020, 10021},
         " limit 0, 21"},
        {"a list of 5 at 50", kFive, 50, true, 19, 0, 0, {20005, 20004, 20003, 20002, 20001}, " limit 0, 21"},
    };
    ScTestUi installed(&i_ui);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_dbP->UpdateSelectedSource(c.list);
        i_ui = TableUi();
        i_ui.i_listAscendingB = c.listAscending;
        i_sql->SelectSongTable(c.list, c.scroll);
        EXPECT_EQ(i_ui.i_pageStep, c.pageStep);
        EXPECT_EQ(i_ui.i_maximum, c.maximum);
        EXPECT_EQ(i_ui.i_value, c.value);
        EXPECT_EQ(ModelRows(), c.rows);
        EXPECT_EQ(MappedRows(), c.rows);
        const std::string query = LastQuery();
        EXPECT_NE(query.find(c.asked), std::string::npos) << query;
        // Every row made visible, the header redrawn once.
        std::vector<int> shown;
        for (int row = 0; row < int(c.rows.size()); ++row) shown.push_back(row);
        EXPECT_EQ(i_ui.i_shownRows, shown);
        EXPECT_EQ(i_ui.i_headerRedraws, 1);
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(i_sql->PLI_ID_to_ModelRowIndex(c.rows[row]).row(), int(row));
    }
}

TEST_F(TableWindow, TheKeptOrderFollowsAChangeOfTheFile) {
    ScTestUi installed(&i_ui);
    i_sql->SelectSongTable(kLibrary, 500);
    EXPECT_EQ(ModelRows(), LibraryRows(500, 520));
    // Song 1 ("Song 1000", the last row) now sorts right after "Song 0500"
    // (song 501, row 499).
    ASSERT_TRUE(i_sql->SetValue(1, kName, SuperString("Song 0500a"), false));
    i_sql->SelectSongTableForScroll(kLibrary, 499);
    EXPECT_EQ(ModelRows(), (Ids{10501, 10001, 10500, 10499, 10498, 10497, 10496, 10495, 10494, 10493, 10492,
                                10491, 10490, 10489, 10488, 10487, 10486, 10485, 10484, 10483, 10482}));
    // Another sort is read in its own order.
    i_ui.i_listAscendingB = false;
    i_sql->SelectSongTableForScroll(kLibrary, 979);
    EXPECT_EQ(ModelRows(), (Ids{10980, 10981, 10982, 10983, 10984, 10985, 10986, 10987, 10988, 10989, 10990,
                                10991, 10992, 10993, 10994, 10995, 10996, 10997, 10998, 10999, 11000}));
}

TEST_F(TableWindow, RowCountIsTheSearchResultsElseTheFilteredRows) {
    EXPECT_EQ(i_sql->GetRowCount(kLibrary), 1000);
    EXPECT_EQ(i_sql->GetRowCount(kFive), 5);
    EXPECT_EQ(i_sql->GetRowCount(99), 0);
    SetSearch(i_libraryP, {10500, 10007, 10900}, "x");
    EXPECT_EQ(i_sql->GetRowCount(kLibrary), 3);
    // "Song" and "099" are in "Song 0099" and in "Song 0990" to "Song 0999".
    SetSearch(i_libraryP, {}, "Song 099");
    EXPECT_EQ(i_sql->GetRowCount(kLibrary), 11);
}

TEST_F(TableWindow, SearchResultsShowInTheirOrderEitherWay) {
    struct Case {
        const char* what;
        bool ascending;
        int scroll;
        int fit;
        Ids results;
        int maximum;
        Ids rows;
    };
    const Case cases[] = {
        {"3 results ascending", true, 0, 20, {10500, 10007, 10900}, 0, {10500, 10007, 10900}},
        {"3 results descending", false, 0, 20, {10500, 10007, 10900}, 0, {10900, 10007, 10500}},
        {"a window inside 6 ascending",
         true,
         2,
         2,
         {10001, 10002, 10003, 10004, 10005, 10006},
         4,
         {10003, 10004, 10005}},
        {"a window inside 6 descending",
         false,
         2,
         2,
         {10001, 10002, 10003, 10004, 10005, 10006},
         4,
         {10004, 10003, 10002}},
    };
    ScTestUi installed(&i_ui);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_ui = TableUi();
        i_ui.i_fit = c.fit;
        i_ui.i_ascendingB = c.ascending;
        SetSearch(i_libraryP, c.results, "x");
        i_sql->SelectSongTable(kLibrary, c.scroll);
        EXPECT_EQ(i_ui.i_maximum, c.maximum);
        EXPECT_EQ(ModelRows(), c.rows);
        EXPECT_EQ(MappedRows(), c.rows);
        // The window is spelled out: no LIMIT.
        EXPECT_EQ(LastQuery().find(" limit "), std::string::npos) << LastQuery();
    }
}

TEST_F(TableWindow, AnEmptyResultFallsBackToTheFilterAndTheSort) {
    ScTestUi installed(&i_ui);
    SetSearch(i_libraryP, {}, "Song 099");
    i_sql->SelectSongTable(kLibrary, 0);
    EXPECT_EQ(i_ui.i_maximum, 0);
    // "Song 0099" (song 902), then "Song 0990" (song 11) to "Song 0999"
    // (song 2).
    EXPECT_EQ(ModelRows(),
              (Ids{10902, 10011, 10010, 10009, 10008, 10007, 10006, 10005, 10004, 10003, 10002}));
    EXPECT_NE(LastQuery().find("ORDER BY s.`name` COLLATE SONVI_TEXT ASC"), std::string::npos) << LastQuery();
}

TEST_F(TableWindow, WithoutAWindowOneRowLoadsAndNothingIsMapped) {
    i_ui.i_windowB = false;
    ScTestUi installed(&i_ui);
    i_sql->SelectSongTable(kLibrary, 10);
    EXPECT_EQ(i_sql->GetModel()->rowCount(), 1);
    EXPECT_NE(LastQuery().find(" limit 10, 1"), std::string::npos) << LastQuery();
    EXPECT_FALSE(i_sql->PLI_ID_to_ModelRowIndex(ModelRows()[0]).isValid());
    EXPECT_EQ(i_sql->GetVisual_PLI_ID(true), uint64_t(SDB_kUninitializedID));
    EXPECT_EQ(i_ui.i_value, -100);
    EXPECT_TRUE(i_ui.i_shownRows.empty());
    EXPECT_EQ(i_ui.i_headerRedraws, 0);
}

TEST_F(TableWindow, ADoubledItemKeepsItsFirstRow) {
    // An older store without the unique index can hold an item twice.
    ASSERT_TRUE(i_sql->Exec("DROP INDEX IDX_playlist_plID_piIx").IsOk());
    ASSERT_TRUE(i_sql->Exec("INSERT INTO playlist (plID, piIx, soID, stIx) VALUES (12, 20002, 6, 6)").IsOk());
    i_dbP->UpdateSelectedSource(kFive);
    RecordingAlertPresenter alerts;
    ScTestUi installed(&i_ui);
    i_sql->SelectSongTable(kFive, 0);
    // Song 6 ("Song 0995") sorts first.
    EXPECT_EQ(ModelRows(), (Ids{20002, 20005, 20004, 20003, 20002, 20001}));
    EXPECT_EQ(MappedRows(), ModelRows());
    EXPECT_EQ(i_sql->PLI_ID_to_ModelRowIndex(20002).row(), 0);
    EXPECT_EQ(i_sql->PLI_ID_to_ModelRowIndex(20001).row(), 5);
    IdleDuration(0, kWait_PostedAndTimers);
    bool asserted = false;
    for (const auto& alert : alerts.alerts())
        asserted =
            asserted || alert.text.find("pli_id to index map already has element?") != std::string::npos;
    EXPECT_TRUE(asserted);
}

TEST_F(TableWindow, AWindowTallerThanOneCompoundSelectComesInChunks) {
    CPlayList* venue = NewList(kSourceDB_VENUE, kVenue);
    i_dbP->UpdateSelectedSource(kVenue);
    Ids results;
    for (uint64_t id = 30001; id <= 31000; ++id) results.push_back(id);
    SetSearch(venue, results, "x");
    i_ui.i_fit = 600;
    ScTestUi installed(&i_ui);
    i_sql->SelectSongTableForScroll(kVenue, 300);
    Ids expected;
    for (uint64_t id = 30301; id <= 30901; ++id) expected.push_back(id);
    EXPECT_EQ(ModelRows(), expected);
    i_ui.i_ascendingB = false;
    i_sql->SelectSongTableForScroll(kVenue, 0);
    EXPECT_EQ(ModelRows().size(), 601u);
    EXPECT_EQ(ModelRows().front(), 31000u);
    EXPECT_EQ(ModelRows().back(), 30400u);
}

TEST_F(TableWindow, TheSelectionIsPutBackOnlyWhenThereIsOne) {
    ScTestUi installed(&i_ui);
    i_sql->SelectSongTable(kLibrary, 0);
    EXPECT_TRUE(i_ui.i_selected.empty());
    SDB_Selection& selection = i_libraryP->GetSelection();
    selection.Insert(10999);
    selection.Insert(10990);
    i_sql->SelectSongTable(kLibrary, 0);
    ASSERT_EQ(i_ui.i_selected.size(), 1u);
    Ids selected = i_ui.i_selected[0];
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (Ids{10990, 10999}));
    EXPECT_EQ(i_ui.i_checks, std::vector<bool>{false});
    i_sql->RestoreSelection(true);
    EXPECT_EQ(i_ui.i_checks, (std::vector<bool>{false, true}));
    i_ui.i_windowB = false;
    i_sql->RestoreSelection(true);
    EXPECT_EQ(i_ui.i_selected.size(), 2u);
}

} // namespace
