// A cell of the track table or the sources tree: found from an index or from
// an item and a key, its repaints, its flags, its edited value going to the
// data source or, for a popup button, to the item later, and the cell a
// click-to-edit is started for.

#include <QLabel>

#include "browser/SDB_ClickToEditTimer.h"
#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CModelCell.h"
#include "databrowser/TrackCellsTestHome.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"
#include "threads/CMainThreadProc.h"

namespace {

// Never read; it exists only for its initializer.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Cells = TrackCellsTestHome;

// Counts the main-thread procedures delivered to the application.
class PostCounter : public QObject {
public:
    // The filter watches the whole application for as long as the counter lives and is removed in
    // the destructor.
    PostCounter() { qApp->installEventFilter(this); }
    ~PostCounter() override { qApp->removeEventFilter(this); }
    // Only events of the custom type are counted, and returning false lets every event go on to
    // its receiver.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == kCustomEventType) ++i_posts;
        return false;
    }
    int i_posts = 0;
};

// Reading the item of an invalid index gives 0 without an assertion, while reading its key raises
// the "i_modelIndex.isValid()" assertion.
TEST_F(Cells, AnInvalidIndexIsItemZeroAndAsksForItsKeyInVain) {
    ShowTable(1, {kName});
    RecordingAlertPresenter alerts;
    CModelCell cell{QModelIndex()};
    EXPECT_EQ(cell.ItemID(), 0u);
    EXPECT_FALSE(Asserted(alerts, "i_modelIndex.isValid()"));
    EXPECT_EQ(cell.KeyType(), CM_Key_NONE);
    EXPECT_TRUE(Asserted(alerts, "i_modelIndex.isValid()"));
}

// Row and column -1 are what an invalid QModelIndex reports. With columns kDuet and kName, kName
// sits at column 2 and no key maps to column 0. A missing row only asserts when a key is given and
// invalid indexes are not allowed.
TEST_F(Cells, AnItemAndAKeyFindTheirCellAndTheCellItsItemAndKey) {
    const std::vector<unsigned long> ids = ShowTable(2, {kDuet, kName});
    const struct {
        const char* what;
        unsigned long item;
        UInt32 key;
        bool allowInvalid;
        int row; // -1: no cell
        int column;
        bool asserted;
    } cases[] = {
        {"a column of a row", ids[1], kName, false, 1, 2, false},
        {"no key is column 0", ids[1], CM_Key_NONE, false, 1, 0, false},
        {"no key and no row", 999, CM_Key_NONE, false, -1, -1, false},
        {"no row, allowed", 999, kName, true, -1, -1, false},
        {"no row", 999, kName, false, -1, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAlertPresenter alerts;
        CModelCell cell(c.item, c.key, c.allowInvalid);
        EXPECT_EQ(cell.GetIndex().row(), c.row);
        EXPECT_EQ(cell.GetIndex().column(), c.column);
        EXPECT_EQ(Asserted(alerts, "i_modelIndex.isValid()"), c.asserted);
        EXPECT_FALSE(cell.IsTree());
        EXPECT_EQ(cell.GetControlType(), 26);
    }
    CModelCell back(Index(1, kName));
    EXPECT_EQ(back.ItemID(), ids[1]);
    EXPECT_EQ(back.KeyType(), kName);
    EXPECT_TRUE(back.Exists());
    // Row 0's record does not yet hold kDuet; it is only filled when that cell is read.
    EXPECT_FALSE(CModelCell(Index(0, kName)).GetItemData(CM_Key_NONE)->HasProperty(kDuet));
}

// Invalidating kName drops the cached property and repaints that single cell. Invalidating kLabel
// repaints row 1 from column 0 to the last column, which is 2.
TEST_F(Cells, InvalidatingALabelRepaintsItsRowAndAnyOtherKeyItsCell) {
    const std::vector<unsigned long> ids = ShowTable(2, {kLabel, kName});
    std::vector<std::pair<QModelIndex, QModelIndex>> repaints;
    QObject::connect(i_storeP->GetModel(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { repaints.emplace_back(from, to); });
    i_source.i_values[{ids[1], kName}] = TypedSource::Text("Hello");
    CModelCell name(Index(1, kName));
    EXPECT_TRUE(name.GetItemData(CM_Key_NONE)->HasProperty(kName));
    name.Invalidate();
    EXPECT_FALSE(i_tableP->GetDataBrowserItem(ids[1])->HasProperty(kName));
    CModelCell(Index(1, kLabel)).Invalidate();
    ASSERT_EQ(repaints.size(), 2u);
    const int last = i_storeP->GetNumColumns() - 1;
    EXPECT_EQ(last, 2);
    EXPECT_EQ(repaints[0].first, Index(1, kName));
    EXPECT_EQ(repaints[0].second, Index(1, kName));
    EXPECT_EQ(repaints[1].first, i_storeP->GetModel()->index(1, 0));
    EXPECT_EQ(repaints[1].second, i_storeP->GetModel()->index(1, 2));
}

// The row is expanded before the notes are cleared. A tree cell reports control type 25, and
// twirling it either way sends the source no note.
TEST_F(Cells, TwirlingARowThatIsOpenChangesNothingAndTellsNobody) {
    RecordingSource sources(CDB_kViewType_TREE);
    CDataBrowser* tree = MakeBrowser(&sources, kBW_Sources);
    tree->GetColumns().InsertColumn_low(CData::GetTraits(kCDB_Key_Source)->GetDesc(), -1);
    tree->AddItems(0, {3}, 0);
    tree->AddItems(0, {5}, 3);
    i_windowP->GetTreeView()->expand(tree->GetTreeModel()->index(0, 0));
    sources.i_notes.clear();
    CModelCell cell(3, kCDB_Key_Source, false);
    ASSERT_TRUE(cell.IsTree());
    EXPECT_EQ(cell.GetControlType(), 25);
    cell.Twirl(true);
    EXPECT_TRUE(cell.IsTwirled());
    cell.Twirl(false);
    EXPECT_FALSE(cell.IsTwirled());
    EXPECT_TRUE(sources.i_notes.empty());
    // A table cell has no disclosure state.
    ShowTable(1, {kName});
    RecordingAlertPresenter alerts;
    CModelCell(Index(0, kName)).Twirl(true);
    EXPECT_TRUE(Asserted(alerts, "0"));
}

// Row 9 is out of sight, so its flags are left as given. Otherwise drag is added and editing is
// removed, except for a text cell that the program is editing and that the source allows: row 0
// gets editing back, while row 1's source says no.
TEST_F(Cells, FlagsFollowTheDataSourceAndTextOnlyWhileTheProgramEdits) {
    // Ten rows in a view three rows high: the last rows are out of sight.
    const std::vector<unsigned long> ids = ShowTable(10, {kDuet, kName}, 80, false, 150);
    const QRect viewport = i_viewP->viewport()->rect();
    ASSERT_TRUE(viewport.intersects(i_viewP->visualRect(Index(0, kName))));
    ASSERT_FALSE(viewport.intersects(i_viewP->visualRect(Index(9, kName))));
    i_source.i_values[{ids[0], kCDB_Prop_Editable}] = TypedSource::Bool(true);
    i_source.i_values[{ids[1], kCDB_Prop_Editable}] = TypedSource::Bool(false);
    i_source.i_values[{ids[9], kCDB_Prop_Editable}] = TypedSource::Bool(true);
    const Qt::ItemFlags given = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    const Qt::ItemFlags dragged = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    const struct {
        const char* what;
        int row;
        UInt32 key;
        bool programEdits;
        Qt::ItemFlags expected;
    } cases[] = {
        {"out of sight", 9, kName, false, given},
        {"a key that is never edited", 0, kDuet, false, dragged},
        {"a text the user clicked", 0, kName, false, dragged},
        {"a text the program edits", 0, kName, true, dragged | Qt::ItemIsEditable},
        {"a text the data source refuses", 1, kName, true, dragged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.programEdits)
            i_viewP->userEdit(Index(c.row, c.key));
        else
            i_viewP->DisallowInlineTextEdit();
        Qt::ItemFlags flags = given;
        CModelCell(Index(c.row, c.key)).modifyFlags(flags);
        EXPECT_EQ(flags, c.expected);
    }
    // IsEditable also reports through its pointer whether the editable cell is a text cell.
    bool text = false;
    EXPECT_TRUE(CModelCell(Index(0, kName)).IsEditable(&text));
    EXPECT_TRUE(text);
    EXPECT_FALSE(CModelCell(Index(0, kDuet)).IsEditable(&text));
    EXPECT_FALSE(text);
}

// A value set on the record reaches the source on SetItemData, which returns true; the source
// stores one entry with the item, the key, the text and 0.
TEST_F(Cells, AnEditedValueGoesToTheDataSource) {
    const std::vector<unsigned long> ids = ShowTable(1, {kName});
    CModelCell cell(Index(0, kName));
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    record->SetValue(CFSTR("New title"));
    EXPECT_TRUE(cell.SetItemData(*record));
    EXPECT_EQ(i_source.i_stored, (std::vector<TypedSource::Stored>{{ids[0], kName, "New title", 0}}));
}

// A popup button's choice reaches the item only after the event that made
// it, and not at all when it chose nothing or the item went meanwhile.
TEST_F(Cells, APopupButtonsChoiceIsAppliedToItsItemLater) {
    // The hook makes only kVocal a popup button and gives -1 for every other key.
    const std::vector<unsigned long> ids = ShowTable(2, {kVocal}, 80, true);
    CDB_ListHooks hooks;
    hooks.buttonControlType = [](CPlayList*, UInt32 key) -> short {
        return key == kVocal ? kCDB_Button_Popup : -1;
    };
    CDB_ListHooks::Set(hooks);
    CSongMeta* first = i_dbP->GetSong_NoIdle(100)->GetMeta();
    CSongMeta* second = i_dbP->GetSong_NoIdle(101)->GetMeta();
    first->SetValue(kVocal, 0L);
    second->SetValue(kVocal, 0L);
    PostCounter posts;
    const struct {
        const char* what;
        int row;
        int entry;
        bool deleteItem;
        bool posted;
        long firstValue;
        long secondValue;
    } cases[] = {
        {"entry 0 is no choice", 0, 0, false, false, 0, 0},
        {"entry 0 in the low 16 bits", 0, 0x10000, false, false, 0, 0},
        {"the third entry", 0, 3, false, true, 2, 0},
        {"an item deleted before the choice arrives", 1, 2, true, true, 2, 0},
    };
    // A chosen entry is stored as entry minus one: entry 3 sets 2. Entries 0 and 0x10000 have 0 in
    // their low 16 bits and are no choice, so nothing is posted. In the last case row 1 is deleted
    // before delivery, so its 0 stays, and first keeps the 2 from the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        posts.i_posts = 0;
        CModelCell cell(Index(c.row, kVocal));
        ASSERT_TRUE(cell.HasPopup(true));
        CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
        record->SetValue(c.entry);
        const long before = first->GetAsInteger(kVocal);
        // A popup's SetItemData returns false and stores nothing at the source; the change is
        // posted for later instead.
        EXPECT_FALSE(cell.SetItemData(*record));
        // Not yet: the choice waits for the current event to end.
        EXPECT_EQ(first->GetAsInteger(kVocal), before);
        if (c.deleteItem) i_listP->DeleteItem(ids[1]);
        // Posted events are delivered first and the remaining events processed after, so the
        // deferred choice and any work it posts both run before the checks.
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        // The song's change may post work of its own.
        EXPECT_EQ(posts.i_posts > 0, c.posted);
        EXPECT_EQ(first->GetAsInteger(kVocal), c.firstValue);
        EXPECT_EQ(second->GetAsInteger(kVocal), c.secondValue);
    }
    // No popup choice goes to the data source; they all go to the songs.
    EXPECT_TRUE(i_source.i_stored.empty());
}

// The timer records the tracks control, the row's item and the kName key. Every part of the cell,
// from icon to picture, reports the cell's whole visual rectangle.
TEST_F(Cells, AClickToEditIsStartedForItsCellAndEveryPartOfACellIsTheCell) {
    const std::vector<unsigned long> ids = ShowTable(2, {kName});
    CModelCell cell(Index(1, kName));
    cell.New_ClickToEditTimer();
    const SDB_ClickToEditTimer* timer = SDB_ClickToEditTimer::GetLast();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetControl(), kBW_Tracks);
    EXPECT_EQ(timer->GetItemID(), ids[1]);
    EXPECT_EQ(timer->GetProperty(), kName);
    const QRect rect = i_viewP->visualRect(Index(1, kName));
    ASSERT_FALSE(rect.isEmpty());
    for (GRP_RectType part : {GRP_Rect_CELL, GRP_Rect_ICON, GRP_Rect_TEXT, GRP_Rect_TEXT_USED, GRP_Rect_BUTTON,
                              GRP_Rect_BUTTON_2, GRP_Rect_PICT})
        EXPECT_EQ(cell.GetButtonRect(part), rect) << part;
}

// A widget counts as the star editor only when it sits over the pressed cell and that cell is a
// rating cell. Before the press, or on the pressed name cell, the answer is null.
TEST_F(Cells, TheStarEditorIsTheWidgetOverThePressedRatingCell) {
    ShowTable(1, {kRating, kName});
    auto* stars = new QLabel;
    i_viewP->setIndexWidget(Index(0, kRating), stars);
    EXPECT_EQ(CModelCell(Index(0, kRating)).GetStarEditor(), nullptr);
    i_viewP->SetPressedIndex(Index(0, kRating));
    EXPECT_EQ(CModelCell(Index(0, kRating)).GetStarEditor(), stars);
    i_viewP->setIndexWidget(Index(0, kName), new QLabel);
    i_viewP->SetPressedIndex(Index(0, kName));
    EXPECT_EQ(CModelCell(Index(0, kName)).GetStarEditor(), nullptr);
}

} // namespace
