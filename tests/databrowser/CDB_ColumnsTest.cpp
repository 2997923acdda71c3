// The track table's columns over the header of the store's model, and the
// saved column layout: copied, applied to a fresh browser, repaired, and the
// user's own changes told to the data source.

#include <QHeaderView>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CHeaderViewCallbacks.h"
#include "databrowser/DataBrowserTestHome.h"
#include "library/LibraryTestSupport.h"
#include "playlists/SavedLayout.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "support/FileEnvironment.h"

namespace {

// Exercises the track browser's column set (CDB_Columns) against the horizontal header of the
// window's table. Layouts built with NewLayoutDict are applied, copied back with
// CopyUserStateAsDict and read by ReadLayout, then compared field by field or applied again to a
// fresh browser. The Columns fixture rebuilds the window, query, recording source and browser in
// Fresh, so a test that calls it part-way starts over with a new browser. Section maps a column
// key to the header's logical index through the store. ListInTable adds a test library with a
// sources list and one selected playlist, and checks that the playlist's ConfigureDataBrowser and
// SaveBrowserInfo carry the user's widths and sort into a new table.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kName = Key4("name");
constexpr UInt32 kArts = Key4("arts");
constexpr UInt32 kAlbm = Key4("albm");
// The one-row query whose aliases give the store its columns, so Section finds a logical index for
// each key these tests use; ListInTable sets a wider one.
constexpr const char* kQuery =
    "SELECT 1 AS soID, 2 AS stIx, 'a' AS name, 'b' AS arts, 'c' AS albm, 0 AS Date, "
    "3 AS trak, 7 AS piIx";

using Layout = SavedLayout;

// Builds the dictionary form of a layout that the SetUserStateFromDict calls take.
CCFDictionary Dict(const Layout& layout) {
    return CCFDictionary(NewLayoutDict(layout));
}

class Columns : public DataBrowserTestHome {
protected:
    void SetUp() override {
        // The base SetUp runs first so the store exists before Fresh sets its query.
        DataBrowserTestHome::SetUp();
        Fresh();
    }
    // A new window and a new track browser over the store's columns.
    void Fresh() {
        // The previous window goes before its replacement is built, and with it any browser made
        // for it.
        i_windowP.reset();
        i_windowP = std::make_unique<QBrowserWindow>();
        // The query is set before MakeBrowser so the new browser sees kQuery's columns.
        SetQuery(kQuery);
        // A new recording source on each call, so its notes start empty.
        i_source = std::make_unique<RecordingSource>(CDB_kViewType_TABLE);
        i_browserP = MakeBrowser(i_source.get(), kBW_Tracks);
        ASSERT_NE(i_browserP, nullptr);
    }
    CDB_Columns& Cols() { return i_browserP->GetColumns(); }
    QHeaderView* Header() { return i_windowP->GetTableView()->horizontalHeader(); }
    int Section(UInt32 key) { return i_storeP->KeyToLogicalIndex(key); }
    // Keys the window reports for the track browser; tests compare this order directly.
    std::vector<UInt32> Shown() {
        std::vector<UInt32> keys;
        i_windowP->GetColumnKeys(kBW_Tracks, &keys);
        return keys;
    }
    Layout Copy() {
        // The copied dictionary is held by the releaser only until ReadLayout has read it into a
        // plain Layout.
        ScCFReleaser<CFMutableDictionaryRef> dict(Cols().CopyUserStateAsDict());
        return ReadLayout(dict.Get());
    }

    std::unique_ptr<RecordingSource> i_source;
    // Returned by MakeBrowser and never deleted by the fixture.
    CDataBrowser* i_browserP = nullptr;
};

TEST_F(Columns, ALayoutCopiesAsTheListsStoreItAndAppliesToAFreshBrowserAsItWas) {
    // Fields in order: column keys, widths, a direction per column, and the sort column; direction
    // 1 reads back below as Qt::AscendingOrder.
    const Layout saved{{kName, kArts}, {200, 120}, {1, 2}, kName};
    Cols().SetUserStateFromDict_SanityCheck(Dict(saved));
    const Layout copied = Copy();
    // The copy keeps the columns in the order applied, each still paired with its own width and
    // direction.
    EXPECT_EQ(copied.columns, (std::vector<SInt64>{1851878757, 1634890867}));
    EXPECT_EQ(copied.widths, (std::vector<SInt64>{200, 120}));
    EXPECT_EQ(copied.directions, (std::vector<SInt64>{1, 2}));
    EXPECT_EQ(copied.sortColumn, 1851878757);

    // Fresh drops the first browser, so what follows checks that the copy alone rebuilds the
    // layout.
    Fresh();
    Cols().SetUserStateFromDict_SanityCheck(Dict(copied));
    EXPECT_EQ(Shown(), (std::vector<UInt32>{kName, kArts}));
    // Order is checked by visual index because the logical order of sections follows the query,
    // not the layout.
    EXPECT_LT(Header()->visualIndex(Section(kName)), Header()->visualIndex(Section(kArts)));
    EXPECT_EQ(Header()->sectionSize(Section(kName)), 200);
    EXPECT_EQ(Header()->sectionSize(Section(kArts)), 120);
    EXPECT_EQ(Header()->sortIndicatorSection(), Section(kName));
    EXPECT_EQ(Header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // A second copy equals the first, so applying a copy and copying again is stable.
    const Layout again = Copy();
    EXPECT_EQ(again.columns, copied.columns);
    EXPECT_EQ(again.widths, copied.widths);
    EXPECT_EQ(again.directions, copied.directions);
    EXPECT_EQ(again.sortColumn, copied.sortColumn);
}

TEST_F(Columns, AWidthOfNothingAppliesAsAHundred) {
    Cols().SetUserStateFromDict_SanityCheck(Dict({{kName, kArts}, {0, 80}, {1, 1}, kName}));
    // The 0 given for name applies as 100, while arts keeps its 80.
    EXPECT_EQ(Cols().GetColWidth(kName), 100);
    EXPECT_EQ(Cols().GetColWidth(kArts), 80);
}

TEST_F(Columns, ASortColumnThatIsNoColumnFallsBackToTheFirstLegalOneOrTheFirstColumn) {
    struct Case {
        std::vector<SInt64> columns;
        SInt64 sortColumn;
        UInt32 expected;
        bool ascending;
    };
    // All but the last case give a sort column that is not among the columns: an unknown key,
    // CM_Key_NONE or 0. Date wins over name, arts and trak; soID wins over name and stIx; trak is
    // taken after name and arts; with 0, arts is taken as the first column; the last case keeps a
    // sort column that is present.
    const Case cases[] = {
        {{kName, kArts, Key4("trak"), Key4("Date")}, Key4("zzzz"), Key4("Date"), true},
        {{kName, Key4("stIx"), Key4("soID")}, Key4("zzzz"), Key4("soID"), true},
        {{kName, kArts, Key4("trak")}, CM_Key_NONE, Key4("trak"), true},
        {{kArts, kName}, 0, kArts, true},
        {{kArts, kName}, kName, kName, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OSTypeToString(c.expected).utf8_cstr());
        Fresh();
        // Every width is 90 and every direction 1, so only the sort column varies and every case
        // expects ascending.
        std::vector<SInt64> widths(c.columns.size(), 90);
        std::vector<SInt64> directions(c.columns.size(), 1);
        Cols().SetUserStateFromDict_SanityCheck(Dict({c.columns, widths, directions, c.sortColumn}));
        // The repaired sort column is also what the copy writes back.
        EXPECT_EQ(Copy().sortColumn, SInt64(c.expected));
        EXPECT_EQ(Cols().GetSortProperty(), c.expected);
        EXPECT_EQ(Cols().GetSortAscending(), c.ascending);
    }
}

TEST_F(Columns, ColumnsGoBeforeTheColumnNamedFirstOrLast) {
    struct Case {
        UInt32 before;
        std::vector<UInt32> order;
    };
    // CM_Key_ALL puts albm first, CM_Key_NONE appends it, an existing key puts it just before that
    // key, and an unknown key appends as CM_Key_NONE does.
    const Case cases[] = {
        {CM_Key_ALL, {kAlbm, kName, kArts}},
        {CM_Key_NONE, {kName, kArts, kAlbm}},
        {kArts, {kName, kAlbm, kArts}},
        {Key4("zzzz"), {kName, kArts, kAlbm}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OSTypeToString(c.before).utf8_cstr());
        Fresh();
        // name then arts are appended first, giving {name, arts} before each case's insert.
        Cols().InsertColumn(kName, CM_Key_NONE);
        Cols().InsertColumn(kArts, CM_Key_NONE);
        Cols().InsertColumn(kAlbm, c.before);
        EXPECT_EQ(Shown(), c.order);
        EXPECT_EQ(Cols().size(), 3u);
        // In every case, the first shown key reports index 0.
        EXPECT_EQ(Cols().GetColumnIndex(c.order[0]), 0);
    }
    // Removing one hides its section and leaves the others in their order.
    Cols().RemoveColumn(kArts);
    // This runs on the last case's browser, {name, arts, albm}, so removing arts leaves name then
    // albm.
    EXPECT_EQ(Shown(), (std::vector<UInt32>{kName, kAlbm}));
    // The section is only hidden; the header keeps every section the store has.
    EXPECT_TRUE(Header()->isSectionHidden(Section(kArts)));
    EXPECT_FALSE(Cols().ColumnExists(kArts));
}

TEST_F(Columns, RemovingAColumnWhoseSectionIsHiddenAlreadyOnlyForgetsIt) {
    // Collects the assertion that RemoveColumn_low raises.
    RecordingAlertPresenter alerts;
    Cols().InsertColumn(kName, CM_Key_NONE);
    Cols().InsertColumn(kArts, CM_Key_NONE);
    // The section is hidden directly on the header, so the column set still lists arts while its
    // section is already hidden.
    Header()->setSectionHidden(Section(kArts), true);
    const int nameAt = Header()->visualIndex(Section(kName));
    Cols().RemoveColumn_low(kArts);
    // The low-level removal reports the hidden section through column_showingB and still drops the
    // column.
    EXPECT_TRUE(Asserted(alerts, "column_showingB"));
    EXPECT_EQ(Cols().size(), 1u);
    // name keeps its visual position and stays visible.
    EXPECT_EQ(Header()->visualIndex(Section(kName)), nameAt);
    EXPECT_FALSE(Header()->isSectionHidden(Section(kName)));
}

TEST_F(Columns, ALayoutAndTheShownColumnsAreMerged) {
    Cols().InsertColumn(kName, CM_Key_NONE);
    // name is shown at width 140 before the layout arrives.
    Cols().SetColWidth(kName, 140);
    // The layout names only arts, with width 150, direction 2, and arts as the sort column.
    Cols().SetUserStateFromDict_SanityCheck(Dict({{kArts}, {150}, {2}, kArts}));
    EXPECT_EQ(Shown(), (std::vector<UInt32>{kName, kArts}));
    const Layout copied = Copy();
    // The merge keeps the shown name first and appends the layout's arts.
    EXPECT_EQ(copied.columns, (std::vector<SInt64>{kName, kArts}));
    // The shown column joined the layout with its key's default width.
    const SInt64 nameWidth = CData::GetTraits(kName)->GetDefaultWidth();
    // The 140 set above is not what the copy gives; a default width of 0 is written as 100.
    EXPECT_EQ(copied.widths, (std::vector<SInt64>{nameWidth ? nameWidth : 100, 150}));
    EXPECT_EQ(copied.directions, (std::vector<SInt64>{1, 2}));
    EXPECT_EQ(copied.sortColumn, SInt64(kArts));
    // Direction 2 on the sort column gives descending.
    EXPECT_FALSE(Cols().GetSortAscending());
}

TEST_F(Columns, TheUsersOwnChangesToTheHeaderAreToldOnceEachAndTheColumnsOwnNever) {
    Cols().InsertColumn(kName, CM_Key_NONE);
    Cols().InsertColumn(kArts, CM_Key_NONE);
    // A layout applied by code leaves the notes empty.
    Cols().SetUserStateFromDict(Dict({{kName, kArts}, {90, 90}, {1, 1}, kName}));
    EXPECT_TRUE(i_source->i_notes.empty());

    // Moving arts to the front is the user's change and gives one note.
    Header()->moveSection(Header()->visualIndex(Section(kArts)), 0);
    EXPECT_EQ(i_source->i_notes.size(), 1u);
    Header()->resizeSection(Section(kName), 170);
    EXPECT_EQ(i_source->i_notes.size(), 2u);
    Header()->setSortIndicator(Section(kArts), Qt::DescendingOrder);
    // The move, the resize and the sort change each give the same {0, 13} note.
    EXPECT_EQ(i_source->i_notes, (std::vector<RecordingSource::Note>{{0, 13}, {0, 13}, {0, 13}}));

    i_source->i_notes.clear();
    // Applying a layout, inserting and removing by code give no note.
    Cols().SetUserStateFromDict(Dict({{kName, kArts}, {60, 61}, {2, 1}, kName}));
    Cols().InsertColumn(kAlbm, CM_Key_ALL);
    Cols().RemoveColumn(kAlbm);
    EXPECT_TRUE(i_source->i_notes.empty());
    // The header callbacks are not left in their initializing state.
    EXPECT_FALSE(CHeaderViewCallbacks::isInitializing());
}

TEST_F(Columns, AKeyThatIsNoColumnIsAnError) {
    Cols().InsertColumn(kName, CM_Key_NONE);
    // Each call names arts, which was never inserted.
    const std::vector<std::function<void()>> calls = {
        [&] { Cols().IsColumnMutable(kArts); },
        [&] { Cols().ChangeColumnFlags(kArts, 1, 0); },
        [&] {
            DataBrowserListViewHeaderDesc desc;
            Cols().GetColHeaderDesc(kArts, &desc);
        },
    };
    for (const auto& call : calls) {
        // thrown stays 0 if a call returns normally, so a call that fails to throw fails the
        // check.
        int thrown = 0;
        try {
            call();
        } catch (int err) {
            thrown = err;
        }
        EXPECT_EQ(thrown, -20002);
    }
    // ChangeColumnFlags(kName, 1, 0) then (kName, 1, 1) turn IsColumnMutable false then true.
    Cols().ChangeColumnFlags(kName, 1, 0);
    EXPECT_FALSE(Cols().IsColumnMutable(kName));
    Cols().ChangeColumnFlags(kName, 1, 1);
    EXPECT_TRUE(Cols().IsColumnMutable(kName));
    DataBrowserListViewHeaderDesc desc;
    Cols().GetColHeaderDesc(kName, &desc);
    ASSERT_NE(desc.titleString, nullptr);
    // The header description's title is the key's traits title.
    EXPECT_EQ(SuperString(desc.titleString, false), CData::GetTraits(kName)->GetTitle());
}


// A list shown in the window's real track table: its type's columns in the
// header the first time, and the user's widths and sort taken back by the
// list and put into a new table as they were.
class ListInTable : public Columns {
protected:
    void SetUp() override {
        Columns::SetUp();
        // A wider query with the columns a new playlist shows by default.
        SetQuery("SELECT 1 AS soID, 2 AS stIx, 'a' AS name, 'b' AS arts, 'c' AS albm, 0 AS ntrd, 0 AS PICH, "
                 "0 AS vChn, '' AS gntr, 0 AS tsng, 3 AS trak, 'mp3' AS Frmt, 0 AS Date, 7 AS piIx");
        // Columns::SetUp built a browser over kQuery, so the table is rebuilt over this query.
        Fresh();
        i_db = std::make_unique<TestLibrary>();
        i_sources = new_CPlayLstP(i_db.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_db->AddPlayList(i_sources);
        i_list = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Friday", static_cast<unsigned long>(-1));
        i_db->AddPlayList(i_list);
        // The playlist is the selected source for each test.
        i_db->UpdateSelectedSource(i_list->GetID());
    }
    void TearDown() override {
        // The source is deselected before the lists are deleted, and the lists go before the
        // library that holds them.
        i_db->UpdateSelectedSource(0);
        delete_CPlayLstP(i_list);
        delete_CPlayLstP(i_sources);
        i_db.reset();
        Columns::TearDown();
    }
    // Hides Columns::Fresh without calling SetQuery, so the query set in SetUp stays;
    // Columns::SetUp still calls its own Fresh.
    void Fresh() {
        i_windowP.reset();
        i_windowP = std::make_unique<QBrowserWindow>();
        i_source = std::make_unique<RecordingSource>(CDB_kViewType_TABLE);
        i_browserP = MakeBrowser(i_source.get(), kBW_Tracks);
        ASSERT_NE(i_browserP, nullptr);
    }
    // The header's shown sections by key, in display order.
    std::vector<UInt32> HeaderKeys() {
        // Pairs of visual index and key, sorted so keys come in display order; for visual indexes
        // 3 and 1 the key at 1 comes first. Hidden sections are left out.
        std::vector<std::pair<int, UInt32>> shown;
        for (UInt32 key : Shown())
            if (!Header()->isSectionHidden(Section(key))) shown.emplace_back(Header()->visualIndex(Section(key)), key);
        std::sort(shown.begin(), shown.end());
        std::vector<UInt32> keys;
        for (const auto& [at, key] : shown) keys.push_back(key);
        return keys;
    }

    std::unique_ptr<TestLibrary> i_db;
    CPlayList* i_sources = nullptr;
    CPlayList* i_list = nullptr;
};

TEST_F(ListInTable, ANewPlaylistShowsItsTypesColumnsAndGetsTheUsersLayoutBack) {
    // The first ConfigureDataBrowser shows these eleven keys and sorts by stIx.
    i_list->ConfigureDataBrowser();
    const std::vector<UInt32> defaults{Key4("stIx"), Key4("name"), Key4("arts"), Key4("albm"),
                                       Key4("ntrd"), Key4("PICH"), Key4("vChn"), Key4("gntr"),
                                       Key4("tsng"), Key4("trak"), Key4("Frmt")};
    EXPECT_EQ(Shown(), defaults);
    EXPECT_EQ(HeaderKeys(), defaults);
    EXPECT_EQ(Header()->sortIndicatorSection(), Section(Key4("stIx")));
    // The playlist stores the same keys.
    EXPECT_EQ(i_list->GetColumns(), defaults);

    // The user widens the name and sorts by artist, descending.
    Header()->resizeSection(Section(kName), 230);
    Header()->setSortIndicator(Section(kArts), Qt::DescendingOrder);
    // Saving returns 0 and the playlist takes arts, descending, as its sort.
    ASSERT_EQ(i_list->SaveBrowserInfo(false), 0);
    EXPECT_EQ(i_list->GetSortBy(), kArts);
    EXPECT_FALSE(i_list->GetSortAscending());

    Fresh();
    // A fresh table shows no columns until the playlist configures it again.
    EXPECT_EQ(Shown(), std::vector<UInt32>{});
    i_list->ConfigureDataBrowser();
    EXPECT_EQ(HeaderKeys(), defaults);
    // The saved width of 230 comes back for name.
    EXPECT_EQ(Header()->sectionSize(Section(kName)), 230);
    EXPECT_EQ(Header()->sortIndicatorSection(), Section(kArts));
    EXPECT_EQ(Header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_FALSE(CHeaderViewCallbacks::isInitializing());
}

} // namespace
