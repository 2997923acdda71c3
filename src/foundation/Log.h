#pragma once
// Logging. Writes only while logging is on.

#include "foundation/SuperString.h"

// Writes one value; strings as they are, other values by their text form.
class CCFLog {
public:
    explicit CCFLog(bool newline = true) : i_newline(newline) {}
    void operator()(CFTypeRef value) const;
    void operator()(CFStringRef label, CFTypeRef value) const;
    void operator()(const SuperString& text) const { (*this)(text.ref()); }

private:
    bool i_newline;
};

void Log(const char* utf8, bool newline = true);
void Logf(const char* format, ...);
// Called after failed checks; does nothing, a place for a breakpoint.
void CFDebugBreak();
