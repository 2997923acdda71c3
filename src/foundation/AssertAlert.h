#pragma once
// Assertions never stop the program: a failed check is reported and the code
// after it runs on. Status codes are signed 32-bit, 0 meaning success; they
// are thrown as plain integers.

#include "foundation/SuperString.h"
#include "platform/cf/CFError.h"

// Reports a failed check: logged before the application exists and while it
// quits, shown modally on the main thread outside a callback, queued for the
// main thread otherwise. Throws -2 only on the main thread inside a callback
// when noThrow is false; answers true otherwise.
bool AssertAlert(const char* condition, const char* file, long line, bool noThrow = true);

#define SS_ASSERT(cond)                                                                                      \
    do {                                                                                                     \
        if (!(cond)) AssertAlert(#cond, __FILE__, __LINE__, true);                                           \
    } while (0)

// The label of the last logged error, line feeds turned into ". ".
void SetLastErrorStr(const SuperString& label);
SuperString GetLastErrorStr();

// The calling thread's silence for strange-path warnings; silenced threads
// log no errors either.
bool IsStrangePathWarnSilent();
void SetStrangePathWarnSilent(bool silent);

// Silences, for its scope, the calling thread's reports of look-ups that
// are expected to fail.
class ScSilenceStrangePathWarn {
public:
    ScSilenceStrangePathWarn() : i_savedB(IsSilent()) { SetSilent(true); }
    ~ScSilenceStrangePathWarn() { SetSilent(i_savedB); }
    ScSilenceStrangePathWarn(const ScSilenceStrangePathWarn&) = delete;
    ScSilenceStrangePathWarn& operator=(const ScSilenceStrangePathWarn&) = delete;

    static bool IsSilent() { return IsStrangePathWarnSilent(); }
    static void SetSilent(bool silent) { SetStrangePathWarnSilent(silent); }

private:
    bool i_savedB;
};

// Logs the error unless it is 0, -1, -27, -39 or -128 or logging is off.
void LogErr(const char* label, int err, bool newline = true, bool unixErr = false);
// Logs any error but 0 and remembers its label.
void LogErr_always(const char* label, int err, bool newline = true, bool unixErr = false);
// "label: “message” (code) (0xHEX)"; empty for 0.
SuperString LogErr_GetStr(const char* label, int err, bool unixErr = false);
void DebugReport(const SuperString& label, int err);
void DebugReport(const char* label, int err);
// Shows the error to the user: modally when possible, queued otherwise.
void ReportErr(const SuperString& label, int err, bool unixErr = false, bool post = false);
// The hook every status passes through before it is thrown (true) or passed
// on (false).
inline void FilterErr(int, bool = true) {}

// +1. The error's information with "NSDomain" (when it has one) and "NSCode".
CFDictionaryRef CFErrorCopyAsDict(CFErrorRef error);
inline void CFErrorTranslateWinToMac(CFDictionaryRef) {}
