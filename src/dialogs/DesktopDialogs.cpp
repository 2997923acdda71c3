/*
 * Qt-side hooks for the lower tiers: a test for a widget application, a beep that does nothing
 * without one, and a blocking information box that waits for OK.
 */
#include "dialogs/DesktopDialogs.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/cf/CFString.h"

bool WidgetsAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void DesktopBeep() {
    if (WidgetsAvailable()) QApplication::beep();
}

void ShowKeyPressDialog(CFStringRef header) {
    // A null header leaves the main text empty, so only the fixed instruction line shows.
    QMessageBox box(QMessageBox::Information, QString(), header ? CFStringToQString(header) : QString(),
                    QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Please do this, then press 'OK'"));
    box.exec();
}
