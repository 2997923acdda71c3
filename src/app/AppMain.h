#pragma once
// The program's entry, in its order: text encoding, log path, the system
// gate, graphics defaults, the application object, the controller (the
// start-up), the event loop, the quitting flag, the controller's end (the
// shutdown). Answers the event loop's result.

#include "platform/cf/CFBase.h"

int AppMain(int argc, char** argv);

// Whether a system version (binary-coded major, minor, bug fix) can run the
// program: anything after 10.9.
bool IsSystemSupported(UInt32 version);
// An unsupported version gets the "Not Compatible" notice on the terminal
// and ends the process at once; otherwise nothing.
void CheckSystemVersion(UInt32 version);
