/*
 * Shows a small progress window for a task held in scope, built only under a widget application.
 * It holds a message label and a bar that stays a busy indicator (range 0 to 0) until SetMinMax
 * sets bounds. Inc and SetValue first update the CDlgProgress base, then keep their own count and
 * move the bar at most once per 0.2 seconds, unless Inc is told to show now. Without a window,
 * every call still counts and logs but touches no widget. The window closes when the object is
 * destroyed.
 */
#include "dialogs/CDlogScopeProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "foundation/Localize.h"
#include "foundation/Log.h"

namespace {

double NowSeconds() {
    // A steady clock never goes backwards, so changes to the system time cannot upset the
    // 0.2-second throttle.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

CDlogScopeProgress::CDlogScopeProgress(const char* name, const SuperString& title, bool) {
    // Only a widget application can show a window; elsewhere the steps still
    // reach the log.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The window is owned here; the layout, label and bar are its children and are freed with it.
    i_windowP = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::WindowTitleHint);
    i_windowP->setObjectName(QString::fromUtf8(name ? name : ""));
    i_windowP->setWindowTitle(title.q_str());
    auto* layout = new QVBoxLayout(i_windowP.get());
    i_textP = new QLabel(i_windowP.get());
    i_textP->setMinimumWidth(360);
    i_barP = new QProgressBar(i_windowP.get());
    i_barP->setRange(0, 0);
    i_barP->setTextVisible(false);
    layout->addWidget(i_textP);
    layout->addWidget(i_barP);
    i_windowP->show();
}

CDlogScopeProgress::~CDlogScopeProgress() {
    if (i_windowP) i_windowP->close();
}

void CDlogScopeProgress::Message(const SuperString& text, bool log) {
    if (log) Log(text);
    // The log gets the text as given; the label gets a localised copy.
    if (i_textP) i_textP->setText(SuperString(text).Localize(true).q_str());
}

void CDlogScopeProgress::SetMinMax(long min, long max) {
    i_value = min;
    if (i_barP) {
        // The longs are narrowed to int for Qt's progress bar.
        i_barP->setRange(int(min), int(max));
        i_barP->setValue(int(min));
    }
}

void CDlogScopeProgress::Inc(bool now, bool show, bool idle) {
    CDlgProgress::Inc(now, show, idle);
    ++i_value;
    if (!i_barP) return;
    const double t = NowSeconds();
    // With steps 0.1 seconds apart, only every other one moves the bar; the final value appears
    // only if a later call passes the throttle or asks to show now.
    if (!now && t - i_lastShownT < 0.2) return;
    i_lastShownT = t;
    i_barP->setValue(int(i_value));
}

void CDlogScopeProgress::SetValue(long value) {
    CDlgProgress::SetValue(value);
    i_value = value;
    if (!i_barP) return;
    const double t = NowSeconds();
    // Unlike Inc, SetValue cannot force the display, so a value set within 0.2 seconds of the last
    // shown one stays unseen until a later update.
    if (t - i_lastShownT < 0.2) return;
    i_lastShownT = t;
    i_barP->setValue(int(i_value));
}

void CDlogScopeProgress::Select() {
    if (i_windowP) i_windowP->raise();
}

void CDlogScopeProgress::SelectWindow() {
    if (!i_windowP) return;
    i_windowP->raise();
    i_windowP->activateWindow();
}

SuperString CDlogScopeProgress::GetTitle() const {
    return i_windowP ? SuperString(i_windowP->windowTitle()) : SuperString();
}

SuperString CDlogScopeProgress::GetShownText() const {
    return i_textP ? SuperString(i_textP->text()) : SuperString();
}
