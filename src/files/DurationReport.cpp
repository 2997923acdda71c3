/*
 * Formats and logs elapsed times as "label: time". ScReportDuration takes the clock at
 * construction, and its destructor logs GetString's text. That text is empty for runs shorter than
 * 0.01 s, unless always set the threshold to zero.
 */
#include "files/DurationReport.h"

#include "foundation/CDHMSF.h"
#include "foundation/Log.h"
#include "platform/cf/CFDate.h"

namespace {
constexpr float kReportThreshold = 0.01f;
constexpr int kTimeLayoutFractional = 4;
} // namespace

SuperString TimeIntervalText(const char* label, double seconds) {
    char buffer[kTimeCodeBufferSize];
    // Seconds pass through float, so very long intervals lose fine precision; a null label becomes
    // empty.
    CopyMSFToC(CDHMSF(double(float(seconds))), buffer, kTimeLayoutFractional);
    SuperString text;
    text.Set(label ? label : "", kCFStringEncodingUTF8);
    text.append_cstr(": ");
    text.append_cstr(buffer);
    return text;
}

void LogTimeInterval(const char* label, double seconds) {
    Log(TimeIntervalText(label, seconds));
}

ScReportDuration::ScReportDuration(const char* label, bool always)
    : i_start(CFAbsoluteTimeGetCurrent()), i_threshold(always ? 0.0f : kReportThreshold) {
    i_label.Set(label ? label : "", kCFStringEncodingUTF8);
}

ScReportDuration::~ScReportDuration() {
    SuperString text = GetString();
    if (!text.empty()) Log(text);
}

SuperString ScReportDuration::GetString() const {
    if (i_start == -1) return SuperString();
    const double elapsed = CFAbsoluteTimeGetCurrent() - i_start;
    // E.g. 0.005 s against the default 0.01 gives an empty string and no log; with always it is
    // logged.
    if (double(i_threshold) > elapsed) return SuperString();
    return TimeIntervalText(i_label.utf8_cstr(), elapsed);
}
