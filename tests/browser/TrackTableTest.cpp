// The browser window's track table over a real song store: the rows the
// table holds follow the window's scroll bar, the mouse wheel moves it, and
// the list's selection comes back on its rows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QWheelEvent>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "browser/CAutoScrollingManager.h"
#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/DataBrowserTestHome.h"
#include "library/SDB_Selection.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kLibrary = 1;
constexpr int kSongs = 300;

// Song s is named "Song NNNN" with NNNN = 301 - s, its library item is
// 10000 + s: by name, row r of the list shows "Song <r + 1>", item
// 10300 - r.
class TrackTable : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        // The store makes the track table's model, as at start-up.
        CBrowserModel_Table::InstallModelFactory();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        i_libraryP = NewList(kSourceDB_LIBRARY, kLibrary);
        AddNamedSongs(i_sql, kLibrary, kSongs);
        i_libraryP->GetSortSpec().Init(kKey("name"), true);
        i_dbP->UpdateSelectedSource(kLibrary);

        i_windowP = std::make_unique<QBrowserWindow>();
        // The model gets its columns before the track list is made over it.
        i_sql->SelectSongTable(kLibrary, 0);
        ASSERT_NE(MakeTrackBrowser(i_windowP.get(), &i_source), nullptr);
        i_tableP = i_windowP->GetTableView();
        i_barP = i_windowP->getScrollBarV();
        // The user sorts the table by name, A to Z.
        i_tableP->SetSort(CBrowserModel_Table::KeyToLogicalIndex(kKey("name")), true);
    }
    void TearDown() override {
        i_windowP.reset();
        LibraryStoreHome::TearDown();
        csql::Database::SetModelFactory(nullptr);
    }

    // The names of the rows the table holds.
    std::vector<std::string> TableNames() {
        std::vector<std::string> names;
        auto* model = static_cast<QSqlQueryModel*>(i_tableP->model());
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->record(row).value("name").toString().toStdString());
        return names;
    }
    // "Song <first>" to "Song <first + count - 1>".
    static std::vector<std::string> Names(int first, int count) {
        std::vector<std::string> names;
        char name[16];
        for (int n = first; n < first + count; ++n) {
            std::snprintf(name, sizeof name, "Song %04d", n);
            names.push_back(name);
        }
        return names;
    }

    SVDatabase* i_sql = nullptr;
    CPlayList* i_libraryP = nullptr;
    RecordingSource i_source{CDB_kViewType_TABLE};
    std::unique_ptr<QBrowserWindow> i_windowP;
    CBrowserView_Table* i_tableP = nullptr;
    QScrollBar* i_barP = nullptr;
};

TEST_F(TrackTable, TheTableHoldsTheRowsInSightAndFollowsItsScrollBar) {
    i_windowP->resize(900, 560);
    i_windowP->show();
    QApplication::processEvents();
    // Shown, the table loaded the rows that fit in its height.
    const int fit = i_tableP->GetNumRowsThatFit();
    ASSERT_GT(fit, 5);
    EXPECT_EQ(i_tableP->model(), i_sql->GetModel());
    EXPECT_EQ(TableNames(), Names(1, fit + 1));
    EXPECT_EQ(i_barP->maximum(), kSongs - fit);
    EXPECT_EQ(i_barP->pageStep(), fit - 1);

    i_barP->setValue(100);
    EXPECT_EQ(TableNames(), Names(101, fit + 1));
    i_barP->setValue(kSongs - fit);
    EXPECT_EQ(TableNames(), Names(kSongs - fit + 1, fit));

    // The list's selection comes back on the row that shows it ("Song
    // 0106" is row 2 of the window), with the selection's signals free.
    i_barP->setValue(103);
    i_libraryP->GetSelection().Insert(10300 - 105);
    i_sql->RestoreSelection(true);
    QItemSelectionModel* selection = i_tableP->selectionModel();
    EXPECT_TRUE(selection->isRowSelected(2, QModelIndex()));
    EXPECT_FALSE(selection->isRowSelected(1, QModelIndex()));
    EXPECT_FALSE(selection->signalsBlocked());
}

// Wheel steps over the table, sent at once, are well within the queue's
// tenth of a second: only the newest counts, and it moves the window's
// scroll bar by half its delta, once.
TEST_F(TrackTable, WheelStepsWithinATenthOfASecondMakeOneScrollByTheNewestHalved) {
    i_windowP->resize(900, 560);
    i_windowP->show();
    QApplication::processEvents();
    const int fit = i_tableP->GetNumRowsThatFit();
    i_barP->setValue(100);
    std::vector<int> moves;
    QObject::connect(i_barP, &QScrollBar::valueChanged, [&](int value) { moves.push_back(value); });
    const auto wheel = [&](int delta) {
        const QPointF at(10, 10);
        QWheelEvent event(at, i_tableP->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(i_tableP->viewport(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(120));
    EXPECT_TRUE(wheel(120));
    EXPECT_TRUE(wheel(-120));
    EXPECT_TRUE(moves.empty());
    ASSERT_TRUE(PumpUntil([&] { return !moves.empty(); }, 5.0));
    // Long enough for a second firing, which must not come.
    PumpFor(0.3);
    EXPECT_EQ(moves, (std::vector<int>{160}));
    EXPECT_EQ(TableNames(), Names(161, fit + 1));

    // Up by two notches at once: 60 rows up per notch, the newest alone.
    moves.clear();
    wheel(240);
    ASSERT_TRUE(PumpUntil([&] { return !moves.empty(); }, 5.0));
    PumpFor(0.3);
    EXPECT_EQ(moves, (std::vector<int>{40}));

    // While a drag scrolls the table, the wheel is swallowed.
    moves.clear();
    i_windowP->GetAutoScrollingManager()->start(60000);
    EXPECT_TRUE(wheel(-120));
    PumpFor(0.3);
    EXPECT_TRUE(moves.empty());
    i_windowP->GetAutoScrollingManager()->stop();
}

} // namespace
