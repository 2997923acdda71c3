#pragma once
// Small helpers shared by the foundation's tests.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"

// The code of a four-character text, first character most significant.
constexpr OSType Code(const char (&c)[5]) {
    return OSType(static_cast<unsigned char>(c[0])) << 24 | OSType(static_cast<unsigned char>(c[1])) << 16 |
           OSType(static_cast<unsigned char>(c[2])) << 8 | OSType(static_cast<unsigned char>(c[3]));
}

// What body logged. Failed checks are logged (no application object exists
// in these programs) and the log is echoed to standard output.
inline std::string Capture(const std::function<void()>& body) {
    static const std::string logPath = UseTempLogFolder();
    CFSetLogging(true);
    CFSetLogDuringStartup(true);
    testing::internal::CaptureStdout();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    CFSetLogDuringStartup(false);
    return out;
}

// The status body throws, 0 when it throws none.
inline OSStatus ThrownStatus(const std::function<void()>& body) {
    try {
        body();
    } catch (OSStatus err) {
        return err;
    }
    return 0;
}
