// A browser's items: the records it keeps, the sources tree's rows, the
// repaints of changed cells, the drop highlight and the announcements of a
// re-sorted table.

#include <QStandardItemModel>

#include <functional>

#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataModelCallbacks.h"
#include "databrowser/DataBrowserTestHome.h"
#include "platform/appkit/PlatformBridge.h"
#include "support/FileEnvironment.h"

namespace {

// Never read; only its initializer is wanted, before the tests run.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// kName's low 32 bits are 0x6E616D65, as the key conversion case checks.
constexpr UInt32 kName = Key4("name");
constexpr UInt32 kArts = Key4("arts");

class Items : public DataBrowserTestHome {
public:
    // The sources tree with its one column.
    CDataBrowser* Tree() {
        // The source is kept in the fixture so that it outlives the browser for the whole case.
        i_treeSource = std::make_unique<RecordingSource>(CDB_kViewType_TREE);
        CDataBrowser* tree = MakeBrowser(i_treeSource.get(), kBW_Sources);
        // The tree gets the source trait's column, the column that its repaints and names are
        // tested on.
        tree->GetColumns().InsertColumn_low(CData::GetTraits(kCDB_Key_Source)->GetDesc(), -1);
        return tree;
    }
    // The track table over two rows (items 7 and 8), showing 'name'.
    CDataBrowser* Table() {
        // The query yields two rows, item 7 with name 'x' and item 8 with name 'z', and i_rows
        // puts them at rows 0 and 1.
        SetQuery("SELECT 7 AS piIx, 'x' AS name, 'y' AS arts UNION ALL SELECT 8, 'z', 'w'");
        i_storeP->i_rows = {{7, 0}, {8, 1}};
        i_tableSource = std::make_unique<RecordingSource>(CDB_kViewType_TABLE);
        CDataBrowser* table = MakeBrowser(i_tableSource.get(), kBW_Tracks);
        // Only 'name' becomes a column; 'arts' is in the query but never shown, which is what the
        // first case relies on.
        table->GetColumns().InsertColumn(kName, CM_Key_NONE);
        return table;
    }
    // A copy is returned, so a caller's vector does not change when later repaints arrive.
    std::vector<int> RepaintedRows() { return i_repaintedRows; }
    // Each dataChanged records only the first row of its range; that is enough for the one-row
    // repaints checked here.
    void CountRepaints(QAbstractItemModel* model) {
        QObject::connect(
            model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& from, const QModelIndex&) { i_repaintedRows.push_back(from.row()); });
    }

    std::unique_ptr<RecordingSource> i_treeSource;
    std::unique_ptr<RecordingSource> i_tableSource;
    std::vector<int> i_repaintedRows;
};

struct Case {
    const char* what;
    std::function<void(Items&)> run;
};

// The checks of each case are its own; a case runs in a fresh window.
class ItemsCases : public Items {
public:
    // The fixture is built directly rather than by a TEST_F, and gtest needs a body to instantiate
    // it, so an empty one is given.
    void TestBody() override {}
    // Each case gets its own fixture and so its own window. SetUp is followed by the case only
    // when no fatal failure has been recorded so far, and TearDown runs either way.
    static void Run(const Case& c) {
        SCOPED_TRACE(c.what);
        ItemsCases home;
        home.SetUp();
        if (!testing::Test::HasFatalFailure()) c.run(home);
        home.TearDown();
    }
};

const Case kCases[] = {
    {"a repaint of a property that is no column does nothing, also on the table",
     [](Items& t) {
         // kArts is not a column, so the update sends no dataChanged, and it leaves no record
         // behind for item 7.
         CDataBrowser* table = t.Table();
         t.CountRepaints(t.i_storeP->GetModel());
         table->UpdateItems({7, 8}, 0, kArts, 0);
         EXPECT_TRUE(t.RepaintedRows().empty());
         EXPECT_FALSE(table->ItemExists(7));
     }},
    {"a repaint of the sources column renames and re-sorts each row that has a record",
     [](Items& t) {
         // Items 1, 2 and 3 have records and 99 has none. The update therefore asks the source for
         // a name 3 times and re-sorts 3 times, one layout change per row, and it makes no record
         // for 99.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {1, 2, 3}, 0);
         int sorts = 0;
         QObject::connect(tree->GetTreeModel(), &QAbstractItemModel::layoutChanged, [&] { ++sorts; });
         const int names = t.i_treeSource->i_names;
         tree->UpdateItems({1, 2, 3, 99}, 0, kCDB_Key_Source, 0);
         EXPECT_EQ(t.i_treeSource->i_names - names, 3);
         EXPECT_EQ(sorts, 3);
         EXPECT_FALSE(tree->ItemExists(99));
     }},
    {"a repaint of property 0 on the table repaints the rows the model has",
     [](Items& t) {
         // Property 0 repaints whole rows: items 7 and 8 repaint rows 0 and 1, and item 9 has no
         // row, so nothing happens for it.
         CDataBrowser* table = t.Table();
         t.CountRepaints(t.i_storeP->GetModel());
         table->UpdateItems({7, 8, 9}, 0, 0, 0);
         EXPECT_EQ(t.RepaintedRows(), (std::vector<int>{0, 1}));
     }},
    {"a repaint of a column drops the cached value of the rows that exist",
     [](Items& t) {
         // The first read caches "first". The update of the 'name' column drops that cached value,
         // so the next unrefreshed read fetches "second".
         CDataBrowser* table = t.Table();
         t.i_tableSource->i_texts[{7, kName}] = "first";
         CDataBrowserItem* record = table->GetDataBrowserItem(7);
         EXPECT_EQ(std::string(table->GetItemString(*record, kName, false).utf8_cstr()), "first");
         t.i_tableSource->i_texts[{7, kName}] = "second";
         table->UpdateItems({7}, 0, kName, 0);
         EXPECT_EQ(std::string(table->GetItemString(*record, kName, false).utf8_cstr()), "second");
     }},
    {"the root is open and asking makes no record",
     [](Items& t) {
         // The root counts as open, yet asking about it creates no record for it.
         CDataBrowser* tree = t.Tree();
         EXPECT_TRUE(tree->IsItemOpen(kDataBrowserNoItem));
         EXPECT_FALSE(tree->ItemExists(kDataBrowserNoItem));
     }},
    {"a cell's text is asked only when not cached, unless refreshed",
     [](Items& t) {
         // i_gets counts the source's fetches. The first read fetches "A", the second returns the
         // cached "A" without a fetch, and the refreshed read fetches "B", bringing the count to
         // 2. A key with no text reads as "-".
         CDataBrowser* table = t.Table();
         t.i_tableSource->i_texts[{8, kName}] = "A";
         CDataBrowserItem* record = table->GetDataBrowserItem(8);
         EXPECT_EQ(std::string(table->GetItemString(*record, kName, false).utf8_cstr()), "A");
         t.i_tableSource->i_texts[{8, kName}] = "B";
         EXPECT_EQ(std::string(table->GetItemString(*record, kName, false).utf8_cstr()), "A");
         EXPECT_EQ(t.i_tableSource->i_gets, 1);
         EXPECT_EQ(std::string(table->GetItemString(*record, kName, true).utf8_cstr()), "B");
         EXPECT_EQ(t.i_tableSource->i_gets, 2);
         EXPECT_EQ(std::string(table->GetItemString(*record, kArts, false).utf8_cstr()), "-");
     }},
    {"the highlight moves once per index and an invalid index clears it",
     [](Items& t) {
         // Highlighting uses the accent colour as the background. Repeating the same index sends
         // no dataChanged; moving to another row makes the old one transparent, and an invalid
         // index clears the highlight.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {1, 2}, 0);
         QAbstractItemModel* model = tree->GetTreeModel();
         int changes = 0;
         QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
         const QModelIndex first = model->index(0, 0);
         tree->HiliteItem(first);
         EXPECT_EQ(model->data(first, Qt::BackgroundRole).value<QColor>(), QtGetAccentColor(0));
         const int afterFirst = changes;
         tree->HiliteItem(first);
         EXPECT_EQ(changes, afterFirst);
         tree->HiliteItem(model->index(1, 0));
         EXPECT_EQ(model->data(first, Qt::BackgroundRole).value<QColor>(), QColor(Qt::transparent));
         tree->HiliteItem(QModelIndex());
         EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QColor>(),
                   QColor(Qt::transparent));
     }},
    {"a highlighted row that goes leaves no highlight behind",
     [](Items& t) {
         // Row 2 is removed while highlighted; clearing the highlight afterwards must still work,
         // and one row is left.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {1, 2}, 0);
         tree->HiliteItem(tree->GetTreeModel()->index(1, 0));
         tree->RemoveItems({2}, 0, 0);
         tree->HiliteItem(QModelIndex());
         EXPECT_EQ(tree->GetTreeModel()->rowCount(), 1);
     }},
    {"keys and item IDs convert by their low 32 bits",
     [](Items&) {
         // Keys widen unchanged to item IDs. Item IDs keep only their low 32 bits, so (1<<32)+5
         // becomes 5.
         EXPECT_EQ(ConvertVec_KeyToItem({kName, kArts}),
                   (std::vector<unsigned long>{0x6E616D65, 0x61727473}));
         EXPECT_EQ(ConvertVec_ItemToKey({(1ul << 32) + 5, 0x6E616D65}), (std::vector<UInt32>{5, kName}));
     }},
    {"only a sort of the table is announced, with the sorting flag up meanwhile",
     [](Items& t) {
         // A layout change without a sort hint is not announced. A vertical sort sends 11 before
         // and 12 after, with i_sortingB up during both and down afterwards.
         CDataBrowser* table = t.Table();
         // The header's own answer to a layout change (13) is not asked about.
         std::vector<UInt32> sorts;
         std::vector<bool> sorting;
         t.i_tableSource->i_onNotify = [&](DataBrowserItemID, UInt32 message) {
             if (message == 13) return;
             sorts.push_back(message);
             sorting.push_back(table->i_sortingB);
         };
         QAbstractItemModel* model = t.i_storeP->GetModel();
         Q_EMIT model->layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
         Q_EMIT model->layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
         EXPECT_TRUE(sorts.empty());
         Q_EMIT model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
         Q_EMIT model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
         EXPECT_EQ(sorts, (std::vector<UInt32>{11, 12}));
         EXPECT_EQ(sorting, (std::vector<bool>{true, true}));
         EXPECT_FALSE(table->i_sortingB);
     }},
    {"rows go under their container, sorted once, and list their children",
     [](Items& t) {
         // {3, 1} under the root sort into rows 1 then 3. {9, 5} go under 3 and are listed as {5,
         // 9}, and the root lists no children. Adding 1 again leaves the row count at 2.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {3, 1}, 0);
         tree->AddItems(0, {9, 5}, 3);
         QStandardItemModel* model = tree->GetTreeModel();
         EXPECT_EQ(CDataBrowser::GetTreeItemID(model->item(0)), 1u);
         EXPECT_EQ(CDataBrowser::GetTreeItemID(model->item(1)), 3u);
         EXPECT_EQ(tree->GetParentItemVec(3), (std::vector<DataBrowserItemID>{5, 9}));
         EXPECT_TRUE(tree->GetParentItemVec(kDataBrowserNoItem).empty());
         // The same row twice is refused.
         tree->AddItems(0, {1}, 0);
         EXPECT_EQ(model->rowCount(), 2);
     }},
    {"a container's row taken out takes its children's rows, whose records stay without one",
     [](Items& t) {
         // Removing 3 takes 5's row with it, but 5's record stays with no tree item, so its update
         // asks no name. Item 77 has no row and is ignored.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {3}, 0);
         tree->AddItems(0, {5}, 3);
         tree->RemoveItems({3, 77}, 0, 0);
         EXPECT_FALSE(tree->ItemExists(3));
         ASSERT_TRUE(tree->ItemExists(5));
         EXPECT_EQ(tree->GetTreeItem(5), nullptr);
         const int names = t.i_treeSource->i_names;
         tree->UpdateItems({5}, 0, kCDB_Key_Source, 0);
         EXPECT_EQ(t.i_treeSource->i_names, names);
         EXPECT_EQ(tree->GetTreeModel()->rowCount(), 0);
     }},
    {"a tree's row opens and closes quietly; the user's own opening is told",
     [](Items& t) {
         // SetItemOpen sends no note either way. The view's own expand and collapse of item 3 send
         // 18, 9 and then 19.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {3}, 0);
         tree->AddItems(0, {5}, 3);
         t.i_treeSource->i_notes.clear();
         tree->SetItemOpen(3, true);
         EXPECT_TRUE(tree->IsItemOpen(3));
         tree->SetItemOpen(3, false);
         EXPECT_FALSE(tree->IsItemOpen(3));
         EXPECT_TRUE(t.i_treeSource->i_notes.empty());
         CBrowserView_Tree* view = t.i_windowP->GetTreeView();
         view->expand(tree->GetTreeModel()->index(0, 0));
         view->collapse(tree->GetTreeModel()->index(0, 0));
         EXPECT_EQ(t.i_treeSource->i_notes, (std::vector<RecordingSource::Note>{{3, 18}, {3, 9}, {3, 19}}));
     }},
    {"opening a row of the table is no operation of a table",
     [](Items& t) {
         // A table has no open state, so SetItemOpen only raises the "0" assertion.
         RecordingAlertPresenter alerts;
         CDataBrowser* table = t.Table();
         table->SetItemOpen(7, true);
         EXPECT_TRUE(Asserted(alerts, "0"));
     }},
    {"the IDs of the sources' rows come back sign-extended",
     [](Items& t) {
         // -3 is stored as an unsigned long. Role 257, Qt::UserRole+1, holds the int -3, and
         // GetTreeItemID sign-extends it back to the same unsigned value.
         CDataBrowser* tree = t.Tree();
         tree->AddItems(0, {static_cast<unsigned long>(-3)}, 0);
         EXPECT_EQ(CDataBrowser::GetTreeItemID(tree->GetTreeModel()->item(0)),
                   static_cast<unsigned long>(-3));
         EXPECT_EQ(tree->GetTreeModel()->item(0)->data(257).toInt(), -3);
     }},
};

// All cases run inside this one test, each in its own fixture through Run.
TEST(ItemEdgeCases, EachCase) {
    for (const Case& c : kCases) ItemsCases::Run(c);
}

} // namespace
