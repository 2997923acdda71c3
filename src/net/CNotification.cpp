/*
 * Logs a notification line; a non-zero err adds the error's text.
 */
#include "net/CNotification.h"

#include "foundation/ErrStr.h"
#include "foundation/Log.h"

void CNotification::Notify(const SuperString& text, int err) {
    SuperString line("Notification: ");
    line.append(err ? ErrStr(text, err) : text);
    Log(line, true);
}
