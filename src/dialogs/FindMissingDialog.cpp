/*
 * Asks in a modal box what to do about a missing folder. For Find it, a folder picker follows and
 * the chosen path is turned into an FSRef for the caller; the returned code tells which button was
 * pressed.
 */
#include "dialogs/FindMissingDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/Localize.h"
#include "foundation/Log.h"

int AskFindMissingWithDialog(const SuperString& title, const SuperString& text, FSRef* picked,
                             bool* pickedB) {
    *pickedB = false;
    // With no QApplication, for example in a console run, the question only reaches the log and
    // the answer is Quit.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Logf("%s: %s\n", title.utf8_cstr(), text.utf8_cstr());
        return kFindMissing_Quit;
    }
    QMessageBox box;
    box.setWindowTitle(title.q_str());
    box.setText(title.q_str());
    box.setInformativeText(text.q_str());
    QPushButton* quit = box.addButton(SSLocalize("Quit").q_str(), QMessageBox::RejectRole);
    QPushButton* findIt = box.addButton(SSLocalize("Find it").q_str(), QMessageBox::ActionRole);
    box.addButton(SSLocalize("Try again").q_str(), QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == quit) return kFindMissing_Quit;
    // Try again, or no clicked button at all, both answer Try again.
    if (box.clickedButton() != findIt) return kFindMissing_TryAgain;
    const QString dir = QFileDialog::getExistingDirectory(nullptr, title.q_str());
    // A cancelled picker gives an empty path: the answer stays Find it, but *pickedB stays false.
    if (!dir.isEmpty()) {
        const QByteArray bytes = dir.toUtf8();
        *pickedB = FSPathMakeRef(bytes.constData(), picked) == 0;
    }
    return kFindMissing_FindIt;
}
