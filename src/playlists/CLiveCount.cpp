/*
 * Logs the live count and asserts when any object is still counted.
 */
#include "playlists/CLiveCount.h"

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

void CLiveCount::Report(const char* format) {
    const long leaksL = Get();
    Logf(format, leaksL);
    if (leaksL > 0) SS_ASSERT(leaksL == 0);
}
