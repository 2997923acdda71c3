// The data browser object: construction over the window's views, its
// failure, fonts and metrics, the scroll position and the window's lookup.

#include <gmock/gmock.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

#include <cstdio>
#include <unistd.h>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/DataBrowserTestHome.h"
#include "support/FileEnvironment.h"

namespace {

// The variable is never read; it exists so that its initializer runs before any test in this file,
// and the attribute keeps the compiler quiet about it.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using DataBrowserObject = DataBrowserTestHome;

// Both values of autoOpen run against a fresh window. With it on, the source gets exactly one
// note, for item 0 with message 8, and the browser is already findable in the window when that
// note arrives. With it off, no note is sent at all.
TEST_F(DataBrowserObject, ATableMadeWithAutoOpenTellsItsSourceTheTopOpenedAndOnlyThen) {
    for (bool autoOpen : {true, false}) {
        SCOPED_TRACE(autoOpen);
        // The old window is destroyed before the new one is made, so the two never exist at once
        // and the new one starts with empty browser slots.
        i_windowP.reset();
        i_windowP = std::make_unique<QBrowserWindow>();
        SetQuery("SELECT 1 AS soID, 'a' AS name");
        RecordingSource source(CDB_kViewType_TABLE);
        bool readyDuringNote = false;
        // The check runs inside the note, so it only passes if the browser is in the window's
        // kBW_Tracks slot before the opening is announced.
        source.i_onNotify = [&](DataBrowserItemID, UInt32) {
            readyDuringNote = i_windowP->GetDataBrowser(kBW_Tracks) != nullptr;
        };
        CDataBrowser* browser = MakeBrowser(&source, kBW_Tracks, autoOpen);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(source.i_browserP, browser);
        // A table reports control type 26; the tree test further on reports 25 for a tree cell.
        EXPECT_EQ(browser->GetControlType(), 26);
        EXPECT_EQ(browser->GetViewType(), CDB_kViewType_TABLE);
        // The "ctrl" entry holds the view as an untyped pointer, so it is cast back to a widget
        // pointer before comparing it with the window's table view.
        EXPECT_EQ(reinterpret_cast<QWidget*>(browser->GetParams().GetAs_Ptr("ctrl")),
                  i_windowP->GetTableView());
        EXPECT_EQ(i_windowP->GetTableView()->model(), i_storeP->GetModel());
        if (autoOpen) {
            EXPECT_EQ(source.i_notes, (std::vector<RecordingSource::Note>{{0, 8}}));
            EXPECT_TRUE(readyDuringNote);
        } else {
            EXPECT_TRUE(source.i_notes.empty());
        }
        // Disposing the window must clear both links: the window's slot and the source's pointer
        // back to its browser.
        i_windowP->Dispose();
        EXPECT_EQ(i_windowP->GetDataBrowser(kBW_Tracks), nullptr);
        EXPECT_EQ(source.i_browserP, nullptr);
    }
}

// The rows are added in the order 4, 2 but shown sorted as 2, 4, so row 1 is item 4. Selecting it
// gives note (4, 5) and deselecting it gives (4, 6).
TEST_F(DataBrowserObject, ATreeOwnsItsModelAndHearsTheSelectionOfItsRows) {
    RecordingSource source(CDB_kViewType_TREE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Sources, true);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->IsTree());
    EXPECT_NE(browser->GetTreeModel(), nullptr);
    browser->AddItems(0, {4, 2}, 0);
    CBrowserView_Tree* view = i_windowP->GetTreeView();
    ASSERT_EQ(view->model()->rowCount(), 2);
    // Adding the rows may already have sent notes; clearing them leaves only the two selection
    // notes to compare.
    source.i_notes.clear();
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select);
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Deselect);
    // Rows sort by the source's order: 2 then 4.
    EXPECT_EQ(source.i_notes, (std::vector<RecordingSource::Note>{{4, 5}, {4, 6}}));
}

// Params with both flags false gives no control type. Construction still succeeds, registers the
// browser with its owner and ends ready, but no "ctrl" widget is found and the "viewP" assertion
// reaches the presenter.
TEST_F(DataBrowserObject, WithoutAControlTypeThereIsNoViewAndTheBrowserSaysSo) {
    RecordingAlertPresenter alerts;
    RecordingSource source(CDB_kViewType_TABLE);
    CCFDictionary params = Params(&source, kBW_Tracks, false, false);
    // The window owns it: "ownr" is its tracks field.
    CDataBrowser* browser = new CDataBrowser(params);
    EXPECT_EQ(*i_windowP->GetDataBrowserPP(kBW_Tracks), browser);
    EXPECT_EQ(browser->GetControlType(), 0);
    EXPECT_EQ(params.GetAs_Ptr("ctrl"), nullptr);
    // Asserted looks for an assertion text containing "viewP" among what the recording presenter
    // received.
    EXPECT_TRUE(Asserted(alerts, "viewP"));
    EXPECT_TRUE(browser->IsReady());
    // The parameters are the caller's own dictionary, not a copy.
    EXPECT_TRUE(params.ContainsKey("ctrl"));
    i_windowP->Dispose();
}

// Shows what reaches the presenter on the standard error, where the death
// test reads it.
class StderrPresenter : public CAlertPresenter {
public:
    // Each message is written as "presented: <text>" so that the death test's matcher can find it
    // on the child's standard error.
    void ShowMessage(const char* text, const char*) override {
        std::fprintf(stderr, "presented: %s\n", text);
    }
};

class ThrowingOpen : public RecordingSource {
public:
    ThrowingOpen() : RecordingSource(CDB_kViewType_TABLE) {}
    // Only message 8, the opening note from the first test, throws; every other note is ignored.
    // The thrown value is an int, not an exception class.
    void ItemNotify(DataBrowserItemID, UInt32 message) override {
        if (message == 8) throw -43;
    }
};

TEST_F(DataBrowserObject, AnOpeningThatThrowsEndsTheProgramWithTheReasonShownAndLogged) {
    // The threadsafe style re-runs the test binary for the child instead of only forking, which
    // suits a process that already runs Qt and worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetQuery("SELECT 1 AS soID");
    ThrowingOpen source;
    // The child must exit with EXIT_FAILURE, and its standard error must carry both the fatal log
    // line and the presenter's copy of the same reason.
    EXPECT_EXIT(
        {
            // The log's copy on standard output goes where the test reads.
            dup2(2, 1);
            StderrPresenter presenter;
            SetAlertPresenter(&presenter);
            MakeBrowser(&source, kBW_Tracks, true);
        },
        testing::ExitedWithCode(EXIT_FAILURE),
        testing::AllOf(testing::HasSubstr("$$$ FATAL Error: Failed to allocate data browser"),
                       testing::HasSubstr("presented: Failed to allocate data browser")));
}

// Pairs of font size and icon size are 11 to 16, 22 to 32 and 12 to 17. The size used is always
// one more than the stored value.
TEST_F(DataBrowserObject, IconsFollowTheBrowserFontSize) {
    struct Case {
        short stored; // the preference holds one less than the size
        SInt16 icon;
    };
    for (const Case& c : {Case{10, 16}, Case{21, 32}, Case{11, 17}}) {
        // The size is read as the preferences load.
        i_prefsP->SetValue(kPref_BrowserFontSize, c.stored);
        // Resetting first and then building a new preferences object makes the stored value be
        // read again, which is the only way the new size takes effect.
        i_prefsP.reset();
        i_prefsP = std::make_unique<CPreferences>();
        EXPECT_EQ(CDataBrowser::GetIconSize(), c.icon) << c.stored + 1;
    }
    // With no preferences object at all, the icon size falls back to 16.
    i_prefsP.reset();
    EXPECT_EQ(CDataBrowser::GetIconSize(), 16);
}

// A style of size 12 gives a row height of 19 and 17 by 17 tree icons, the same 17 as the icon
// test's size 12. Both views' text becomes 14 points, while the table's header keeps the style's
// 12. GetFontStyle hands back the size that was set.
TEST_F(DataBrowserObject, AFontStyleSizesTheRowsTheIconsAndTheText) {
    SetQuery("SELECT 1 AS soID");
    RecordingSource tracks(CDB_kViewType_TABLE);
    RecordingSource sources(CDB_kViewType_TREE);
    CDataBrowser* table = MakeBrowser(&tracks, kBW_Tracks);
    CDataBrowser* tree = MakeBrowser(&sources, kBW_Sources);
    ControlFontStyleRec style;
    style.size = 12;
    table->SetFontStyle(style);
    tree->SetFontStyle(style);
    EXPECT_EQ(table->GetRowHeight(), 19);
    EXPECT_EQ(i_windowP->GetTreeView()->iconSize(), QSize(17, 17));
    EXPECT_EQ(i_windowP->GetTableView()->font().pointSize(), 14);
    EXPECT_EQ(i_windowP->GetTreeView()->font().pointSize(), 14);
    EXPECT_EQ(i_windowP->GetTableView()->horizontalHeader()->font().pointSize(), 12);
    ControlFontStyleRec back;
    table->GetFontStyle(&back);
    EXPECT_EQ(back.size, 12);
}

TEST_F(DataBrowserObject, TheScrollPositionPacksTheVerticalValueAboveTheHorizontal) {
    SetQuery("SELECT 1 AS soID, 'a' AS name");
    RecordingSource source(CDB_kViewType_TABLE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Tracks);
    // Both ranges run to 1000 so that 300 and 5 are inside them and the scroll bars do not clamp
    // the values.
    i_windowP->getScrollBarV()->setRange(0, 1000);
    i_windowP->getScrollBarH()->setRange(0, 1000);
    browser->SetScrollPos(PointS32{300, 5});
    // The vertical value sits in the high 32 bits and the horizontal in the low ones: 300 times
    // 2^32 plus 5 is 1288490188805.
    EXPECT_EQ(browser->GetScrollPos(), 300ull * (1ull << 32) + 5);
    PointS32 position{};
    ASSERT_TRUE(i_windowP->GetScrollPos(kBW_Tracks, &position));
    EXPECT_EQ(position.v, 300);
    EXPECT_EQ(position.h, 5);
    // Removing every item resets the packed position to 0.
    browser->RemoveAllItems();
    EXPECT_EQ(browser->GetScrollPos(), 0u);
}

// The lookup works for a widget inside either view's viewport and for a tree view itself, and
// gives null for a widget that belongs to no view.
TEST_F(DataBrowserObject, AWidgetFindsTheBrowserOfTheViewItIsIn) {
    SetQuery("SELECT 1 AS soID");
    RecordingSource tracks(CDB_kViewType_TABLE);
    RecordingSource sources(CDB_kViewType_TREE);
    CDataBrowser* table = MakeBrowser(&tracks, kBW_Tracks);
    CDataBrowser* tree = MakeBrowser(&sources, kBW_Sources);
    auto* inTable = new QWidget(i_windowP->GetTableView()->viewport());
    auto* inTree = new QWidget(i_windowP->GetTreeView()->viewport());
    QWidget unrelated;
    EXPECT_EQ(CDataBrowser::GetBrowserForWidget(inTable), table);
    EXPECT_EQ(CDataBrowser::GetBrowserForWidget(inTree), tree);
    EXPECT_EQ(CDataBrowser::GetBrowserForWidget(i_windowP->GetTreeView()), tree);
    EXPECT_EQ(CDataBrowser::GetBrowserForWidget(&unrelated), nullptr);
}

// GetUi is the window only while it lives and null after it is destroyed. Control 5 is found by
// its object name "id_05", while control 4 has no widget.
TEST_F(DataBrowserObject, TheWindowIsTheLibrarysInterfaceWhileItExists) {
    EXPECT_EQ(CSongDatabase::GetUi(), i_windowP.get());
    EXPECT_FALSE(i_windowP->HasDataBrowser(kBW_Sources));
    RecordingSource sources(CDB_kViewType_TREE);
    MakeBrowser(&sources, kBW_Sources);
    EXPECT_TRUE(i_windowP->HasDataBrowser(kBW_Sources));
    EXPECT_EQ(i_windowP->GetControl(kBW_Sources), i_windowP->GetTreeView());
    EXPECT_EQ(i_windowP->GetControl(kBW_Tracks), i_windowP->GetTableView());
    EXPECT_EQ(i_windowP->GetControl(BW_ControlType(5))->objectName(), "id_05");
    EXPECT_EQ(i_windowP->GetControl(BW_ControlType(4)), nullptr);
    i_windowP.reset();
    EXPECT_EQ(CSongDatabase::GetUi(), nullptr);
}

} // namespace
