/*
 * Tests the logging functions through the text they leave in the log file and on standard output.
 * A line gets a prefix with the thread's number, 0 on the main thread here and the number given by
 * SetUpTSS on others. Percent signs are written as a fullwidth sign, secrets are masked, and
 * switches stop all writing. Every test appends to one file per process, so the fixture notes the
 * file's size at SetUp and each test reads only what came after. Two thread tests check that
 * fragments from different threads never share a line, a parameterized suite checks scrubbing row
 * by row, and the last test checks the log path.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"
#include "threads/CThreads.h"

namespace {

// A function-local static, so UseTempLogFolder runs once, on the first call, whichever initializer
// or test gets there first; every later call returns the same path.
const std::string& LogPath() {
    static const std::string path = UseTempLogFolder();
    return path;
}
// Before main: the log must not open anywhere but in the temporary folder.
const bool s_folderReady = !LogPath().empty();

// Turns on both the global switch and the start-up switch, because with no application object Log
// writes only while the start-up switch is on.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_folderReady);
        CFSetLogging(true);
        CFSetLogDuringStartup(true);
        // The log is only appended to within a process, so its size here is the offset where this
        // test's text will begin.
        i_start = ReadFileText(LogPath()).size();
    }
    // Only the start-up switch is turned off again; the global switch stays on for the next test.
    void TearDown() override { CFSetLogDuringStartup(false); }

    // What was written to the log file since the test began.
    std::string NewText() const { return ReadFileText(LogPath()).substr(i_start); }

    // Byte offset into the log file at SetUp; NewText cuts everything before it.
    size_t i_start = 0;
};

// Logf without a newline leaves the line open, so " and %s\n" continues "50% done" with no second
// prefix. The formatted "%" reaches the file as the bytes EF BC 85. A failed report with status
// -43 is written as "FAIL: (-43) open".
TEST_F(LogTest, LinesCarryThePrefixOnceAndPercentIsFullwidth) {
    Log("hello");
    Logf("%d%% done", 50);
    Logf(" and %s\n", "more");
    IndentLevel(0); // the prefix alone; the next text continues its line
    Log("x");
    CFReportUnitTest("open", -43);
    EXPECT_EQ(NewText(), "     0: hello\n"
                         "     0: 50\xEF\xBC\x85 done and more\n"
                         "     0: x\n"
                         "     0: FAIL: (-43) open\n");
}

// The 16-digit card number keeps only its last four after twelve x's, while the password becomes
// sixteen x's up to "&submit". The same masked line must reach standard output too.
TEST_F(LogTest, SecretsAreMaskedInTheFileAndOnStandardOutput) {
    testing::internal::CaptureStdout();
    Log("GET /buy?ccnum=4111111111111111&exp=1225 password=hunter2&submit=1");
    // Flushes before the capture ends, because text still in stdout's buffer would be missing from
    // GetCapturedStdout.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string expected =
        "     0: GET /buy?ccnum=xxxxxxxxxxxx1111&exp=1225 password=xxxxxxxxxxxxxxxx&submit=1\n";
    EXPECT_EQ(NewText(), expected);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
}

// Three ways to stop writing are tried in turn: the global switch, a CSuppressLogging object, and
// the start-up switch turned off with no application object. Only the final line may appear.
TEST_F(LogTest, NothingIsWrittenWhileASwitchIsOff) {
    CFSetLogging(false);
    Log("global switch off");
    CFSetLogging(true);
    {
        // Suppression lasts until quiet is destroyed at the closing brace, so the Logf inside the
        // block is dropped.
        CSuppressLogging quiet;
        Logf("suppressed\n");
    }
    CFSetLogDuringStartup(false);
    Log("no application, no start-up switch");
    CFSetLogDuringStartup(true);
    Log("on again");
    EXPECT_EQ(NewText(), "     0: on again\n");
}

// Runs steps on two threads in a fixed order: thread t runs step i when the
// shared turn reaches it.
void RunInTurns(const std::vector<std::pair<int, std::function<void()>>>& steps) {
    // Counts finished steps. A worker spins until the count equals the index of its next step,
    // runs that step, then advances the count, so the steps run strictly in list order across both
    // threads. A step whose thread number is neither 1 nor 2 is never run, and every step after it
    // would then wait forever.
    std::atomic<size_t> turn{0};
    auto worker = [&](int self) {
        // The number given here is the one shown in this thread's line prefix.
        SetUpTSS(self, true);
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].first != self) continue;
            while (turn.load() != i) std::this_thread::yield();
            steps[i].second();
            turn.store(i + 1);
        }
    };
    std::thread a(worker, 1);
    std::thread b(worker, 2);
    a.join();
    b.join();
}

// A's "A-start " is still an open line when B writes, so the log must end A's line first and start
// B's text on its own prefixed line. A's later "A-end" then gets a fresh line with A's prefix
// rather than joining B's.
TEST_F(LogTest, AnotherThreadsTextNeverLandsInsideAnOpenLine) {
    RunInTurns({
        {1, [] { Logf("A-start "); }},
        {2, [] { Logf("B-start "); }},
        {1, [] { Logf("A-end\n"); }},
        {2, [] { Logf("B-end\n"); }},
    });
    EXPECT_EQ(NewText(), "     1: A-start \n"
                         "     2: B-start \n"
                         "     1: A-end\n"
                         "     2: B-end\n");
}

// Each thread writes 200 lines, each in two fragments. Under contention a line may hold either
// fragment alone or both, but never another thread's text. Counting the second fragments per
// thread shows that none were lost.
TEST_F(LogTest, ConcurrentFragmentsKeepEachLineToOneThread) {
    auto writer = [](int self) {
        SetUpTSS(self, true);
        for (int i = 0; i < 200; ++i) {
            Logf("T%d-%d ", self, i);
            Logf("part T%d-%d\n", self, i);
        }
    };
    std::thread a(writer, 1);
    std::thread b(writer, 2);
    a.join();
    b.join();

    // Group 1 is the prefix number, and \1 forces both fragments to name that same thread. For
    // example, "     2: T2-7 part T2-7" matches, while "     1: T2-7 " fails.
    const std::regex line(R"(     ([12]): (T\1-\d+ )?(part T\1-\d+)?)");
    // Indexed by thread number 1 or 2; slot 0 is unused.
    int parts[3] = {0, 0, 0};
    const std::string written = NewText();
    for (const std::string& text : SplitLines(written)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        if (m[3].matched) ++parts[std::stoi(m[1])];
    }
    EXPECT_EQ(parts[1], 200) << written;
    EXPECT_EQ(parts[2], 200) << written;
}

// One row: text before scrubbing and the exact UTF-8 text expected after ScrubSensitiveInfo.
struct ScrubCase {
    const char* text;
    const char* masked;
};

// Lets gtest show a failing row by its input text, through PrintCaseText.
void PrintTo(const ScrubCase& c, std::ostream* os) {
    PrintCaseText(c.text, os);
}

class ScrubTest : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubTest, MasksEveryOccurrenceOfEveryKey) {
    SuperString text;
    text.Set(GetParam().text, kCFStringEncodingUTF8);
    text.ScrubSensitiveInfo();
    EXPECT_STREQ(text.utf8_cstr(), GetParam().masked);
}

// In every row a masked secret is sixteen characters. A card of 13 to 16 digits becomes twelve x's
// plus its last four, so the 13-digit 4111111111111 also ends in 1111. For password the secret
// runs up to "&submit", so "a&b" is masked whole rather than stopping at the first "&".
INSTANTIATE_TEST_SUITE_P(
    Rows, ScrubTest,
    ::testing::Values(
        // Card numbers of 13 to 16 bytes keep their last four; shorter ones none.
        ScrubCase{"ccnum=4111111111111111&a", "ccnum=xxxxxxxxxxxx1111&a"},
        ScrubCase{"CCNUM=4111111111111&", "CCNUM=xxxxxxxxxxxx1111&"},
        ScrubCase{"cc_number=411111111111&", "cc_number=xxxxxxxxxxxxxxxx&"},
        ScrubCase{"ccNum/5500000000000004/cvv2", "ccNum/xxxxxxxxxxxx0004/cvv2"},
        ScrubCase{"{\"CardNumber\":\"4111111111111111\"}", "{\"CardNumber\":\"xxxxxxxxxxxx1111\"}"},
        // A longer secret holding a 16-byte inner number takes its last four from it.
        ScrubCase{"ccnum=<Accounts = \"4000000000001234\" x>&", "ccnum=xxxxxxxxxxxx1234&"},
        // No terminator: the key and all after it are dropped.
        ScrubCase{"before ccnum=4111111111111111", "before "},
        ScrubCase{"password=a&b&submit", "password=xxxxxxxxxxxxxxxx&submit"},
        ScrubCase{"CVV=123&", "CVV=xxxxxxxxxxxxxxxx&"},
        ScrubCase{"{\"DeveloperKey\":\"k1\"}", "{\"DeveloperKey\":\"xxxxxxxxxxxxxxxx\"}"},
        ScrubCase{"{\"Password\"}secret}", "{\"Password\"}xxxxxxxxxxxxxxxx}"},
        ScrubCase{"{\"pass\":\"pw\",\"Password\":\"pw2\"}",
                  "{\"pass\":\"xxxxxxxxxxxxxxxx\",\"Password\":\"xxxxxxxxxxxxxxxx\"}"},
        ScrubCase{"{\"CVV2\":\"999\"}", "{\"CVV2\":\"xxxxxxxxxxxxxxxx\"}"},
        // The closing-brace rows are not card rows: long secrets keep nothing.
        ScrubCase{"{\"CardNumber\"}4111111111111111}", "{\"CardNumber\"}xxxxxxxxxxxxxxxx}"},
        ScrubCase{"{\"DeveloperKey\"}k1}", "{\"DeveloperKey\"}xxxxxxxxxxxxxxxx}"},
        ScrubCase{"{\"CVV2\"}999}", "{\"CVV2\"}xxxxxxxxxxxxxxxx}"},
        ScrubCase{"url?giftcode=ABC\nnext", "url?giftcode=xxxxxxxxxxxxxxxx\nnext"},
        ScrubCase{"GIFTPACK, code\n", "GIFTPACK, xxxxxxxxxxxxxxxx\n"},
        ScrubCase{"AccountID=42\n", "AccountID=xxxxxxxxxxxxxxxx\n"},
        ScrubCase{"\"Set-Cookie\":sid=1; path=/", "\"Set-Cookie\":xxxxxxxxxxxxxxxx; path=/"},
        // Every occurrence, not only the first.
        ScrubCase{"ccnum=4111111111111111&ccnum=5500000000000004&",
                  "ccnum=xxxxxxxxxxxx1111&ccnum=xxxxxxxxxxxx0004&"},
        ScrubCase{"password=one&submit password=two&submit",
                  "password=xxxxxxxxxxxxxxxx&submit password=xxxxxxxxxxxxxxxx&submit"},
        ScrubCase{"nothing secret 100%", "nothing secret 100%"}));

} // namespace

namespace {

// CFLogSetLogPath builds the path inside the temporary log folder, beginning with the prefix
// checked here, ending in ".txt" and holding no ':'.
TEST(LogPath, DatedPathIsMadeOnceWithFileNameSafeTime) {
    CFLogSetLogPath();
    ASSERT_NE(CCFLog::i_logPathRef, nullptr);
    const std::string path = SuperString(CCFLog::i_logPathRef).utf8_cstr();
    const std::string folder = LogPath().substr(0, LogPath().rfind('/'));
    EXPECT_EQ(path.rfind(folder + "/Sonvi Log file 2", 0), 0u) << path;
    EXPECT_EQ(path.find(':'), std::string::npos) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".txt");
    CFStringRef first = CCFLog::i_logPathRef;
    CFLogSetLogPath();
    // Compares pointers, so the second call must keep the very same string object rather than
    // build an equal one.
    EXPECT_EQ(CCFLog::i_logPathRef, first);
}

} // namespace
