// The sources tree over a library's lists: its rows in the data source's
// order, a venue opened as it is added, duplicates, removals, the singers'
// looks (the KJ's name outlined on screen), the program's own moves of the
// current row, edits and drops through its model, and its wheel.

#include <gmock/gmock.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/DataBrowserTestHome.h"
#include "playlists/CSinger.h"
#include "playlists/PlaylistTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

// Kept only for its initialiser, which registers the environment before the tests run; the
// variable itself is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Names each row after its list and orders rows by name; opening a
// container adds the children the test gave it; edits are written down.
class TreeSource : public RecordingSource {
public:
    // Tells the base recorder it serves a tree view rather than a table.
    TreeSource() : RecordingSource(CDB_kViewType_TREE) {}

    // Records the message through the base first, then, only on a container-opened message, adds
    // the children the test listed for that item. Adding them can open each child in turn and call
    // back here; a child with no entry in i_children adds nothing, so the recursion stops one
    // level down.
    void ItemNotify(DataBrowserItemID item, UInt32 message) override {
        RecordingSource::ItemNotify(item, message);
        auto children = i_children.find(item);
        if (message == kCDB_Msg_ContainerOpened && children != i_children.end())
            i_browserP->AddItems(0, children->second, item);
    }
    // Orders rows by list name with a plain byte comparison, folded to -1, 0 or 1: "Ann" against
    // "Kim" gives -1. The sort property is ignored, and two IDs without a list both read "?" and
    // compare equal.
    long ItemCompareEx(DataBrowserItemID a, DataBrowserItemID b, unsigned long) override {
        const int order = Name(a).compare(Name(b));
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    // Counts each call in i_names; the name is the list's own, or "?" for a null list, and the
    // icon pointer is left alone.
    void GetNameAndIcon(CPlayList* list, SuperString* name, CPixels**) override {
        ++i_names;
        *name = list ? list->GetCFStrName() : SuperString("?");
    }
    // Only the source property is answered here, with the list's name looked up by the record's
    // item ID; that name is the text the tree's rows show. Every other property falls back to the
    // recorder.
    bool GetItemData(unsigned long property, CDataBrowserItem* record) override {
        if (property != kCDB_Key_Source) return RecordingSource::GetItemData(property, record);
        record->SetValue(SuperString(Name(record->GetItemID()).c_str()).ref());
        return true;
    }
    // Writes the property and its new text down and reports success without renaming the list, so
    // the row keeps showing its old name afterwards.
    bool SetItemData(unsigned long property, CDataBrowserItem& record) override {
        i_edits.push_back({property, record.GetAs_String().utf8_cstr()});
        return true;
    }

    // Goes through the song database each time; with no database, or no list of that ID, the name
    // is "?".
    static std::string Name(DataBrowserItemID id) {
        CPlayList* list = CSongDatabase::Get() ? CSongDatabase::Get()->GetPlayList(id) : nullptr;
        return list ? list->GetCFStrName().utf8_cstr() : "?";
    }

    // The children to add when a container with this ID opens. The vector's order is only the
    // order of adding; the rows come out sorted by name.
    std::map<DataBrowserItemID, std::vector<DataBrowserItemID>> i_children;
    // Each edit as property and UTF-8 text, in the order SetItemData received them.
    std::vector<std::pair<unsigned long, std::string>> i_edits;
};

// Builds a library with the sources root, a Library list and a venue, then a sources browser with
// a source column. It keeps the tree view and its model at hand.
class SourcesTree : public DataBrowserTestHome {
protected:
    void SetUp() override {
        DataBrowserTestHome::SetUp();
        // The library must exist before List, which adds each new list to it.
        i_db = std::make_unique<TestLibrary>();
        // The root of the sources takes the fixed sources ID and no name.
        i_sources = List(kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_library = List(kSourceDB_LIBRARY, "Library");
        i_venue = List(kSourceDB_VENUE, "Main Venue");
        i_browserP = MakeBrowser(&i_source, kBW_Sources);
        ASSERT_NE(i_browserP, nullptr);
        // Adds a column for the source property, whose text TreeSource::GetItemData supplies.
        i_browserP->GetColumns().InsertColumn_low(CData::GetTraits(kCDB_Key_Source)->GetDesc(), -1);
        i_viewP = i_windowP->GetTreeView();
        i_modelP = i_browserP->GetTreeModel();
    }
    // The window goes first and pending events are pumped, so no view is left holding rows of
    // lists about to be deleted. Singers are deleted from a copy of the map, so the loop is
    // unaffected should deleting one change the original. Lists are deleted newest first, which
    // leaves the sources root for last.
    void TearDown() override {
        i_windowP.reset();
        PumpFor(0.05);
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_db->i_singerMap)) delete singer;
        for (auto it = i_lists.rbegin(); it != i_lists.rend(); ++it) delete_CPlayLstP(*it);
        DisposeSongs(*i_db);
        i_db.reset();
        DataBrowserTestHome::TearDown();
    }

    // Each list is created, added to the library and remembered for TearDown; without an ID it
    // takes kNewListID.
    CPlayList* List(SDB_SourceType type, const char* name, unsigned long id = kNewListID) {
        CPlayList* list = new_CPlayLstP(i_db.get(), type, name, id);
        i_db->AddPlayList(list);
        i_lists.push_back(list);
        return list;
    }
    // A singer of the venue: his own list's ID.
    unsigned long Singer(const char* name, bool kj = false, bool present = false) {
        // A failed singer is reported as a test failure, and the function then returns 0 instead
        // of an ID.
        CSinger* singer = i_db->NewSinger(SuperString(name), true);
        EXPECT_NE(singer, nullptr);
        if (!singer) return 0;
        if (kj) singer->Set_IsKJ(true);
        if (present) singer->SetPresent(true);
        // The tree row of a singer is keyed by the ID of the singer's own list, not by the singer.
        return singer->GetPlayList()->GetID();
    }
    // The names of a row's children (the root's for an invalid index).
    std::vector<std::string> Names(const QModelIndex& parent = QModelIndex()) {
        // Reads column 0's display text of every child, in row order.
        std::vector<std::string> names;
        for (int row = 0; row < i_modelP->rowCount(parent); ++row)
            names.push_back(i_modelP->index(row, 0, parent).data().toString().toStdString());
        return names;
    }
    // An ID without a tree item gives an invalid index, and Names of that index lists the root's
    // rows.
    QModelIndex Row(unsigned long id) {
        QStandardItem* row = i_browserP->GetTreeItem(id);
        return row ? i_modelP->indexFromItem(row) : QModelIndex();
    }

    std::unique_ptr<TestLibrary> i_db;
    std::vector<CPlayList*> i_lists;
    CPlayList* i_sources = nullptr;
    CPlayList* i_library = nullptr;
    CPlayList* i_venue = nullptr;
    TreeSource i_source;
    CDataBrowser* i_browserP = nullptr;
    CBrowserView_Tree* i_viewP = nullptr;
    CBrowserModel_Tree* i_modelP = nullptr;
};

// The venue's singers come in through TreeSource::ItemNotify as the venue opens, not through the
// AddItems call.
TEST_F(SourcesTree, AVenueAddedAtTheRootOpensAndItsSingersAreSortedOnceAtTheOuterEnd) {
    const unsigned long zoe = Singer("Zoe"), ann = Singer("Ann"), kim = Singer("Kim");
    i_source.i_children[i_venue->GetID()] = {zoe, ann, kim};
    // Counts layoutChanged signals to show that the whole nested add sorts only once.
    int sorts = 0;
    QObject::connect(i_modelP, &QAbstractItemModel::layoutChanged, [&] { ++sorts; });
    i_browserP->AddItems(0, {i_venue->GetID(), i_library->GetID()}, 0);

    // Library comes first by name, although the venue was added first.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Library", "Main Venue"}));
    EXPECT_EQ(Names(Row(i_venue->GetID())), (std::vector<std::string>{"Ann", "Kim", "Zoe"}));
    EXPECT_EQ(sorts, 1);
    // Only the container is opened; the singers' own lists have no children
    // here, but are containers too.
    EXPECT_THAT(i_source.i_notes, testing::ElementsAre(RecordingSource::Note{i_venue->GetID(), 8},
                                                       RecordingSource::Note{zoe, 8},
                                                       RecordingSource::Note{ann, 8},
                                                       RecordingSource::Note{kim, 8}));
    // Each row carries its list's ID and its record points back at it.
    const QModelIndex annRow = Row(ann);
    // The row's ID role carries the list ID itself.
    EXPECT_EQ(annRow.data(kCDB_ItemIDRole).toULongLong(), ann);
    // The record's property is the source column's key.
    EXPECT_EQ(i_browserP->GetDataBrowserItem(ann)->GetProperty(), kCDB_Key_Source);
}

// Adds each row a second time, once at the root and once under the venue.
TEST_F(SourcesTree, ADuplicateIsLoggedAndChangesNothing) {
    const unsigned long ann = Singer("Ann");
    i_browserP->AddItems(0, {i_library->GetID(), i_venue->GetID()}, 0);
    i_browserP->AddItems(0, {ann}, i_venue->GetID());
    // Notes are cleared here, so any container-opened message from the duplicate adds would show
    // below.
    i_source.i_notes.clear();
    LogReader log;
    i_browserP->AddItems(0, {i_library->GetID()}, 0);
    i_browserP->AddItems(0, {ann}, i_venue->GetID());
    // The root has no row of its own to name.
    EXPECT_EQ(log.Count("item already added: /Library\n"), 1u);
    // A row under a parent is logged with the parent's name, then a slash, then its own name.
    EXPECT_EQ(log.Count("item already added: Main Venue/Ann\n"), 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Library", "Main Venue"}));
    EXPECT_EQ(Names(Row(i_venue->GetID())), (std::vector<std::string>{"Ann"}));
    EXPECT_TRUE(i_source.i_notes.empty());
}

// Covers removals of a known ID, an unknown ID, a record without a row, and a parent without a
// row.
TEST_F(SourcesTree, RemovingTakesRowsAndRecordsAndSkipsWhatItCannotFind) {
    RecordingAlertPresenter alerts;
    const unsigned long ann = Singer("Ann"), bob = Singer("Bob");
    i_browserP->AddItems(0, {i_library->GetID(), i_venue->GetID()}, 0);
    i_browserP->AddItems(0, {ann, bob}, i_venue->GetID());

    // ID 999 was never added; it is passed over with no report, while Ann's row and record go.
    i_browserP->RemoveItems({ann, 999}, i_venue->GetID(), 0);
    EXPECT_EQ(Names(Row(i_venue->GetID())), (std::vector<std::string>{"Bob"}));
    EXPECT_FALSE(i_browserP->ItemExists(ann));
    EXPECT_FALSE(i_browserP->ItemExists(999));

    // A record without a row: reported, its record dropped, no row touched.
    i_browserP->GetDataBrowserItem(555);
    // Record 555 was created by the lookup above but never got a row.
    i_browserP->RemoveItems({555}, i_venue->GetID(), 0);
    EXPECT_TRUE(Asserted(alerts, "treeItemP"));
    EXPECT_FALSE(i_browserP->ItemExists(555));
    EXPECT_EQ(Names(Row(i_venue->GetID())), (std::vector<std::string>{"Bob"}));

    // Under a parent that has no row: reported, nothing added or removed.
    i_browserP->AddItems(0, {ann}, 777);
    // ID 777 has no row, so both the add before and this removal leave the tree as it was.
    i_browserP->RemoveItems({bob}, 777, 0);
    EXPECT_TRUE(Asserted(alerts, "parentItemP"));
    EXPECT_EQ(Names(Row(i_venue->GetID())), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(i_browserP->GetTreeItem(ann), nullptr);
}

TEST_F(SourcesTree, TheModelPassesQtsModelTesterAsRowsComeAndGo) {
    // Fatal mode stops the test at the first model rule the tester sees broken.
    QAbstractItemModelTester tester(i_modelP, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const unsigned long ann = Singer("Ann"), bob = Singer("Bob");
    i_source.i_children[i_venue->GetID()] = {bob, ann};
    i_browserP->AddItems(0, {i_venue->GetID(), i_library->GetID()}, 0);
    // Expanding first makes the tester walk the venue's children as they are removed.
    i_viewP->expandAll();
    i_browserP->RemoveItems({bob}, i_venue->GetID(), 0);
    i_browserP->RemoveItems({i_library->GetID()}, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Main Venue"}));
    EXPECT_EQ(Names(Row(i_venue->GetID())), (std::vector<std::string>{"Ann"}));
}

TEST_F(SourcesTree, TheKJIsBoldAndOutlinedAPresentSingerBoldItalic) {
    // Kim is the KJ, Hal is present and Abe is neither.
    const unsigned long kj = Singer("Kim", true), here = Singer("Hal", false, true), away = Singer("Abe");
    i_browserP->AddItems(0, {i_venue->GetID()}, 0);
    i_browserP->AddItems(0, {kj, here, away}, i_venue->GetID());
    struct Case {
        unsigned long id;
        short style;
        bool bold, italic, underline;
    } const cases[] = {
        {kj, 9, true, false, false},  // bold and outlined, never underlined
        {here, 3, true, true, false}, // bold italic
        {away, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TreeSource::Name(c.id));
        // The cast fails, and the assertion stops this case, if the row is not a
        // CStandardItem_Tree.
        auto* row = dynamic_cast<CStandardItem_Tree*>(i_browserP->GetTreeItem(c.id));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetFontStyle(), c.style);
        const QFont font = row->data(Qt::FontRole).value<QFont>();
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.italic);
        EXPECT_EQ(font.underline(), c.underline);
    }

    // On screen: grey rows and red text, so that only the outlined name
    // brings white and black.
    QPalette palette = i_viewP->palette();
    // Base and alternate base are set alike, so striped rows paint the same grey.
    palette.setColor(QPalette::Base, QColor(128, 128, 128));
    palette.setColor(QPalette::AlternateBase, QColor(128, 128, 128));
    palette.setColor(QPalette::Text, QColor(200, 0, 0));
    i_viewP->setPalette(palette);
    i_viewP->expandAll();
    i_windowP->show();
    QApplication::processEvents();
    // Grabbing the viewport paints it off screen into an image for pixel checks.
    const QImage shot = i_viewP->viewport()->grab().toImage();
    // Counts the pixels inside the row's rectangle, clipped to the image, that are near white
    // (each channel above 240) or near black (each below 20).
    const auto count = [&](unsigned long id, bool white) {
        const QRect rect = i_viewP->visualRect(Row(id)) & shot.rect();
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (white ? c.red() > 240 && c.green() > 240 && c.blue() > 240
                          : c.red() < 20 && c.green() < 20 && c.blue() < 20)
                    ++n;
            }
        return n;
    };
    // Only the outline can give the KJ's row white and black pixels, more than five of each.
    EXPECT_GT(count(kj, true), 5);
    EXPECT_GT(count(kj, false), 5);
    // With grey rows and red text, a row without an outline has no white or black pixels at all.
    for (unsigned long plain : {here, away}) {
        EXPECT_EQ(count(plain, true), 0);
        EXPECT_EQ(count(plain, false), 0);
    }
}

TEST_F(SourcesTree, MovingTheCurrentRowByProgramSelectsNothing) {
    i_browserP->AddItems(0, {i_library->GetID(), i_venue->GetID()}, 0);
    i_windowP->show();
    QApplication::processEvents();
    QItemSelectionModel* selection = i_viewP->selectionModel();
    const QModelIndex library = Row(i_library->GetID()), venue = Row(i_venue->GetID());

    // A move made by the program sets the current row without selecting it.
    i_viewP->setCurrentIndex(library);
    EXPECT_EQ(selection->currentIndex(), library);
    EXPECT_FALSE(selection->isSelected(library));

    // The user's click selects; the program's move away leaves it so.
    QTest::mouseClick(i_viewP->viewport(), Qt::LeftButton, {}, i_viewP->visualRect(library).center());
    EXPECT_TRUE(selection->isSelected(library));
    // The library stays selected and the venue does not become selected.
    i_viewP->setCurrentIndex(venue);
    EXPECT_FALSE(selection->isSelected(venue));
    EXPECT_TRUE(selection->isSelected(library));
    // Back onto a selected row, the move keeps it selected.
    i_viewP->setCurrentIndex(library);
    EXPECT_TRUE(selection->isSelected(library));
}

TEST_F(SourcesTree, AnEditedNameGoesToTheDataSourceAndNotIntoTheRow) {
    i_browserP->AddItems(0, {i_library->GetID()}, 0);
    const QModelIndex library = Row(i_library->GetID());
    // An edit-role write goes to TreeSource::SetItemData and is reported as accepted.
    EXPECT_TRUE(i_modelP->setData(library, QString("Songs"), Qt::EditRole));
    EXPECT_EQ(i_source.i_edits, (std::vector<std::pair<unsigned long, std::string>>{{kCDB_Key_Source, "Songs"}}));
    // The row still shows the list's own name, because the data source did not rename the list.
    EXPECT_EQ(library.data().toString(), "Library");
    // Any other role is the row's own.
    EXPECT_TRUE(i_modelP->setData(library, QString("tip"), Qt::ToolTipRole));
    EXPECT_EQ(library.data(Qt::ToolTipRole).toString(), "tip");
    EXPECT_EQ(i_source.i_edits.size(), 1u);
}

// Only the exact, case-sensitive item-model format with a copy or move action is accepted.
// Accepted or not, a drop adds no row at the root or under the venue.
TEST_F(SourcesTree, ADropIsAcceptedOnlyForItemModelDataListsAndAddsNoRow) {
    i_browserP->AddItems(0, {i_library->GetID(), i_venue->GetID()}, 0);
    const char* const kList = "application/x-qabstractitemmodeldatalist";
    struct Case {
        const char* format;
        Qt::DropAction action;
        bool accepted;
    } const cases[] = {
        {kList, Qt::CopyAction, true},
        {kList, Qt::MoveAction, true},
        {kList, Qt::IgnoreAction, false},
        {"text/plain", Qt::CopyAction, false},
        {"text/uri-list", Qt::CopyAction, false},
        {"application/x-QAbstractItemModelDataList", Qt::CopyAction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        QMimeData data;
        // The payload is four fixed bytes; only the format and the action vary between cases.
        data.setData(c.format, QByteArray("\0\0\0\0", 4));
        // Every case drops at row 0, column 0, under the venue's row.
        EXPECT_EQ(i_modelP->dropMimeData(&data, c.action, 0, 0, Row(i_venue->GetID())), c.accepted);
        EXPECT_EQ(i_modelP->rowCount(), 2);
        EXPECT_EQ(i_modelP->rowCount(Row(i_venue->GetID())), 0);
    }
}

TEST_F(SourcesTree, TheWheelScrollsTheTreeAtOnce) {
    std::vector<DataBrowserItemID> ids;
    // Sixty lists give the tree more rows than fit in sight, so its scroll bar has a range.
    for (int n = 0; n < 60; ++n) {
        const std::string name = "List " + std::to_string(100 + n);
        ids.push_back(List(kSourceDB_PLAYLIST, name.c_str())->GetID());
    }
    i_browserP->AddItems(0, ids, 0);
    i_windowP->show();
    QApplication::processEvents();
    QScrollBar* bar = i_viewP->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    const QPointF at(10, 10);
    // One notch downward: -120 on the vertical angle, with no pixel delta.
    QWheelEvent wheel(at, i_viewP->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(i_viewP->viewport(), &wheel);
    // The bar has moved straight after the send, with no events pumped, so the scroll is not
    // animated.
    EXPECT_GT(bar->value(), 0);
}

} // namespace
