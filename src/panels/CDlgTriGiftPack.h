#pragma once
// The small modal dialog that asks for up to four text values, laid out by a
// description dictionary: "title", one row per entry of "value traits array"
// (its "static text" and "value key"), the fourth row only when "show extra
// edit" is present, and a third button named by "security button name" that
// opens "security button url". The values travel in the description's
// "value dict": read when the dialog opens, written back in place on OK.
//
// Only values that are integers or strings are shown and written back; a key
// missing from "value dict", or holding another kind, is left alone.

#include <QDialog>

#include <vector>

#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"

class QLineEdit;

class CDlgTriGiftPack : public QDialog {
public:
    static constexpr int kRows = 4;

    // The description is the caller's; OK writes into its "value dict".
    explicit CDlgTriGiftPack(CFMutableDictionaryRef description, QWidget* parent = nullptr);

    // The edit of a row (0-based), or null for a row the description hides.
    QLineEdit* Edit(int row) const;
    // Writes the rows' texts into the description's "value dict".
    void StoreValues();

    // Runs the dialog; true when the user confirmed. Without a widget
    // application nobody can answer: false. Main thread.
    static bool DoDialog(CFMutableDictionaryRef description);

private:
    CFMutableDictionaryRef i_description;
    std::vector<QLineEdit*> i_edits;
    std::vector<SuperString> i_valueKeys;
};
