#pragma once
// A modal question with up to three buttons and an optional check box. The
// application installs the dialog; until then, and in tests, a handler
// answers.

#include <vector>

#include "foundation/SuperString.h"

// A button's action kind.
enum : int {
    kQuick3_Plain = 0,
    kQuick3_Default = 1,
    kQuick3_Cancel = 2,
};

struct Quick3ButtonRec {
    SuperString i_text;
    char i_key = 0;
    int i_action = 0;
};

// A button whose text is empty is left out; the others keep their index.
// Answers the index of the pressed button and, when a check box is shown,
// whether it was ticked.
using Quick3ButtonFunc = int (*)(const SuperString& title, const SuperString& message,
                                 const std::vector<Quick3ButtonRec>& buttons, const SuperString* checkText,
                                 bool* checkedOut);

// Main thread. A button without text is not shown. The default handler logs
// the question and answers the cancel button (the first when there is none)
// with the box unticked.
int Quick3Button(const SuperString& title, const SuperString& message,
                 const std::vector<Quick3ButtonRec>& buttons, const SuperString* checkText = nullptr,
                 bool* checkedOut = nullptr);
// Installs a handler (null restores the default); answers the previous one.
Quick3ButtonFunc SetQuick3ButtonHandler(Quick3ButtonFunc handler);
