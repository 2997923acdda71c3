#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"

namespace {

// One program, one story: the log opens once per process.
TEST(LogFallback, WithoutALogFileStandardOutputStillGetsMaskedText) {
    const std::string logPath = UseTempLogFolder();
    const std::string folder = logPath.substr(0, logPath.rfind('/'));

    // With no application object and the start-up switch off, nothing is
    // written and the file is not even opened.
    CFSetLogDuringStartup(false);
    Log("dropped");
    struct stat st;
    EXPECT_NE(stat(logPath.c_str(), &st), 0);

    // A Logs folder below a plain file cannot be made.
    const std::string blocker = folder + "/not-a-folder";
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    setenv("XDG_STATE_HOME", (blocker + "/state").c_str(), 1);

    CFSetLogDuringStartup(true);
    testing::internal::CaptureStdout();
    Log("CVV=123& password=hunter2&submit");
    Logf("%s\n", "still here");
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    CFSetLogDuringStartup(false);

    EXPECT_EQ(CCFLog_GetLogFile(), nullptr);
    EXPECT_EQ(out, "     0: CVV=xxxxxxxxxxxxxxxx& password=xxxxxxxxxxxxxxxx&submit\n"
                   "     0: still here\n");
}

} // namespace
