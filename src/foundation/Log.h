#pragma once
// The diagnostic log: one file in the user's Logs folder, echoed to standard
// output. Every line starts with the writing thread's index; secrets are
// masked before any output. Nothing here throws or shows anything.

#include <atomic>
#include <cstdio>

#include "foundation/SuperString.h"

class CMutex;
struct Rect;

// Writes one value: strings as they are, other values by their text form.
class CCFLog {
public:
    explicit CCFLog(bool newline = true) : i_newline(newline) {}
    void operator()(CFTypeRef value) const;
    // "label: " without a line feed, then the value with this functor's flag.
    void operator()(CFStringRef label, CFTypeRef value) const;
    void operator()(const SuperString& text) const { (*this)(text.ref()); }

    // The dated path made once at start-up; kept, never written to.
    static CFStringRef i_logPathRef;
    static void SetLogPath(CFStringRef path);
    // Closes the log file for good: later texts go to standard output only.
    static void close();
    // The log is never trimmed.
    static void trim() {}

private:
    bool i_newline;
};

FILE* CCFLog_GetLogFile();
// Replaces the handle without closing the previous one.
void CCFLog_SetLogFile(FILE* file);

// The one lock of formatting and logging.
CMutex* LogMutex();

void Log(const char* utf8, bool newline = true);
void Log(const SuperString& text, bool newline = true);
// printf style; no line feed is added.
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void IfLog(bool condition, const char* label, const char* text, bool newline = true);
void IfLog(bool condition, const char* label, const SuperString& text, bool newline = true);
void IfLogf(bool condition, const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
SuperString LogPtr_GetStr(const char* label, const void* pointer);
void LogPtr(const char* label, const void* pointer);
void IfLogPtr(bool condition, const char* label, const void* pointer);
void LogRect(const char* label, const Rect& r);
void LogAspect(const char* label, int a, int b);
// The framed record of an alert; b and c may be null.
void LogDialogInfo(const char* title, const char* a, const char* b = nullptr, const char* c = nullptr);
const char* YesOrNo(bool yes);
SuperString YesOrNoStr(const char* label, bool yes);
void LogYesOrNo(const char* label, bool yes);
SuperString GetIndentString(unsigned long n);
void IndentLevel(short n);
void CFLogTime();
void CFLogArgs(int argc, const char** argv);
// The retain count of ref (0 for null), logged when asked.
long S_LogCount(CFTypeRef ref, const char* label, bool log = true);
void CFReportUnitTest(const char* name, int err);
CFStringRef CFStackTraceCreateString(); // +1
void CFStackTraceLog();

// The global switch; CFGetLogging answers whether anything is logged now.
void CFSetLogging(bool on);
bool CFGetLogging();
// Consulted only while no application object exists.
void CFSetLogDuringStartup(bool on);
bool CFGetLogDuringStartup();

// Turns the global switch off for its scope.
class CSuppressLogging {
public:
    CSuppressLogging();
    ~CSuppressLogging();
    CSuppressLogging(const CSuppressLogging&) = delete;
    CSuppressLogging& operator=(const CSuppressLogging&) = delete;

private:
    std::atomic<bool>* i_switchP;
    bool i_saved;
};

// The log file's path; empty when the Logs folder cannot be had.
SuperString GetConsoleFilePath();
void CFLogSetLogPath();

bool CFDebuggerAttached();
bool CFIsDebug();
// Called after failed checks; does nothing, a place for a breakpoint.
void CFDebugBreak();
