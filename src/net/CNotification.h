#pragma once
// Short event messages for the user. For now a notification is only
// written to the log; the desktop notifier, the browser window's status
// line and the pushes to registered clients come later.

#include "foundation/SuperString.h"

class CNotification {
public:
    // Any thread: a notification of the text; a non-zero error code adds
    // the error's text.
    static void Notify(const SuperString& text, int err);
};
