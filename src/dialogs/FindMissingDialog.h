#pragma once
// The question of a missing folder of the program, as a dialog: Quit, Find it
// (with a folder picker) or Try again. Installed at start-up with
// SetFindMissingDialog.

#include "files/CFindMissing_Sonvi.h"

// Without a widget application there is nobody to ask: the question is
// logged and answered with quitting.
int AskFindMissingWithDialog(const SuperString& title, const SuperString& text, FSRef* picked, bool* pickedB);
