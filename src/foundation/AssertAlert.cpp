#include "foundation/AssertAlert.h"

#include "foundation/Log.h"

// Alerts and the throw inside callbacks arrive with the dialog framework;
// until then a failed check is only logged.
bool AssertAlert(const char* condition, const char* file, long line, bool) {
    Logf("Assert Fail: %s, in file: '%s' at line %ld\n", condition ? condition : "", file ? file : "", line);
    CFDebugBreak();
    return true;
}
