/*
 * Reports failed checks and errors. AssertAlert picks the log, a modal alert or a queued alert
 * from the application's state, the thread and the callback depth. The LogErr family formats a
 * status with its hex form and logs it unless it is a silent code, the thread is silenced or
 * logging is off. Each logged error also records its label as the last error. The last-error text
 * is shared by all threads behind a mutex, while the silence flag is kept per thread.
 */
#include "foundation/AssertAlert.h"

#include <cstdio>

#include "foundation/ErrStr.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMutex.h"
#include "threads/CThreads.h"

namespace {

// Never destroyed: errors logged by late static destructors still land here.
CMutex_SString& LastErrorStr() {
    static CMutex_SString* const s_lastErrStr = new CMutex_SString;
    return *s_lastErrStr;
}

// Per thread, so a ScSilenceStrangePathWarn on one thread leaves the other threads' logging alone.
thread_local bool t_strangePathSilent = false;

// Codes that LogErr and DebugReport never log; LogErr_always still logs every code but 0.
bool IsSilentErr(int err) {
    return err == 0 || err == -1 || err == -27 || err == -39 || err == -128;
}

} // namespace

bool AssertAlert(const char* condition, const char* file, long line, bool noThrow) {
    const SuperString format = SSLocalize("Assert Fail: %s, in file: '%s' at line %ld");
    // The translation is UTF-8, so it is not handed to ssprintf, which reads
    // formats in the default encoding.
    char buf[2048];
    // A null condition or file prints as empty text, and a message longer than the buffer is cut
    // at 2047 bytes.
    std::snprintf(buf, sizeof buf, format.utf8_cstr(), condition ? condition : "", file ? file : "", line);
    SuperString message;
    message.Set(buf, kCFStringEncodingUTF8);

    const bool preemptive = IsPreemptiveThread();
    const int depth = gApp ? gApp->i_callbackDepth.load() : 0;
    // A modal alert is only possible on the main thread outside any callback; with no application
    // at all the message is only logged.
    const bool outsideCallback = !gApp || (!preemptive && depth == 0);

    // The debugger break comes before any report, so the failing state is seen as it was.
    CFDebugBreak();
    if (!gApp || gApp->IsShutdown()) {
        Log(message, true);
    } else if (outsideCallback) {
        MessageAlert(message.c_str(), nullptr);
        // Returns here without throwing, whatever noThrow says.
        return true;
    } else {
        PostAlert(message.c_str(), nullptr);
    }
    // Unwinds an event callback only: a worker never throws from a check.
    if (gApp && !preemptive && depth != 0 && !noThrow) throw -2;
    return true;
}

bool IsStrangePathWarnSilent() {
    return t_strangePathSilent;
}

void SetStrangePathWarnSilent(bool silent) {
    t_strangePathSilent = silent;
}

void SetLastErrorStr(const SuperString& label) {
    SuperString text(label);
    text.Replace("\n", ". ", true);
    LastErrorStr().Set(text);
}

SuperString GetLastErrorStr() {
    return LastErrorStr().Get();
}

SuperString LogErr_GetStr(const char* label, int err, bool unixErr) {
    if (err == 0) return SuperString();
    const SuperString labelStr(label ? label : "");
    SuperString text = unixErr ? UnixErrStr(labelStr, err) : ErrStr(labelStr, err);
    SuperString suffix;
    // The code is shown as an unsigned 32-bit value, so -43 appears as " (-43) (0xFFFFFFD5)" after
    // the message.
    suffix.ssprintf(" (%d) (%s)", err, ULong_To_HexStr(static_cast<UInt32>(err)).utf8_cstr());
    text.append(suffix);
    return text;
}

void LogErr_always(const char* label, int err, bool newline, bool unixErr) {
    if (err == 0) return;
    CCFLog{newline}(LogErr_GetStr(label, err, unixErr));
    // Only the label is remembered, not the formatted message.
    SetLastErrorStr(SuperString(label ? label : ""));
}

void LogErr(const char* label, int err, bool newline, bool unixErr) {
    // Checked before any formatting, so silenced errors cost no string work.
    if (IsSilentErr(err) || IsStrangePathWarnSilent() || !CFGetLogging()) return;
    LogErr_always(label, err, newline, unixErr);
}

void DebugReport(const SuperString& label, int err) {
    if (IsSilentErr(err) || IsStrangePathWarnSilent() || !CFGetLogging()) return;
    LogErr_always(label.c_str(), err, true, false);
}

void DebugReport(const char* label, int err) {
    DebugReport(SuperString(label ? label : ""), err);
}

void ReportErr(const SuperString& label, int err, bool unixErr, bool post) {
    const SuperString title = SSLocalize(unixErr ? "Unix Error:" : "Mac Error");
    const SuperString message = unixErr ? UnixErrStr(label, err) : ErrStr(label, err);
    // Modal only on the main thread, with post false and no current scope (or no application);
    // otherwise queued for the main thread.
    if (!IsPreemptiveThread() && !post && (!gApp || !gApp->GetCurScope()))
        MessageAlert(title.c_str(), message.c_str());
    else
        PostAlert(title.c_str(), message.c_str());
}

CFDictionaryRef CFErrorCopyAsDict(CFErrorRef error) {
    CFDictionaryRef info = CFErrorCopyUserInfo(error);
    // A new +1 dictionary holding the user info's entries; the caller releases it.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutableCopy(0, info);
    CFRelease(info);
    if (CFStringRef domain = CFErrorGetDomain(error)) CFDictionarySetValue(dict, CFSTR("NSDomain"), domain);
    // The code is cut to 32 bits before it is stored under "NSCode".
    const SInt32 code = static_cast<SInt32>(CFErrorGetCode(error));
    CFNumberRef number = CFNumberCreate(kCFNumberSInt32Type, &code);
    CFDictionarySetValue(dict, CFSTR("NSCode"), number);
    CFRelease(number);
    return dict;
}
