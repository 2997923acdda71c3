// The data source's control commands: the defaults, commands from worker
// threads (their errors, a browser gone before they run) and a command that
// arrives while rows are repainted.

#include <QAbstractItemModel>
#include <QStandardItem>

#include <thread>

#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/DataBrowserTestHome.h"
#include "library/ILibraryUi.h"
#include "support/FileEnvironment.h"
#include "support/RecordingQuestion.h"

namespace {

// Tests how CDataBrowser::ControlItem passes commands to its data source: repaints of changed
// properties, commands the default source leaves alone, add and remove notices, calls from worker
// threads that run on the main thread and carry its errors back, and a browser torn down while a
// command is queued. RecordingSource records notes and commands; FailingAdd throws on the main
// thread so error transfer can be checked. Ordering checks the default compare and drag answers of
// CDataBrowserCallbacks. OnThreadPumping runs a body on a std::thread while the main thread pumps
// events, so commands the worker sends to the main thread can run.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Commands = DataBrowserTestHome;

// Runs body on a plain thread while the main thread pumps; what it threw.
int OnThreadPumping(const std::function<void()>& body) {
    // Atomic because the worker writes it while the main thread polls it inside PumpUntil.
    std::atomic<bool> done{false};
    int thrown = 0;
    std::thread worker([&] {
        try {
            body();
        } catch (int err) {
            thrown = err;
        }
        done = true;
    });
    // A worker that never finishes makes PumpUntil fail and the test with it.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    // Joined before thrown is read, since the lambda holds references to these locals.
    worker.join();
    return thrown;
}

TEST_F(Commands, RepaintingChangedPropertiesGoesPropertyByPropertyAndEmptiesTheList) {
    SetQuery("SELECT 7 AS piIx, 'x' AS name, 'y' AS arts");
    // One row, for item 7.
    i_storeP->i_rows = {{7, 0}};
    RecordingSource source(CDB_kViewType_TABLE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Tracks);
    browser->GetColumns().InsertColumn(Key4("name"), CM_Key_NONE);
    browser->GetColumns().InsertColumn(Key4("arts"), CM_Key_NONE);
    std::vector<int> repainted;
    QObject::connect(
        i_storeP->GetModel(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& from, const QModelIndex&) { repainted.push_back(from.column()); });

    // With no changed properties, command 13 repaints nothing.
    browser->ControlItem(0, 7, 13, nullptr);
    EXPECT_TRUE(repainted.empty());

    browser->AddChangedProperty(Key4("arts"));
    browser->AddChangedProperty(Key4("name"));
    browser->ControlItem(0, 7, 13, nullptr);
    // Columns follow the query's order (piIx 0, name 1, arts 2), so arts then name, in the order
    // added, repaint columns 2 then 1.
    EXPECT_EQ(repainted, (std::vector<int>{2, 1}));
    std::vector<unsigned long> left{99};
    // The 99 shows that the list was cleared by the command, not merely left empty.
    browser->GetAndClearChagedPropVec(&left);
    EXPECT_TRUE(left.empty());

    // A list of items instead of the one.
    repainted.clear();
    browser->AddChangedProperty(Key4("name"));
    // Given a vector with item 0, only name, column 1, repaints once.
    browser->ControlItem(0, 0, 13, std::vector<DataBrowserItemID>{7, 8});
    EXPECT_EQ(repainted, (std::vector<int>{1}));
}

TEST_F(Commands, ASelectionOrItemCommandTheSourceDoesNotHandleLeavesTheVectorAlone) {
    RecordingSource source(CDB_kViewType_TREE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Sources);
    // Commands 15, 16 and 17 leave the vector unchanged, order included.
    for (UInt32 command : {15u, 16u, 17u}) {
        std::vector<DataBrowserItemID> items{3, 1, 2};
        browser->ControlItem(0, 0, command, &items);
        EXPECT_EQ(items, (std::vector<DataBrowserItemID>{3, 1, 2})) << command;
    }
    std::vector<DataBrowserItemID> selection{5};
    // The selection vector comes back as {5}, and no command here records a note.
    browser->GetSelection(selection);
    EXPECT_EQ(selection, std::vector<DataBrowserItemID>{5});
    EXPECT_TRUE(source.i_notes.empty());
}

TEST_F(Commands, AddingAndRemovingARowAnnounceItWhileTheRowExists) {
    RecordingSource source(CDB_kViewType_TREE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Sources);
    std::vector<bool> rowThere;
    // Records at each notice whether the tree still has the row.
    source.i_onNotify = [&](DataBrowserItemID item, UInt32) {
        rowThere.push_back(browser->GetTreeItem(item) != nullptr);
    };
    browser->ControlItem(0, 9, 1, nullptr);
    browser->ControlItem(0, 9, 2, nullptr);
    EXPECT_EQ(source.i_notes, (std::vector<RecordingSource::Note>{{9, 1}, {9, 2}}));
    // Both notices see the row, so it exists before the first and is removed only after the
    // second.
    EXPECT_EQ(rowThere, (std::vector<bool>{true, true}));
    EXPECT_FALSE(browser->ItemExists(9));
    // The tree model is empty afterwards.
    EXPECT_EQ(i_windowP->GetTreeView()->model()->rowCount(), 0);
}

TEST_F(Commands, ACommandFromAnotherThreadRunsOnTheMainThreadBeforeTheCallReturns) {
    RecordingSource source(CDB_kViewType_TREE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Sources);
    std::atomic<bool> addedBeforeReturn{false};
    const int thrown = OnThreadPumping([&] {
        // Sent from the worker while the main thread pumps.
        browser->ControlItem(0, 12, 1, nullptr);
        // The main thread is back to pumping: nothing changes the map now.
        addedBeforeReturn = browser->ItemExists(12) && browser->GetTreeItem(12) != nullptr;
    });
    EXPECT_EQ(thrown, 0);
    EXPECT_TRUE(addedBeforeReturn.load());
    EXPECT_EQ(source.i_notes, (std::vector<RecordingSource::Note>{{12, 1}}));
    // The source handled the command on the main thread.
    EXPECT_TRUE(source.i_onMainB);
}

// A data source whose own handling of additions fails on the main thread.
class FailingAdd : public RecordingSource {
public:
    FailingAdd() : RecordingSource(CDB_kViewType_TREE) {}
    void ItemControl(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                     std::vector<DataBrowserItemID>* items) override {
        // Set before any throw, so a test can see that the command reached the source.
        i_enteredB = true;
        // Only command 1 on the main thread throws; every other call falls through to the default
        // handling.
        if (command == 1 && IsMainThread()) throw -43;
        CDataBrowserCallbacks::ItemControl(container, item, command, items);
    }
    // Atomic because it can be set on the worker while the main thread polls it.
    std::atomic<bool> i_enteredB{false};
};

TEST_F(Commands, AnErrorOnTheMainThreadIsThrownOnTheThreadThatAsked) {
    FailingAdd source;
    CDataBrowser* browser = MakeBrowser(&source, kBW_Sources);
    // The -43 thrown on the main thread arrives on the worker, and the row is not added.
    EXPECT_EQ(OnThreadPumping([&] { browser->ControlItem(0, 12, 1, nullptr); }), -43);
    EXPECT_FALSE(browser->ItemExists(12));
}

TEST_F(Commands, ABrowserAndSourceDestroyedBeforeAQueuedCommandRunsAreReportedGone) {
    // On the heap so it can be deleted while a command is on its way.
    auto* source = new FailingAdd;
    CDataBrowser* browser = MakeBrowser(source, kBW_Sources);
    std::atomic<bool> done{false};
    int thrown = 0;
    std::thread worker([&] {
        try {
            // Command 16 reaches the main thread through the default.
            std::vector<DataBrowserItemID> selection;
            browser->ControlItem(0, 0, 16, &selection);
        } catch (int err) {
            thrown = err;
        }
        done = true;
    });
    // The command is on its way; the window takes its browsers down and the
    // data source goes before the main thread gets to the command.
    while (!source->i_enteredB) std::this_thread::yield();
    // The window and then the source go before pumping resumes.
    i_windowP->Dispose();
    delete source;
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    // The worker gets kCDB_BrowserGoneErr instead of the command running.
    EXPECT_EQ(thrown, kCDB_BrowserGoneErr);
}

TEST_F(Commands, ACommandWhileRowsAreRepaintedIsReportedAndStillRuns) {
    SetQuery("SELECT 7 AS piIx, 'x' AS name");
    i_storeP->i_rows = {{7, 0}};
    RecordingSource source(CDB_kViewType_TABLE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Tracks);
    browser->GetColumns().InsertColumn(Key4("name"), CM_Key_NONE);
    RecordingQuestion question(2); // "Continue"
    // Each repaint sends command 16 while the browser reports that it is updating.
    QObject::connect(i_storeP->GetModel(), &QAbstractItemModel::dataChanged, [&] {
        EXPECT_TRUE(browser->IsUpdating());
        browser->ControlItem(0, 0, 16, nullptr);
    });
    // Repainting name for item 7 fires dataChanged and so the nested command.
    browser->UpdateItems({7}, 0, Key4("name"), 0);
    // The nested command ran once, and the updating flag is cleared afterwards.
    EXPECT_EQ(source.i_commands, std::vector<UInt32>{16});
    EXPECT_FALSE(browser->IsUpdating());
    // The user is asked once about the command that arrived during the repaint.
    ASSERT_EQ(question.i_asked.size(), 1u);
    EXPECT_EQ(question.i_asked[0].title, "Crash?");
    EXPECT_NE(question.i_asked[0].message.find("repainted"), std::string::npos);
}

// A data source that only orders and accepts.
class Ordering : public CDataBrowserCallbacks {
public:
    SInt16 GetViewType() override { return CDB_kViewType_TREE; }
    long ItemCompareEx(DataBrowserItemID a, DataBrowserItemID b, unsigned long) override {
        // The difference of the IDs: 1 against 2 gives -1.
        return long(a) - long(b);
    }
    bool AcceptDrag(CDragRef&, DataBrowserItemID item) override { return item == 1; }
};

TEST(DataSourceDefaults, CompareIsLessOnlyForNegativeAndAcceptedDragsAreFlagFour) {
    Ordering source;
    // Only a negative result counts as less: (1,2) gives -1 and true, (2,2) gives 0 and (3,2)
    // gives 1, both false.
    EXPECT_TRUE(source.ItemCompare(1, 2, 0));
    EXPECT_FALSE(source.ItemCompare(2, 2, 0));
    EXPECT_FALSE(source.ItemCompare(3, 2, 0));
    CDragRef drag(CCFDictionary().Get());
    // An accepted drag answers 4; a refused one answers 0.
    EXPECT_EQ(source.ItemAcceptDrag(1, 0, Rect{}, drag), 4u);
    EXPECT_EQ(source.ItemAcceptDrag(2, 0, Rect{}, drag), 0u);
    EXPECT_FALSE(source.ItemReceiveDrag(1, 0, 0, drag));
    void* ref = &source;
    // The default does not add the item and sets the reference to null.
    EXPECT_FALSE(source.AddDragItem(drag, 1, &ref));
    EXPECT_EQ(ref, nullptr);
}

TEST_F(Commands, TheLibrarysRowCommandsReachTheBrowser) {
    SetQuery("SELECT 7 AS piIx, 'x' AS name");
    i_storeP->i_rows = {{7, 0}};
    RecordingSource source(CDB_kViewType_TABLE);
    CDataBrowser* browser = MakeBrowser(&source, kBW_Tracks);
    browser->GetColumns().InsertColumn(Key4("name"), CM_Key_NONE);
    int repaints = 0;
    QObject::connect(i_storeP->GetModel(), &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    ILibraryUi* ui = CSongDatabase::GetUi();
    ASSERT_NE(ui, nullptr);
    ui->AddChangedProperty(kBW_Tracks, Key4("name"));
    // kDB_UpdateItems on item 7 gives one repaint.
    ui->ControlItems(kBW_Tracks, kDB_UpdateItems, {7});
    EXPECT_EQ(repaints, 1);
    std::vector<UInt32> keys;
    ASSERT_TRUE(ui->GetColumnKeys(kBW_Tracks, &keys));
    EXPECT_EQ(keys, std::vector<UInt32>{Key4("name")});
    EXPECT_TRUE(ui->ColumnExists(kBW_Tracks, Key4("name")));
    // name is a column of the track browser only.
    EXPECT_FALSE(ui->ColumnExists(kBW_Sources, Key4("name")));
    ui->NotifyItem(kBW_Tracks, 0, 11, true);
    EXPECT_FALSE(browser->i_sortingB);
    // The notice of message 11 reaches the source, and the browser is not left sorting.
    EXPECT_EQ(source.Messages(), std::vector<UInt32>{11});
}

} // namespace
