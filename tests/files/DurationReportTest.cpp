// Duration reports, reference logging, integer narrowing, and the probe
// that tells whether a folder can be written to.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include "files/DurationReport.h"
#include "files/FileTestHome.h"
#include "support/TestHelpers.h"

namespace fs = std::filesystem;

namespace {

// The fraction is counted in whole CD frames (1/75 s).
TEST(DurationReport, TimeTextsAreMinutesAndSecondsInFrames) {
    // The fraction is cut to whole frames. 1.5 s leaves 0.5 s, which is 37.5 frames, kept as 37,
    // and 37/75 prints as 0.493. 61.2 s gives one minute, one second and exactly 15 frames, so
    // 0.200.
    const std::pair<double, const char*> cases[] = {
        {0.0, "copy: 00:0.000"},
        {2.0, "copy: 00:2.000"},
        {61.2, "copy: 01:1.200"},
        {1.5, "copy: 00:1.493"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_STREQ(TimeIntervalText("copy", seconds).utf8_cstr(), text) << seconds;
    // LogTimeInterval writes the same text that TimeIntervalText builds.
    EXPECT_NE(Capture([] { LogTimeInterval("scan", 1.5); }).find("scan: 00:1.493"), std::string::npos);
}

TEST(DurationReport, ShortWorkIsReportedOnlyWhenAlwaysAsked) {
    const std::string quiet = Capture([] {
        ScReportDuration report("quick step");
        // Moving the start back fakes 5 ms of work without sleeping, which is too short to be
        // reported unless the report is made with true.
        report.i_start -= 0.005;
    });
    EXPECT_EQ(quiet.find("quick step"), std::string::npos);

    const std::string always = Capture([] {
        ScReportDuration report("quick step", true);
        report.i_start -= 0.005;
    });
    EXPECT_NE(always.find("quick step: 00:0.0"), std::string::npos);

    const std::string slow = Capture([] {
        ScReportDuration report("slow step");
        report.i_start -= 2.0;
    });
    EXPECT_NE(slow.find("slow step: 00:2.0"), std::string::npos);

    ScReportDuration off("never", true);
    // A start of -1 switches the report off even when it was asked to report always, so GetString
    // returns nothing.
    off.i_start = -1;
    EXPECT_TRUE(off.GetString().empty());
}

class RefLogging : public FileTestHome {};

TEST_F(RefLogging, ForcedOrSwitchedOnAndScopedBack) {
    const std::string file = MakeFile(i_root + "/song.mp3");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(file, &ref), 0);
    SetLogFSRefs(false);
    EXPECT_EQ(Capture([&] { LogFSRef("label", ref); }).find("## label"), std::string::npos);
    // Passing true forces the line out while logging is switched off.
    EXPECT_NE(Capture([&] { LogFSRef("label", ref, true); }).find("## label: <<" + file + ">>"),
              std::string::npos);
    {
        // When it ends, the scope restores the state it found (false), even though logging is
        // switched on inside it.
        ScLogFsRefs scope(true);
        SetLogFSRefs(true);
        EXPECT_TRUE(LogFsRefs());
        // With the file removed, the FSRef names nothing, and the log says so in place of a path.
        fs::remove(file);
        EXPECT_NE(Capture([&] { LogFSRef("gone", ref); }).find("## gone: <<file not found>>"),
                  std::string::npos);
    }
    EXPECT_FALSE(LogFsRefs());
}

TEST(IntegerNarrowing, WideningKeepsSignAndNarrowingReportsOverflow) {
    EXPECT_EQ(S32to64(-5), -5LL);
    EXPECT_EQ(S32toPtr(INT_MIN), intptr_t(INT_MIN));
    EXPECT_EQ(S64to32(123456789LL), 123456789L);
    EXPECT_EQ(S64to32(-(1LL << 31)), long(INT_MIN));
    long narrowed = 0;
    // 2^31 is one past the largest 32-bit value, so it wraps to INT_MIN, and the text of the
    // failed check is logged.
    const std::string log = Capture([&] { narrowed = S64to32(1LL << 31); });
    EXPECT_EQ(narrowed, long(INT_MIN));
    EXPECT_NE(log.find("S32to64(valL) == valLL"), std::string::npos);
}

class WriteProbe : public FileTestHome {};

TEST_F(WriteProbe, UsesItsOwnProbeAndNeverTouchesTheUsersFiles) {
    const std::string dir = i_root + "/cache";
    MakeFile(dir + "/write_test", "keep me");
    // Files named like the probe, including one for this very process id, are made first, and both
    // must still be listed after the probe runs.
    MakeFile(dir + "/.sonvi-write-test-" + std::to_string(getpid()), "mine too");
    FSRef folder;
    ASSERT_EQ(FSPathMakeRef(dir, &folder), 0);
    EXPECT_TRUE(FSrCanWriteToFolder(folder));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // The listing holds exactly the two files made first, so the probe leaves nothing of its own
    // behind.
    EXPECT_EQ(names,
              (std::vector<std::string>{".sonvi-write-test-" + std::to_string(getpid()), "write_test"}));
    EXPECT_EQ(ReadFileText(dir + "/write_test"), "keep me");

    // Root ignores permission bits; only a non-root user sees the refusal.
    if (geteuid() != 0) {
        // 0555 removes write permission on the folder, so the probe answers false. 0755 is put
        // back straight after so the folder is writable again.
        chmod(dir.c_str(), 0555);
        EXPECT_FALSE(FSrCanWriteToFolder(folder));
        chmod(dir.c_str(), 0755);
    }
}

} // namespace
