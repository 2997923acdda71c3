// The track table's model: made by the song store for every connection,
// checked by Qt's model tester, put on the tracks view with its columns
// hidden and titled, and its cells' display text, fonts and alignment by
// column kind.

#include <gmock/gmock.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMimeData>
#include <QSqlRecord>

#include <cmath>
#include <memory>
#include <string>

#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/DataBrowserTestHome.h"
#include "foundation/SS_TimeType.h"
#include "library/LibraryTestSupport.h"
#include "platform/cf/CFDate.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kDate = Key4("Date");

UInt32 KeyOf(const std::string& key) {
    UInt32 code = 0;
    for (char c : key) code = code << 8 | UInt8(c);
    return code;
}
// 2024-03-05 17:30 UTC, in seconds since 2001.
constexpr CFAbsoluteTime kWhen = 731352600;

// One row of every kind of column the display text tells apart: item 7.
constexpr const char* kQuery =
    "SELECT 7 AS piIx, 'x' AS name, 'x' AS arts, 'x' AS albm, 0 AS Date, 0 AS DAdd, 1 AS Duet, "
    "0 AS PICH, 3 AS rtng, 2 AS colr, 5 AS tsng";

// Dates for the date columns: 'Date' has one, 'DAdd' none.
class DatedSource : public RecordingSource {
public:
    DatedSource() : RecordingSource(CDB_kViewType_TABLE) {}
    bool GetItemData(unsigned long property, CDataBrowserItem* record) override {
        if (property != kDate) return RecordingSource::GetItemData(property, record);
        CFDateRef date = CFDateCreate(kWhen);
        record->SetValue(date);
        CFRelease(date);
        return true;
    }
};

class TableModel : public DataBrowserTestHome {
protected:
    void SetUp() override {
        DataBrowserTestHome::SetUp();
        SetQuery(kQuery);
        i_storeP->i_rows = {{7, 0}};
        i_browserP = MakeBrowser(&i_source, kBW_Tracks);
        ASSERT_NE(i_browserP, nullptr);
        i_modelP = dynamic_cast<CBrowserModel_Table*>(i_storeP->GetModel());
        ASSERT_NE(i_modelP, nullptr);
        i_viewP = i_windowP->GetTableView();
    }
    static int Column(const std::string& key) { return CBrowserModel_Table::KeyToLogicalIndex(KeyOf(key)); }
    QModelIndex Cell(const std::string& key) { return i_modelP->index(0, Column(key)); }
    std::string Text(const std::string& key) {
        return i_modelP->data(Cell(key), Qt::DisplayRole).toString().toStdString();
    }
    // Shows the columns at the widths and the window.
    void Show(std::initializer_list<std::pair<std::string, int>> widths) {
        for (const auto& [key, width] : widths) {
            const int column = Column(key);
            i_viewP->horizontalHeader()->setSectionHidden(column, false);
            i_viewP->setColumnWidth(column, width);
        }
        i_windowP->show();
        QApplication::processEvents();
    }

    DatedSource i_source;
    CDataBrowser* i_browserP = nullptr;
    CBrowserModel_Table* i_modelP = nullptr;
    CBrowserView_Table* i_viewP = nullptr;
};

// The text of icon columns starts with six-per-em spaces as wide as the
// icon and two more.
testing::Matcher<std::string> IconSpaced(const std::string& text) {
    return testing::MatchesRegex("(\xE2\x80\x86){3,}" + text);
}

TEST_F(TableModel, EveryConnectionOfTheStoreGetsTheTrackTablesModelOnceItIsInstalled) {
    EXPECT_NE(dynamic_cast<CBrowserModel_Table*>(i_storeP->GetModel()), nullptr);
    bool workerHasOne = false;
    OnWorker([&] {
        SVDatabase* handle = SVDatabase::Get();
        workerHasOne = handle && handle != i_storeP && dynamic_cast<CBrowserModel_Table*>(handle->GetModel());
    });
    EXPECT_TRUE(workerHasOne);

    // Without the factory the store keeps to a plain query model.
    csql::Database::SetModelFactory(nullptr);
    bool plain = false;
    OnWorker([&] {
        SVDatabase* handle = SVDatabase::Get();
        plain = handle && handle->GetModel() && !dynamic_cast<CBrowserModel_Table*>(handle->GetModel());
    });
    EXPECT_TRUE(plain);
}

TEST_F(TableModel, PassesQtsModelTesterAndKeepsTheRawValuesTheStoreReads) {
    SetQuery("SELECT 7 AS piIx, 'Dancing Queen' AS name, 'Abba' AS arts UNION ALL "
             "SELECT 8, 'Waterloo', 'Abba'");
    i_storeP->i_rows = {{7, 0}, {8, 1}};
    i_source.i_texts = {{{7, Key4("arts")}, "Abba"}, {{8, Key4("name")}, "Waterloo"}};
    QAbstractItemModelTester tester(i_modelP, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Show({{"name", 150}, {"arts", 100}});
    // A new window of rows resets the model under the tester.
    SetQuery("SELECT 9 AS piIx, 'SOS' AS name, 'Abba' AS arts");
    i_storeP->i_rows = {{9, 0}};
    QApplication::processEvents();

    ASSERT_EQ(i_modelP->rowCount(), 1);
    // The store reads a row's item from its record, not from the text shown.
    EXPECT_EQ(i_modelP->record(0).value("piIx").toLongLong(), 9);
    EXPECT_EQ(i_modelP->data(i_modelP->index(0, 1), Qt::EditRole).toString(), "SOS");
    EXPECT_EQ(i_storeP->SVDatabase::ModelRowIndex_to_PLI_ID(0, true), 9u);
}

TEST_F(TableModel, ConfiguringHidesEveryColumnUnderItsDisplayName) {
    QHeaderView* header = i_viewP->horizontalHeader();
    ASSERT_EQ(i_modelP->columnCount(), 11);
    for (int column = 0; column < 11; ++column) EXPECT_TRUE(header->isSectionHidden(column)) << column;
    const auto title = [&](const std::string& key) {
        return i_modelP->headerData(Column(key), Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    };
    EXPECT_EQ(title("piIx"), "PLI");
    EXPECT_EQ(title("arts"), "Artist");
    EXPECT_EQ(title("Date"), "Date");
    EXPECT_EQ(title("Duet"), "Duet");
    EXPECT_EQ(title("PICH"), "Key Adjust");
    EXPECT_THAT(title("name"), IconSpaced("Song Name"));
    EXPECT_EQ(header->defaultAlignment(), Qt::AlignLeft);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_EQ(header->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(TableModel, ConfiguringWithoutTheViewOrWithAPlainModelSetsNoModelAndGoesOn) {
    RecordingAlertPresenter alerts;
    // A store that opened before the factory was installed.
    i_viewP->setModel(nullptr);
    csql::Database::SetModelFactory(nullptr);
    SVDatabase::DisposeMain();
    CFileRef file;
    ASSERT_TRUE(SVDatabase::DBFile_Exists(&file, true));
    i_storeP = new WindowedStore(file.path());
    SetQuery(kQuery);
    EXPECT_EQ(CBrowserModel_Table::ConfigureModel(), i_viewP);
    EXPECT_EQ(i_viewP->model(), nullptr);

    // The window is gone: the assertion, and nothing else.
    i_windowP.reset();
    EXPECT_EQ(CBrowserModel_Table::ConfigureModel(), nullptr);
    EXPECT_TRUE(Asserted(alerts, "tableViewP"));
}

TEST_F(TableModel, DisplayTextByColumnKind) {
    i_source.i_texts = {{{7, Key4("arts")}, "Abba"}, {{7, Key4("albm")}, ""}, {{7, Key4("name")}, ""}};
    struct Case {
        const char* key;
        const char* text;
    } const cases[] = {
        {"arts", "Abba"}, // the data source's text
        {"albm", "-"},    // an empty text
        {"DAdd", "-"},    // a date column without a date
        {"Duet", ""},     // a check box
        {"PICH", ""},     // a popup of integers
        {"rtng", ""},     // stars
        {"colr", ""},     // a colour label
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.key), c.text) << c.key;
    // A name begins with the icon's room even when there is none.
    EXPECT_THAT(Text("name"), IconSpaced("-"));
    i_source.i_texts[{7, Key4("name")}] = "Fernando";
    i_browserP->GetDataBrowserItem(7)->SetProperty(Key4("name"));
    i_browserP->GetDataBrowserItem(7)->RemoveProperty();
    EXPECT_THAT(Text("name"), IconSpaced("Fernando"));
}

TEST_F(TableModel, ADateTakesTheLongestFormThatFitsTheCellLessTheIconsRoom) {
    SuperString full, shortest;
    full.Set(kWhen, kSS_Time_Pretty_Full);
    shortest.Set(kWhen, kSS_Time_Pretty_Date);
    ASSERT_NE(full, shortest);
    Show({{"Date", 600}});
    EXPECT_EQ(Text("Date"), full.utf8_cstr());
    // Narrower than any form: the last, shortest one.
    i_viewP->setColumnWidth(Column("Date"), 30);
    EXPECT_EQ(Text("Date"), shortest.utf8_cstr());
    // A cell exactly the full form's width plus the 19 pixels: still the
    // full form; a pixel less is too narrow for it. (The cell is the
    // column less its grid line.)
    const QFontMetricsF metrics(i_modelP->data(Cell("Date"), Qt::FontRole).value<QFont>());
    const int grid = i_viewP->columnWidth(Column("Date")) - i_viewP->visualRect(Cell("Date")).width();
    const int fits = int(std::ceil(metrics.horizontalAdvance(full.q_str()))) + 19 + grid;
    i_viewP->setColumnWidth(Column("Date"), fits);
    EXPECT_EQ(Text("Date"), full.utf8_cstr());
    i_viewP->setColumnWidth(Column("Date"), fits - 1);
    EXPECT_NE(Text("Date"), full.utf8_cstr());
}

TEST_F(TableModel, FlushRightColumnsAlignRightInCellsAndHeader) {
    struct Case {
        const char* key;
        int cell;
        int header;
    } const cases[] = {
        {"tsng", 130, 2}, // "# Sung" is flush right: right and centred vertically
        {"Date", 130, 2},
        {"arts", 129, 1},
        {"name", 129, 1},
    };
    for (const Case& c : cases) {
        const int column = Column(c.key);
        EXPECT_EQ(i_modelP->data(i_modelP->index(0, column), Qt::TextAlignmentRole).toInt(), c.cell) << c.key;
        EXPECT_EQ(i_modelP->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), c.header) << c.key;
    }
    // The vertical header is the base's.
    EXPECT_FALSE(i_modelP->headerData(0, Qt::Vertical, Qt::TextAlignmentRole).isValid());
}

TEST_F(TableModel, AKeyThatIsNoColumnAssertsAndGivesMinusOne) {
    RecordingAlertPresenter alerts;
    EXPECT_EQ(CBrowserModel_Table::KeyToLogicalIndex(Key4("cmmt")), -1);
    EXPECT_TRUE(Asserted(alerts, "logicalIndexI != -1"));
    EXPECT_EQ(CBrowserModel_Table::LogicalIndexToKey(11), CM_Key_NONE);
    EXPECT_EQ(CBrowserModel_Table::LogicalIndexToKey(0), Key4("piIx"));
}

TEST_F(TableModel, AVisibleCellCanBeDraggedAndIsNotEditedAsTextUntilTheProgramOpensIt) {
    const QModelIndex artist = Cell("arts");
    // Out of sight a cell keeps the base's flags.
    EXPECT_FALSE(i_modelP->flags(artist) & Qt::ItemIsDragEnabled);
    Show({{"arts", 100}});
    const Qt::ItemFlags shown = i_modelP->flags(artist);
    EXPECT_TRUE(shown & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(shown & Qt::ItemIsEditable);
    EXPECT_TRUE(shown & Qt::ItemIsSelectable);
    EXPECT_TRUE(shown & Qt::ItemIsEnabled);
}

TEST_F(TableModel, ASortOfTheModelIsToldToTheTrackBrowserAsSortingAndSorted) {
    i_source.i_notes.clear();
    bool sortingDuring = false;
    i_source.i_onNotify = [&](DataBrowserItemID, UInt32) { sortingDuring = i_browserP->i_sortingB; };
    Q_EMIT i_modelP->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT i_modelP->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // A change that is no sort says nothing.
    Q_EMIT i_modelP->layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    EXPECT_EQ(i_source.i_notes, (std::vector<RecordingSource::Note>{{0, 11}, {0, 12}}));
    EXPECT_TRUE(sortingDuring);
    EXPECT_FALSE(i_browserP->i_sortingB);
}

TEST_F(TableModel, DraggedRowsCarryTheItemModelDataList) {
    std::unique_ptr<QMimeData> data(i_modelP->mimeData({Cell("arts")}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{"application/x-qabstractitemmodeldatalist"});
}

} // namespace
