/*
 * Keeps a guarded pointer to the track header and turns its sort, move and resize signals into one
 * user-state notification to the track browser. That notification is suppressed while the header
 * carries the initialising property. Press and click only log. ScHeaderInitializing reads the
 * flag, sets it, and writes the read value back on destruction.
 */
#include "databrowser/CHeaderViewCallbacks.h"

#include <QHeaderView>
#include <QVariant>

#include "browser/QBrowserWindow.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "foundation/Log.h"

namespace {
constexpr const char* kInitHeader = "INITHEADER";
} // namespace

CHeaderViewCallbacks* CHeaderViewCallbacks::Get() {
    static CHeaderViewCallbacks* const s_callbacks = new CHeaderViewCallbacks;
    return s_callbacks;
}

void CHeaderViewCallbacks::SetHeader(QHeaderView* header) {
    // Being a QPointer, i_header reads null once the header is destroyed, so the flag then reads
    // false and setting it does nothing.
    i_header = header;
}

void CHeaderViewCallbacks::NotifyChange() {
    if (isInitializing()) return;
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (CDataBrowser* tracks = window ? window->GetDataBrowser(kBW_Tracks) : nullptr)
        tracks->NotifyItem(kDataBrowserNoItem, kCDB_Msg_UserStateChanged);
}

void CHeaderViewCallbacks::OnSortIndicatorChanged(int, Qt::SortOrder) {
    NotifyChange();
}

void CHeaderViewCallbacks::OnSectionMoved(int, int, int) {
    NotifyChange();
}

void CHeaderViewCallbacks::OnSectionResized(int, int, int) {
    NotifyChange();
}

void CHeaderViewCallbacks::OnSectionPressed(int) {
    Log("Section pressed");
}

void CHeaderViewCallbacks::OnSectionClicked(int) {
    Log("Section Clicked");
}

bool CHeaderViewCallbacks::isInitializing() {
    QHeaderView* header = Get()->GetHeader();
    // An unset property gives an invalid QVariant, which converts to false.
    return header && header->property(kInitHeader).toBool();
}

void CHeaderViewCallbacks::setInitializing(bool initializing) {
    if (QHeaderView* header = Get()->GetHeader()) header->setProperty(kInitHeader, initializing);
}

ScHeaderInitializing::ScHeaderInitializing() : i_savedB(CHeaderViewCallbacks::isInitializing()) {
    CHeaderViewCallbacks::setInitializing(true);
}

ScHeaderInitializing::~ScHeaderInitializing() {
    CHeaderViewCallbacks::setInitializing(i_savedB);
}
