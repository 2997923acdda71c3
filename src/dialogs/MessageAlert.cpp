/*
 * Ends the program on a fatal error: forces logging on, logs the text, shows an alert when
 * Get(true) returns a manager, then aborts.
 */
#include "dialogs/MessageAlert.h"

#include "files/CFileRefMgr.h"
#include "files/FileServices.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"

bool g_q3_fatalB = false;

void FatalAlert(const char* text) {
    // A null text is logged and shown as empty.
    const char* shown = text ? text : "";
    CFSetLogging(true);
    if (gApp)
        gApp->SetLogging(kLogType_Enable, true);
    else
        CFSetLogDuringStartup(true);
    Logf("$$$ FATAL Error: %s\n", shown);
    if (CFileRefMgr::Get(true)) {
        g_q3_fatalB = true;
        MessageAlert(shown, nullptr);
    }
    FatalAbortApp();
}
