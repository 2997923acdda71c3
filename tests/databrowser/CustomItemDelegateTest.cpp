// The track table's cells as painted into a grab of the table: colour
// labels, the drop line, check boxes and popup combo boxes; the popup menus
// a press opens; the line editors and what they hand to the data source
// between the notifications of the edit.

#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>

#include "databrowser/CModelCell.h"
#include "databrowser/CustomItemDelegate.h"
#include "databrowser/TrackCellsTestHome.h"
#include "platform/appkit/PlatformBridge.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"

namespace {

// Kept only for its initialiser, which hands a new WorkerTestEnv to the file-environment macro;
// [[maybe_unused]] silences the warning for a pointer that is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);


// The exact colour the label test expects for a row whose label popup index is 5; pixels are
// compared for equality, so this must match the painted colour to the last bit.
const QColor kYellowLabel(0xFF, 0xE0, 0x42);
const QColor kWhite(Qt::white);

// Writes down the check boxes the application's style draws.
class CheckBoxRecorder : public QProxyStyle {
public:
    // The drawing is forwarded to a Fusion base style, which the proxy takes ownership of, so the
    // boxes look the same whatever the platform's default style is.
    CheckBoxRecorder() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Only CE_CheckBox calls are written down, and every call is still forwarded, so the
        // painting is unchanged while a test can count the boxes of one grab.
        if (element == CE_CheckBox) i_boxes.push_back({option->rect, option->state});
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    struct Box {
        QRect rect;
        QStyle::State state;
    };
    // Mutable because drawControl is const; a test clears it before each grab so that the size
    // check counts one paint only.
    mutable std::vector<Box> i_boxes;
};

// The application's menu of the vocal channel's values.
QMenu* VocalMenu(short id) {
    // Built on the first call and kept for the process, so the delegate shows the same menu whose
    // check marks the choice test later inspects.
    static QMenu* s_menu = [] {
        auto* menu = new QMenu;
        menu->setObjectName(QStringLiteral("menu_212"));
        for (const char* text : {"Both", "Left", "Right"}) menu->addAction(QString::fromLatin1(text));
        return menu;
    }();
    // Any id but 212 finds no menu.
    return id == 212 ? s_menu : nullptr;
}

// Answers the menu that pops up next: chooses its entry (0: leaves it) and
// writes down where it showed and which entry it checked.
class PopupAnswer {
public:
    // The menu's exec blocks the test, so the answer polls every 10 ms from inside that menu's
    // event loop until a popup is active.
    explicit PopupAnswer(int entry) {
        QObject::connect(&i_timer, &QTimer::timeout, [this, entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // No popup yet: keep polling; once one is found the timer stops, so each answer
            // handles a single menu.
            if (!menu) return;
            i_timer.stop();
            i_shownB = true;
            i_at = menu->pos();
            const QList<QAction*> actions = menu->actions();
            // i_checked ends as the 1-based position of the last checked entry, or 0 when none is;
            // with the vocal value 2 the choice test expects 2.
            for (int n = 0; n < actions.size(); ++n)
                if (actions[n]->isChecked()) i_checked = n + 1;
            if (entry > 0) menu->setActiveAction(actions[entry - 1]);
            // A positive entry is made active and Return chooses it; entry 0 sends Escape, which
            // closes the menu with no choice.
            QKeyEvent key(QEvent::KeyPress, entry > 0 ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &key);
        });
        i_timer.start(10);
    }
    // A member, so leaving the answer's scope also stops a timer that never found a menu.
    QTimer i_timer;
    bool i_shownB = false;
    QPoint i_at;
    int i_checked = 0;
};

class Delegate : public TrackCellsTestHome {
public:
    void SetUp() override {
        TrackCellsTestHome::SetUp();
        // Every test looks menus up through VocalMenu; TearDown puts back the null finder so no
        // later fixture inherits it.
        CDataBrowserItem::SetMenuFinder(&VocalMenu);
    }
    void TearDown() override {
        CDataBrowserItem::SetMenuFinder(nullptr);
        TrackCellsTestHome::TearDown();
    }

    // The viewport is grabbed, so its pixels share the viewport coordinates that visualRect gives
    // in Cell.
    QImage Grab() { return i_viewP->viewport()->grab().toImage(); }
    QRect Cell(int row, UInt32 key) { return i_viewP->visualRect(Index(row, key)); }
    // Null when the view paints through some other delegate, which the first test rules out.
    CustomItemDelegate* TheDelegate() { return dynamic_cast<CustomItemDelegate*>(i_viewP->itemDelegate()); }
    // Cells of a key show a button of the type.
    static void SetButton(UInt32 key, short type) {
        // The hook is a captureless lambda, so the key and type it answers with live in statics;
        // each call overwrites them, and every other key answers -1, which the tests use as no
        // button.
        static UInt32 s_key;
        static short s_type;
        s_key = key;
        s_type = type;
        CDB_ListHooks hooks;
        hooks.buttonControlType = [](CPlayList*, UInt32 asked) -> short { return asked == s_key ? s_type : -1; };
        CDB_ListHooks::Set(hooks);
    }
    // Calls editorEvent directly with a default option instead of going through the view; the
    // result is whether the delegate took the press, and the global point lets the menu place
    // itself.
    bool Press(int row, UInt32 key, const QPoint& at, Qt::MouseButton button) {
        const QPoint global = i_viewP->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
        QStyleOptionViewItem option;
        return TheDelegate()->editorEvent(&press, i_storeP->GetModel(), option, Index(row, key));
    }
};

TEST_F(Delegate, TheTableViewPaintsItsCellsThroughIt) {
    ShowTable(1, {kName});
    EXPECT_NE(TheDelegate(), nullptr);
}

TEST_F(Delegate, ALabelFillsEveryCellOfItsRowAndNoLabelLeavesTheBackground) {
    // Rows 0 and 1 get label answers and row 2 none; pixels are sampled near each cell's right
    // edge, top and bottom, away from its text.
    const std::vector<unsigned long> ids = ShowTable(3, {kName, kArtist, kDuet});
    // Popup index 5 is label 3, index 1 no label; the last row has no answer.
    i_source.i_values[{ids[0], kLabel}] = TypedSource::Int(5);
    i_source.i_values[{ids[1], kLabel}] = TypedSource::Int(1);
    const QImage image = Grab();
    for (UInt32 key : {kName, kArtist, kDuet}) {
        SCOPED_TRACE(OSTypeToString(key).std_str());
        for (int row = 0; row < 3; ++row) {
            const QRect cell = Cell(row, key);
            ASSERT_FALSE(cell.isEmpty());
            const QColor expected = row == 0 ? kYellowLabel : kWhite;
            // Stepping one pixel in from right and top keeps the sample off the grid lines.
            EXPECT_EQ(image.pixelColor(cell.right() - 1, cell.top() + 1), expected) << row;
            EXPECT_EQ(image.pixelColor(cell.right() - 1, cell.bottom() - 1), expected) << row;
        }
    }
}

TEST_F(Delegate, TheDropLineLiesOnTheTargetRowsEdgeOfTheSortOrder) {
    ShowTable(3, {kName, kArtist});
    // Were the accent white, the accent checks would be testing the bare background, so the test
    // stops here.
    const QColor accent = QtGetAccentColor(0);
    ASSERT_NE(accent, kWhite);
    // Row 1 becomes the drop target; the line should follow the list's sort direction.
    i_tableP->HiliteItem(Index(1, kName));
    const struct {
        bool ascending;
        std::vector<int> accentRows; // offsets from the cell's top
        std::vector<int> plainRows;
    } cases[] = {
        // The line's upper half falls on the grid line above the row.
        {false, {-2, -1}, {-3, 0, 1}},
        {true, {0}, {-1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascending);
        i_listP->SetSortAscending(c.ascending);
        const QImage image = Grab();
        for (UInt32 key : {kName, kArtist}) {
            const QRect cell = Cell(1, key);
            // Worked case: descending puts the edge at bottom()+1, so rows bottom()-1 and bottom()
            // must be accent and bottom()-2, bottom()+1 and bottom()+2 not; ascending expects only
            // top() accent.
            const int edge = c.ascending ? cell.top() : cell.bottom() + 1;
            // Left, centre and right of both cells check that the line spans the row's whole
            // width.
            for (int x : {cell.left(), cell.center().x(), cell.right()}) {
                for (int dy : c.accentRows) EXPECT_EQ(image.pixelColor(x, edge + dy), accent) << x << "," << dy;
                for (int dy : c.plainRows) EXPECT_NE(image.pixelColor(x, edge + dy), accent) << x << "," << dy;
            }
        }
        // Other rows have no line.
        const QRect other = Cell(0, kName);
        EXPECT_NE(image.pixelColor(other.center().x(), other.top()), accent);
        EXPECT_NE(image.pixelColor(other.center().x(), other.bottom()), accent);
    }
}

TEST_F(Delegate, ACheckBoxIsCentredAndSunkenOnlyWhileTheButtonIsHeldOverIt) {
    // For a 100 by 30 cell at the origin the box runs from x 44 to 54 and y 11 to 20; the second
    // case puts it 5 pixels into a 21-wide cell at x 200, with the same 11-pixel offset below the
    // cell's top of 30.
    EXPECT_EQ(CustomItemDelegate::CheckBoxRect(QRect(0, 0, 100, 30), QSize(13, 13)),
              QRect(QPoint(44, 11), QPoint(54, 20)));
    EXPECT_EQ(CustomItemDelegate::CheckBoxRect(QRect(200, 30, 21, 30), QSize(13, 13)),
              QRect(QPoint(205, 41), QPoint(215, 50)));
    auto* recorder = new CheckBoxRecorder;
    // QApplication takes ownership of the recorder; it stays the style for the grabs below.
    QApplication::setStyle(recorder);
    const std::vector<unsigned long> ids = ShowTable(1, {kDuet, kName}, 120);
    // Narrowing the name column leaves the duet cell's width alone.
    i_viewP->horizontalHeader()->resizeSection(Column(kName), 40);
    i_source.i_values[{ids[0], kDuet}] = TypedSource::Bool(true);
    const QRect cell = Cell(0, kDuet);
    const QPoint centre = cell.center();
    struct Case {
        const char* what;
        bool pressed;
        QPoint mouse;
        bool sunken;
    };
    const Case cases[] = {
        {"not pressed", false, centre, false},
        {"pressed, mouse over the box", true, centre, true},
        {"pressed, mouse off the box", true, QPoint(cell.left() + 2, centre.y()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sunken state is expected only when this cell is the pressed one and the cursor is
        // over its box, so both are set per case.
        i_viewP->SetPressedIndex(c.pressed ? Index(0, kDuet) : QModelIndex());
        // The real cursor is moved, in global coordinates, because the delegate's result depends
        // on where the mouse is.
        QCursor::setPos(i_viewP->viewport()->mapToGlobal(c.mouse));
        recorder->i_boxes.clear();
        Grab();
        ASSERT_EQ(recorder->i_boxes.size(), 1u);
        const CheckBoxRecorder::Box& box = recorder->i_boxes[0];
        EXPECT_LE(std::abs(box.rect.center().x() - centre.x()), 1);
        // The centre may miss the cell's centre by 1 pixel across and 4 down.
        EXPECT_LE(std::abs(box.rect.center().y() - centre.y()), 4);
        // State_On follows from the true value stored for the duet cell.
        EXPECT_TRUE(box.state & QStyle::State_On);
        EXPECT_EQ(bool(box.state & QStyle::State_Sunken), c.sunken);
    }
    // The same box in a narrow column.
    i_viewP->horizontalHeader()->resizeSection(Column(kDuet), 24);
    i_viewP->SetPressedIndex(QModelIndex());
    recorder->i_boxes.clear();
    Grab();
    ASSERT_EQ(recorder->i_boxes.size(), 1u);
    EXPECT_LE(std::abs(recorder->i_boxes[0].rect.center().x() - Cell(0, kDuet).center().x()), 1);
}

TEST_F(Delegate, APopupComboBoxIsInsetOnlyInACellWiderThanFifty) {
    const struct {
        QRect cell;
        double font;
        QRect combo;
    } rects[] = {
        {QRect(0, 0, 50, 30), 11, QRect(0, 1, 50, 28)},
        {QRect(0, 0, 51, 30), 11, QRect(10, 1, 31, 28)},
        {QRect(0, 0, 51, 30), 24, QRect(10, 2, 31, 26)},
        {QRect(0, 0, 51, 30), 9, QRect(10, 0, 31, 30)},
    };
    for (const auto& r : rects) EXPECT_EQ(CustomItemDelegate::ComboBoxRect(r.cell, r.font), r.combo) << r.font;

    const std::vector<unsigned long> ids = ShowTable(1, {kVocal, kName}, 50);
    i_source.i_values[{ids[0], kVocal}] = TypedSource::Int(2);
    for (int width : {50, 51}) {
        SCOPED_TRACE(width);
        // The grid line takes a pixel of the section.
        i_viewP->horizontalHeader()->resizeSection(Column(kVocal), width + 1);
        const QImage image = Grab();
        const QRect cell = Cell(0, kVocal);
        ASSERT_EQ(cell.width(), width);
        const int y = cell.top() + 4;
        // Wider than 50: 4 pixels in is still the white margin and 12 pixels in is the combo; at
        // 50 the combo starts at the cell's edge.
        if (cell.width() > 50) {
            EXPECT_EQ(image.pixelColor(cell.left() + 4, y), kWhite);
            EXPECT_NE(image.pixelColor(cell.left() + 12, y), kWhite);
        } else {
            EXPECT_NE(image.pixelColor(cell.left() + 1, y), kWhite);
        }
    }
}

TEST_F(Delegate, OnlyALeftPressOnThePopupOrItsButtonOpensTheMenu) {
    const std::vector<unsigned long> ids = ShowTable(1, {kVocal, kName}, 80, true);
    i_source.i_values[{ids[0], kVocal}] = TypedSource::Int(2);
    const QRect cell = Cell(0, kVocal);
    const QPoint inside = cell.center();
    // Three pixels past the cell's right edge, in the name column beside it.
    const QPoint outside(cell.right() + 3, cell.center().y());
    const struct {
        const char* what;
        short button; // the cell's button
        QPoint at;
        Qt::MouseButton mouse;
        bool taken;
    } cases[] = {
        {"no popup", -1, inside, Qt::LeftButton, false},
        {"a right press on a value popup", kCDB_Button_ValuePopup, inside, Qt::RightButton, false},
        {"a right press on a popup button", kCDB_Button_Popup, inside, Qt::RightButton, false},
        {"a left press outside the popup button", kCDB_Button_Popup, outside, Qt::LeftButton, false},
        {"a left press on the popup button's edge", kCDB_Button_Popup, cell.bottomRight(), Qt::LeftButton, true},
        {"a left press anywhere on a value popup", kCDB_Button_ValuePopup, outside, Qt::LeftButton, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetButton(kVocal, c.button);
        // Escape answers any menu that does open; i_shownB shows whether one did.
        PopupAnswer answer(0);
        EXPECT_EQ(Press(0, kVocal, c.at, c.mouse), c.taken);
        EXPECT_EQ(answer.i_shownB, c.taken);
    }
    // No mouse event at all.
    RecordingAlertPresenter alerts;
    // A press of mouse type that is not a QMouseEvent: the delegate reports an assertion naming
    // mouse_eventP, declines it, and neither stores anything nor notifies.
    QEvent notMouse(QEvent::MouseButtonPress);
    QStyleOptionViewItem option;
    EXPECT_FALSE(TheDelegate()->editorEvent(&notMouse, i_storeP->GetModel(), option, Index(0, kVocal)));
    EXPECT_TRUE(Asserted(alerts, "mouse_eventP"));
    EXPECT_TRUE(i_source.i_stored.empty());
    EXPECT_TRUE(i_source.EditTimeline().empty());
}

TEST_F(Delegate, AChoiceInAValuePopupGoesToTheDataSourceAndInAPopupButtonToTheItem) {
    const std::vector<unsigned long> ids = ShowTable(1, {kVocal, kName}, 80, true);
    i_source.i_values[{ids[0], kVocal}] = TypedSource::Int(2);
    CSongMeta* meta = i_dbP->GetSong_NoIdle(100)->GetMeta();
    // A song value of 0 makes the popup button's later change to the song visible.
    meta->SetValue(kVocal, 0L);
    const QRect cell = Cell(0, kVocal);

    // A value popup, pressed through the view itself.
    SetButton(kVocal, kCDB_Button_ValuePopup);
    {
        PopupAnswer answer(3);
        QMouseEvent press(QEvent::MouseButtonPress, cell.center(), i_viewP->viewport()->mapToGlobal(cell.center()),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Sent to the viewport, so the press goes through the view's own handling before it
        // reaches the delegate.
        QCoreApplication::sendEvent(i_viewP->viewport(), &press);
        ASSERT_TRUE(answer.i_shownB);
        // The stored value 2 shows the menu's second entry checked while the menu is open.
        EXPECT_EQ(answer.i_checked, 2);
        // The menu opens 5 pixels right of the cell's top-left corner, in global coordinates.
        EXPECT_EQ(answer.i_at, i_viewP->viewport()->mapToGlobal(cell.topLeft()) + QPoint(5, 0));
    }
    // A popup's cell keeps the text of its entry, which the source never gave.
    EXPECT_EQ(i_source.i_stored, (std::vector<TypedSource::Stored>{{ids[0], kVocal, "", 3}}));
    EXPECT_EQ(i_source.EditTimeline(), (std::vector<UInt32>{kStoredMark, 4}));
    // The menu's own check marks are left as they were.
    for (QAction* action : VocalMenu(212)->actions()) EXPECT_FALSE(action->isChecked());

    // A popup button's choice is applied to the song once the event is over.
    SetButton(kVocal, kCDB_Button_Popup);
    i_source.i_notes.clear();
    {
        PopupAnswer answer(2);
        // Entry 2 of a popup button changes the song, not the data source: only message 4 is
        // noted, and the song's value moves from 0 to 1 only after pending events run.
        EXPECT_TRUE(Press(0, kVocal, cell.center(), Qt::LeftButton));
    }
    EXPECT_EQ(i_source.EditTimeline(), (std::vector<UInt32>{4}));
    EXPECT_EQ(meta->GetAsInteger(kVocal), 0);
    QApplication::processEvents();
    EXPECT_EQ(meta->GetAsInteger(kVocal), 1);

    // Leaving the menu chooses nothing.
    i_source.i_notes.clear();
    {
        PopupAnswer answer(0);
        EXPECT_TRUE(Press(0, kVocal, cell.center(), Qt::LeftButton));
    }
    QApplication::processEvents();
    // Escaping a popup button's menu sends no notification and leaves the song's value at 1.
    EXPECT_TRUE(i_source.EditTimeline().empty());
    EXPECT_EQ(meta->GetAsInteger(kVocal), 1);
}

TEST_F(Delegate, APressWithTheSelectionSignalsBlockedIsReportedAndUnblocksThem) {
    const std::vector<unsigned long> ids = ShowTable(1, {kVocal, kName});
    i_source.i_values[{ids[0], kVocal}] = TypedSource::Int(2);
    SetButton(kVocal, kCDB_Button_ValuePopup);
    // With the selection model's signals blocked, the press is still taken, but an assertion
    // naming currently_blockedB is reported and the signals end up unblocked.
    i_viewP->selectionModel()->blockSignals(true);
    RecordingAlertPresenter alerts;
    PopupAnswer answer(0);
    EXPECT_TRUE(Press(0, kVocal, Cell(0, kVocal).center(), Qt::LeftButton));
    EXPECT_TRUE(Asserted(alerts, "!currently_blockedB"));
    EXPECT_FALSE(i_viewP->selectionModel()->signalsBlocked());
}

TEST_F(Delegate, EachValueTypeGetsItsEditorAndEveryEditStartIsTold) {
    const std::vector<unsigned long> ids = ShowTable(1, {kName, kYear, kCents, kDuet});
    i_source.i_values[{ids[0], kYear}] = TypedSource::Int(1999);
    const struct {
        UInt32 key;
        bool lineEdit;
        const char* validator;
        const char* text;
    } cases[] = {
        {kName, true, "", "-"},
        {kYear, true, "QIntValidator", "1999"},
        {kCents, true, "QDoubleValidator", "-"},
        {kDuet, false, "", ""},
    };
    QStyleOptionViewItem option;
    for (const auto& c : cases) {
        SCOPED_TRACE(OSTypeToString(c.key).std_str());
        i_source.i_notes.clear();
        QWidget* editor = TheDelegate()->createEditor(i_viewP->viewport(), option, Index(0, c.key));
        // Every key notes message 3 for the row when its editor is asked for, including the duet
        // key, which gets no editor.
        EXPECT_EQ(i_source.i_notes, (std::vector<RecordingSource::Note>{{ids[0], 3}}));
        auto* line = qobject_cast<QLineEdit*>(editor);
        EXPECT_EQ(line != nullptr, c.lineEdit);
        if (!line) {
            EXPECT_EQ(editor, nullptr);
            continue;
        }
        const QValidator* validator = line->validator();
        EXPECT_EQ(std::string(validator ? validator->metaObject()->className() : ""), c.validator);
        TheDelegate()->setEditorData(line, Index(0, c.key));
        // A cell with no value fills the editor with "-"; the year shows its number.
        EXPECT_EQ(line->text().toStdString(), c.text);
        // The editor's parent is the viewport, so it is deleted here rather than left there for
        // the rest of the test.
        delete editor;
    }
}

TEST_F(Delegate, AnEditedNumberStoresItsLeadingDigitsAndNothingThatDoesNotFit) {
    const std::vector<unsigned long> ids = ShowTable(1, {kYear, kName});
    const struct {
        const char* typed;
        bool stored;
        SInt32 number;
    } cases[] = {
        {"12abc", true, 12},
        {"", true, 0},
        {"abc", true, 0},
        {"  +7 ", true, 7},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"99999999999", false, 0},
        {"-99999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        i_source.i_stored.clear();
        i_source.i_notes.clear();
        QLineEdit line;
        line.setText(QString::fromLatin1(c.typed));
        TheDelegate()->setModelData(&line, i_storeP->GetModel(), Index(0, kYear));
        if (c.stored) {
            ASSERT_EQ(i_source.i_stored.size(), 1u);
            EXPECT_EQ(i_source.i_stored[0].number, c.number);
            EXPECT_EQ(i_source.i_stored[0].property, kYear);
        } else {
            EXPECT_TRUE(i_source.i_stored.empty());
        }
        // The edit ends either way.
        EXPECT_EQ(i_source.i_notes.back(), (RecordingSource::Note{ids[0], 4}));
    }
    // A text is stored as typed.
    i_source.i_stored.clear();
    QLineEdit line;
    line.setText(QStringLiteral("12abc"));
    TheDelegate()->setModelData(&line, i_storeP->GetModel(), Index(0, kName));
    // A text property keeps every character as typed, and its number is 0.
    EXPECT_EQ(i_source.i_stored, (std::vector<TypedSource::Stored>{{ids[0], kName, "12abc", 0}}));
}

TEST_F(Delegate, ReturnStoresBetweenTheEditsNotificationsAndEscapeEndsWithoutEither) {
    const std::vector<unsigned long> ids = ShowTable(1, {kName, kArtist});
    i_source.i_values[{ids[0], kName}] = TypedSource::Text("Old");
    const struct {
        const char* what;
        int key;
        std::vector<UInt32> messages;
        size_t stored;
    } cases[] = {
        {"Return", Qt::Key_Return, {3, kStoredMark, 4}, 1},
        {"Escape", Qt::Key_Escape, {3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value the case before stored is asked again.
        CDataBrowserItem* record = i_tableP->GetDataBrowserItem(ids[0]);
        // Setting and removing the property drops the value the case before stored, so opening the
        // editor asks the source again and should show "Old".
        record->SetProperty(kName);
        record->RemoveProperty();
        i_viewP->userEdit(Index(0, kName));
        i_source.i_notes.clear();
        i_source.i_stored.clear();
        i_viewP->openPersistentEditor(Index(0, kName));
        auto* line = qobject_cast<QLineEdit*>(i_viewP->indexWidget(Index(0, kName)));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), "Old");
        line->setText(QStringLiteral("New"));
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &key);
        // After the key the whole text is selected and the cell no longer allows inline editing.
        EXPECT_EQ(line->selectedText().toStdString(), "New");
        EXPECT_FALSE(i_viewP->AllowInlineTextEdit(Index(0, kName)));
        // Losing the focus finishes nothing more.
        line->clearFocus();
        // Losing focus and an extra editingFinished after the key must add nothing: Return gives
        // 3, stored, 4 and one store; Escape gives only 3 and no store.
        Q_EMIT line->editingFinished();
        QApplication::processEvents();
        EXPECT_EQ(i_source.EditTimeline(), c.messages);
        EXPECT_EQ(i_source.i_stored.size(), c.stored);
        // Closing the editor lets the next case open a fresh one.
        i_viewP->closePersistentEditor(Index(0, kName));
    }
}

TEST_F(Delegate, AFinishedEditIsStoredOnceAndClosed) {
    const std::vector<unsigned long> ids = ShowTable(1, {kName, kArtist});
    i_viewP->userEdit(Index(0, kName));
    i_viewP->openPersistentEditor(Index(0, kName));
    auto* line = qobject_cast<QLineEdit*>(i_viewP->indexWidget(Index(0, kName)));
    ASSERT_NE(line, nullptr);
    i_source.i_notes.clear();
    line->setText(QStringLiteral("Typed"));
    // Emitted twice, yet one store and one message 4 follow; no 3 shows, because the notes were
    // cleared after the editor opened.
    Q_EMIT line->editingFinished();
    Q_EMIT line->editingFinished();
    EXPECT_EQ(i_source.i_stored, (std::vector<TypedSource::Stored>{{ids[0], kName, "Typed", 0}}));
    EXPECT_EQ(i_source.EditTimeline(), (std::vector<UInt32>{kStoredMark, 4}));
    EXPECT_FALSE(i_viewP->AllowInlineTextEdit(Index(0, kName)));
    i_viewP->closePersistentEditor(Index(0, kName));
}

} // namespace
