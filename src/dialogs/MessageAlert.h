#pragma once
// The alert that ends the program.

// Set once a fatal alert shows: the question dialog shows its fatal look.
extern bool g_q3_fatalB;

// Logs the text ("$$$ FATAL Error: …", with logging forced on, so that the
// reason survives also when the alert is never seen: from a worker it is
// only queued, and the process ends first), shows it once the program can
// show anything, and ends the process. Any thread.
[[noreturn]] void FatalAlert(const char* text);
