#pragma once
// The start-up guards (not from the installer's disk image, not twice) and
// the hand-offs to the desktop: web pages, new e-mails, the beep.

#include "foundation/SuperString.h"

// Returns only when the program does not run from its installer's volume.
void CheckForRunningFromDMG();
// Whether the folder holding the program lies on the installer's volume.
bool IsInstallerVolumePath(const SuperString& folderPath);

// Returns only when no other copy of the program runs; otherwise shows
// "You can't run more than one copy of Sonvi at once!" and ends the process.
// The arguments are not used.
void CheckForAlreadyRunning(CFStringRef = nullptr, int* = nullptr);
// The same test without the alert. The first call claims the program's lock
// file in $XDG_RUNTIME_DIR for the life of the process; a lock left by a copy
// that died is taken over.
bool IsAlreadyRunning(int* = nullptr, CFStringRef = nullptr, void* = nullptr);
// Gives the lock up, so that another copy may start (quitting, tests).
void ReleaseRunningLock();

// Opens the URL with the user's default application for its scheme; true when
// the desktop took it. From a worker the opening is posted to the main thread
// and true answered at once. Characters not allowed in a URL are escaped.
// The UTF-8 form, LaunchURL(const char*) of files/DesktopServices.h, forwards
// here and answers a status.
bool LaunchURL(const SuperString& url);
// A new message to the address with the subject in the default mail program.
void SendEmail(const SuperString& to, const SuperString& subject);
// The desktop's alert sound; the interface installs it at start-up (null:
// silence).
void SysBeep();
void SetSysBeep(void (*beep)());
// True in builds made for debugging.
bool IsDebug();
