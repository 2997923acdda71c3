/*
 * Asks the Quick3Button question in a QMessageBox. Each record with text becomes a push button
 * whose role, default, escape and shortcut follow its action and key, and an optional check box is
 * added. The pressed button maps back to its record's position. CancelPosition gives the answer
 * when nothing can be asked or nothing was clicked.
 */
#include "dialogs/QuestionDialog.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>

#include "dialogs/DesktopDialogs.h"

namespace {

// Finds the first Cancel record that has text. For example, {Default "OK", Cancel "", Cancel
// "Stop"} gives 2; with no such record the answer is 0.
int CancelPosition(const std::vector<Quick3ButtonRec>& buttons) {
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].i_action == kQuick3_Cancel && !buttons[i].i_text.empty()) return int(i);
    return 0;
}

} // namespace

int AskQuick3ButtonWithDialog(const SuperString& title, const SuperString& message,
                              const std::vector<Quick3ButtonRec>& buttons, const SuperString* checkText,
                              bool* checkedOut) {
    if (checkedOut) *checkedOut = false;
    if (!WidgetsAvailable()) return CancelPosition(buttons);

    QMessageBox box(QMessageBox::Question, title.q_str(), message.q_str());
    box.setText(title.q_str());
    box.setInformativeText(message.q_str());
    // Indexed like buttons; hidden records keep a null entry so that returned positions match the
    // caller's vector.
    std::vector<QPushButton*> pushButtons(buttons.size(), nullptr);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const Quick3ButtonRec& rec = buttons[i];
        if (rec.i_text.empty()) continue;
        QMessageBox::ButtonRole role = rec.i_action == kQuick3_Cancel ? QMessageBox::RejectRole
                                                                       : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(rec.i_text.q_str(), role);
        if (rec.i_key) button->setShortcut(QKeySequence(QString(QChar(rec.i_key))));
        if (rec.i_action == kQuick3_Default) box.setDefaultButton(button);
        if (rec.i_action == kQuick3_Cancel) box.setEscapeButton(button);
        pushButtons[i] = button;
    }
    QCheckBox* check = nullptr;
    if (checkText && !checkText->empty()) {
        // The box takes ownership of the check box through setCheckBox.
        check = new QCheckBox(checkText->q_str());
        box.setCheckBox(check);
    }
    box.exec();
    if (checkedOut && check) *checkedOut = check->isChecked();
    for (size_t i = 0; i < pushButtons.size(); ++i)
        if (pushButtons[i] && box.clickedButton() == pushButtons[i]) return int(i);
    return CancelPosition(buttons);
}
