#pragma once
// The question with up to three buttons, asked in a modal message box. The
// program installs it as the Quick3Button handler once its application
// object exists.

#include <vector>

#include "threads/Quick3Button.h"

// The position of the pressed button; a button without text is not shown.
// The default button answers Return, the cancel button Escape, and each
// button its key character. Without a widget application, nobody can answer:
// the cancel button's position, else 0.
int AskQuick3ButtonWithDialog(const SuperString& title, const SuperString& message,
                              const std::vector<Quick3ButtonRec>& buttons, const SuperString* checkText,
                              bool* checkedOut);
