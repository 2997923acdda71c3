#pragma once
// The small modal pieces the lower tiers reach through hooks: the alert
// sound and the "press OK when done" dialog. Installed at start-up.

#include "platform/cf/CFBase.h"

// Whether widgets can be shown: a widget application exists.
bool WidgetsAvailable();
// QApplication::beep when widgets can be shown.
void DesktopBeep();
// Modal: the header and "Please do this, then press 'OK'". Main thread.
void ShowKeyPressDialog(CFStringRef header);
