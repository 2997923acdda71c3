/*
 * Builds the browser window, a splitter of the sources tree and a track area whose table view sits
 * beside a separate vertical scroll bar; moving that bar asks SVDatabase to load the shown list's
 * rows from its value. The constructor registers the window in an atomic global read by Get, hands
 * QtActivityView a finder, filters application events and installs the window as the library's
 * interface. The destructor undoes these, clearing the global only while it still points at this
 * window. The two data browsers are owned here and deleted by DisposeBrowsers, from Dispose or the
 * destructor.
 */
#include "browser/QBrowserWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSplitter>

#include <atomic>

#include "browser/CAutoScrollingManager.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataBrowser.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/QtActivityView.h"

namespace {
// Set by the constructor; cleared by compare-and-swap so a teardown never unregisters a different
// window.
std::atomic<QBrowserWindow*> s_browserP{nullptr};

// Task rows go to the activity list of the browser window while one exists.
QtActivityView* BrowserActivityView() {
    // allowNone is true, so having no window gives null without an assertion.
    QBrowserWindow* browser = QBrowserWindow::Get(true);
    return browser ? browser->GetActivityView() : nullptr;
}
} // namespace

QBrowserWindow::QBrowserWindow(QWidget* parent) : QtWindow(kPrefWind_Browser, {}, parent) {
    s_browserP.store(this);
    // The finder looks the window up on each call rather than capturing this.
    QtActivityView::SetFinder(&BrowserActivityView);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);

    // The sources on the left, the tracks on the right with the scroll bar
    // that counts the whole list's rows.
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    // GetControl finds controls other than 25 and 26 by child names of the form "id_NN", so this
    // name makes the splitter control 5.
    splitter->setObjectName("id_05");
    i_treeViewP = new CBrowserView_Tree(splitter);
    i_treeViewP->setObjectName("treeView");
    auto* tracks = new QWidget(splitter);
    auto* grid = new QGridLayout(tracks);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    i_tableViewP = new CBrowserView_Table(tracks);
    i_tableViewP->setObjectName("tableView");
    i_scrollBarVP = new QScrollBar(Qt::Vertical, tracks);
    i_scrollBarVP->setObjectName("tableScrollBarV");
    i_scrollBarVP->setMaximum(0);
    // The scroll bar stands for the whole list: moving it loads the rows
    // from its value on.
    QObject::connect(i_scrollBarVP, &QScrollBar::valueChanged, this, [](int first) {
        CSongDatabase* db = CSongDatabase::Get();
        CPlayList* shown = db ? db->GetSelectedPlayList(false) : nullptr;
        SVDatabase* sql = SVDatabase::Get();
        if (shown && sql) sql->SelectSongTableForScroll(shown->GetID(), first);
    });
    grid->addWidget(i_tableViewP, 0, 0);
    grid->addWidget(i_scrollBarVP, 0, 1);
    splitter->addWidget(i_treeViewP);
    splitter->addWidget(tracks);
    splitter->setStretchFactor(1, 1);
    // Starting widths in pixels; the stretch factor gives any extra width to the track side.
    splitter->setSizes({185, 600});
    setCentralWidget(splitter);
    resize(900, 560);
    i_autoScrollP = new CAutoScrollingManager(this);

    CSongDatabase::SetUi(this);
}

QBrowserWindow::~QBrowserWindow() {
    if (CSongDatabase::GetUi() == this) CSongDatabase::SetUi(nullptr);
    DisposeBrowsers();
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    QBrowserWindow* self = this;
    // On failure self receives the registered pointer, which is not used.
    s_browserP.compare_exchange_strong(self, nullptr);
}

void QBrowserWindow::DisposeBrowsers() {
    CDataBrowser* sources = i_sourcesBrowserP;
    // The field is cleared before the delete, so GetDataBrowser answers null while the browser is
    // being destroyed.
    i_sourcesBrowserP = nullptr;
    delete sources;
    CDataBrowser* tracks = i_tracksBrowserP;
    i_tracksBrowserP = nullptr;
    delete tracks;
}

CDataBrowser** QBrowserWindow::GetDataBrowserPP(BW_ControlType control) {
    // Any control other than the sources maps to the tracks field.
    return control == kBW_Sources ? &i_sourcesBrowserP : &i_tracksBrowserP;
}

CDataBrowser* QBrowserWindow::GetDataBrowser(BW_ControlType control) {
    CDataBrowser* browser = *GetDataBrowserPP(control);
    return browser && browser->IsReady() ? browser : nullptr;
}

QWidget* QBrowserWindow::GetControl(BW_ControlType control) {
    if (control == kBW_Sources) return i_treeViewP;
    if (control == kBW_Tracks) return i_tableViewP;
    // Example: control 4 looks for a child named "id_04"; no such child gives null.
    return findChild<QWidget*>(QStringLiteral("id_%1").arg(int(control), 2, 10, QLatin1Char('0')));
}

QAbstractItemView* QBrowserWindow::GetView(BW_ControlType control) {
    if (control != kBW_Sources && control != kBW_Tracks)
        AssertAlert("viewType == BW_Control_SOURCES || viewType == BW_Control_TRACKS", __FILE__, __LINE__);
    // Static: it goes through the registered window, not an instance.
    QBrowserWindow* window = Get(false);
    return window ? qobject_cast<QAbstractItemView*>(window->GetControl(control)) : nullptr;
}

QScrollBar* QBrowserWindow::getScrollBarH() const {
    return i_tableViewP ? i_tableViewP->horizontalScrollBar() : nullptr;
}

void QBrowserWindow::RefreshTableView(bool usePlaylistScrollPos) {
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* shown = db ? db->GetSelectedPlayList(false) : nullptr;
    SVDatabase* sql = SVDatabase::Get();
    if (!shown || !sql) return;
    // Lists keep no scroll position of their own yet: they show from the top.
    const int scroll = usePlaylistScrollPos || !i_scrollBarVP ? 0 : i_scrollBarVP->value();
    sql->SelectSongTable(shown->GetID(), scroll);
}

void QBrowserWindow::Idle() {}

bool QBrowserWindow::handleKeyEvent(QEvent*) {
    return false;
}

CPixels* QBrowserWindow::LoadButton(BW_ControlType) {
    return nullptr;
}

void QBrowserWindow::ButtonClicked(BW_ControlType) {}

void QBrowserWindow::BlitBrowserControl(ScCGContext&, BW_ControlType, const Rect&, bool, bool) {}

void QBrowserWindow::DrawLCD(ScCGContext&, const Rect&) {}

void QBrowserWindow::ClickLCD(Point, Point) {}

// Unlike the destructor, it leaves the library interface and the application event filter
// installed.
void QBrowserWindow::Dispose() {
    DisposeBrowsers();
    QBrowserWindow* self = this;
    s_browserP.compare_exchange_strong(self, nullptr);
}

QBrowserWindow* QBrowserWindow::Get(bool allowNone) {
    QBrowserWindow* browser = s_browserP.load();
    // After the assertion, null is still returned.
    if (!browser && !allowNone) AssertAlert("windP", __FILE__, __LINE__);
    return browser;
}

void QBrowserWindow::closeEvent(QCloseEvent* event) {
    QtWindow::closeEvent(event);
    // Whether the close is accepted is left to QtWindow; an accepted one quits the application.
    if (event->isAccepted()) QCoreApplication::quit();
}
