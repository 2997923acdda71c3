#include "foundation/Log.h"

#include <cstdio>

#include "threads/CMutex.h"

// The log file, thread prefixes and masking arrive with the logging
// subsystem; until then every line goes to standard output.

namespace {

void Write(const SuperString& text, bool newline) {
    ScMutex lock(GetSprintfMutex());
    std::fwrite(text.utf8().data(), 1, text.size(), stdout);
    if (newline) std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void CCFLog::operator()(CFTypeRef value) const {
    SuperString text;
    text.Set_CFType(value);
    Write(text, i_newline);
}

void CCFLog::operator()(CFStringRef label, CFTypeRef value) const {
    CCFLog(false)(label);
    CCFLog(false)(CFSTR(": "));
    (*this)(value);
}

void Log(const char* utf8, bool newline) {
    SuperString text;
    text.Set(utf8, kCFStringEncodingUTF8);
    Write(text, newline);
}

void Logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SuperString text;
    text.vssprintf(format, args);
    va_end(args);
    Write(text, false);
}

void CFDebugBreak() {}
