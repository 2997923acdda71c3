/*
 * Tests AskQuick3ButtonWithDialog, which shows a modal QMessageBox and waits for an answer.
 * PressWhenShown sets a zero-delay timer before each call, so the timer fires inside the dialog's
 * own event loop. There it finds the box as the active modal widget, records the button texts,
 * ticks the check box and presses or closes the box. The answer is the chosen entry's index in the
 * buttons vector.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "dialogs/QuestionDialog.h"

namespace {

// Once the box is up: notes its buttons, ticks its check box, and presses
// the button with the given text (none: closes the box).
void PressWhenShown(const QString& press, std::vector<std::string>* seen) {
    // The timer must be set before the blocking call; it runs once the modal loop handles events.
    QTimer::singleShot(0, [press, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no modal box, nothing is recorded, and the size checks in the tests then fail.
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) seen->push_back(b->text().toStdString());
        if (QCheckBox* check = box->checkBox()) check->setChecked(true);
        if (press.isEmpty()) {
            box->close();
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press) b->click();
    });
}

} // namespace

TEST(QuestionDialog, AnswersThePositionOfThePressedButton) {
    const std::vector<Quick3ButtonRec> buttons = {{SuperString("Quit"), 'Q', kQuick3_Plain},
                                                  {SuperString(), 0, kQuick3_Plain},
                                                  {SuperString("Cancel"), 'C', kQuick3_Cancel}};
    struct Case {
        const char* press;
        int answer;
    };
    // Closing with no button answers 2, the same as Cancel. That index counts the blank entry at
    // position 1 even though that entry is never shown.
    for (const Case& c : {Case{"Cancel", 2}, Case{"Quit", 0}, Case{"", 2}}) {
        SCOPED_TRACE(c.press);
        std::vector<std::string> seen;
        PressWhenShown(QString::fromLatin1(c.press), &seen);
        EXPECT_EQ(AskQuick3ButtonWithDialog(SuperString("Quit during Rip?"), SuperString("A rip runs."), buttons,
                                            nullptr, nullptr),
                  c.answer);
        EXPECT_EQ(seen.size(), 2u); // the button without text is not shown
    }
}

TEST(QuestionDialog, TheCheckBoxIsReported) {
    const std::vector<Quick3ButtonRec> buttons = {{SuperString("No"), 'N', kQuick3_Plain},
                                                  {SuperString("Yes"), 'Y', kQuick3_Default}};
    const SuperString check("Do not warn me again");
    bool checked = false;
    std::vector<std::string> seen;
    PressWhenShown(QStringLiteral("Yes"), &seen);
    // Yes is entry 1. The timer ticks the check box, so checked comes back true.
    EXPECT_EQ(AskQuick3ButtonWithDialog(SuperString("Note"), SuperString("Text"), buttons, &check, &checked), 1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(seen, (std::vector<std::string>{"No", "Yes"}));
}
