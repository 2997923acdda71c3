#pragma once
// Diagnostics and range safety the file layer shares: how long some work
// took, the switch for logging file references, and integer narrowing
// that reports a value that does not fit.

#include <cstdint>

#include "files/FileServices.h"
#include "foundation/SuperString.h"

// Logs "label: time" at the end of its scope when the work took at least the
// threshold (10 ms; always: any time at all). A start of -1 silences it.
class ScReportDuration {
public:
    explicit ScReportDuration(const char* label, bool always = false);
    ~ScReportDuration();
    ScReportDuration(const ScReportDuration&) = delete;
    ScReportDuration& operator=(const ScReportDuration&) = delete;

    // "label: time" once the threshold has passed, else empty.
    SuperString GetString() const;

    SuperString i_label;
    double i_start;    // absolute time in seconds
    float i_threshold; // seconds
};

// "label: time" with the time as minutes and seconds to the millisecond.
SuperString TimeIntervalText(const char* label, double seconds);
void LogTimeInterval(const char* label, double seconds);

// The reference-logging switch under the names the callers use.
inline void SetLogFSRefs(bool on) {
    FSSetLogRefs(on);
}
inline bool LogFsRefs() {
    return FSGetLogRefs();
}

inline intptr_t S32toPtr(int value) {
    return intptr_t(value);
}
inline long long S32to64(int value) {
    return (long long)value;
}
