/*
 * Checks how error codes become text. ErrStr and UnixErrStr join a label with a known message or
 * with the bare number. UnixErrToStr answers null for codes it has no text for, and LogErr_GetStr
 * adds the decimal and hex forms. LogErr appends to a log file in a temporary folder and remembers
 * its label as the last error text, except for codes it keeps silent, while logging is off, or
 * while a ScSilenceStrangePathWarn lives. The logging tests compare only what was appended since
 * SetUp, so earlier output in the shared file does not matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Log.h"
#include "support/TempLogFolder.h"

namespace {

// The function-local static makes the temporary folder get set up once, on first call, and every
// later caller receives the same path.
const std::string& LogPath() {
    static const std::string path = UseTempLogFolder();
    return path;
}
// Evaluated during static initialisation, so the folder exists before any test runs; tests assert
// this flag so a failed setup stops them before they read a missing file.
const bool s_folderReady = !LogPath().empty();

std::string Utf8(const SuperString& s) {
    return s.utf8_cstr();
}

// One row of the parameterised test: err goes to UnixErrStr when unixErr is set, otherwise to
// ErrStr, and text is the whole expected result in UTF-8.
struct TextCase {
    const char* label;
    int err;
    bool unixErr;
    const char* text; // UTF-8
};

// Prints a parameter by its code alone, e.g. err -43 with unixErr false prints as mac_minus43, so
// rows with an empty label or curly quotes still print plainly.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << (c.unixErr ? "unix_" : "mac_") << (c.err < 0 ? "minus" : "") << std::abs(c.err);
}

class ErrorTextTest : public ::testing::TestWithParam<TextCase> {};

// First in this program: nothing has been logged yet.
TEST(LastError, IsEmptyUntilAnErrorIsLogged) {
    EXPECT_EQ(Utf8(GetLastErrorStr()), "");
    ASSERT_TRUE(s_folderReady);
    // LogErr writes and remembers only while startup logging is on; it is turned off again so
    // later tests start from the same state.
    CFSetLogDuringStartup(true);
    LogErr("Opening the library", -43);
    CFSetLogDuringStartup(false);
    EXPECT_EQ(Utf8(GetLastErrorStr()), "Opening the library");
}

TEST_P(ErrorTextTest, JoinsLabelAndMessageOrNumber) {
    const TextCase& c = GetParam();
    const SuperString label(c.label);
    // An empty label drops the colon and space, e.g. ("", -12345) gives just "-12345", and a code
    // with no message falls back to its decimal number.
    EXPECT_EQ(Utf8(c.unixErr ? UnixErrStr(label, c.err) : ErrStr(label, c.err)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorTextTest,
                         ::testing::Values(TextCase{"open", -43, false, "open: “File or folder not found”"},
                                           TextCase{"", -43, false, "File or folder not found"},
                                           TextCase{"open", -12345, false, "open: -12345"},
                                           TextCase{"", -12345, false, "-12345"},
                                           TextCase{"read", 2, true, "read: “No such file or directory”"},
                                           TextCase{"read", 99999, true, "read: 99999"},
                                           TextCase{"", 13, true, "Permission denied"}));

TEST(ErrorText, CodesWithoutATextAnswerNull) {
    // A negative code can have text here too; zero and unknown codes give nullptr rather than an
    // empty string.
    EXPECT_STREQ(UnixErrToStr(-128), "Cancelled by the user");
    EXPECT_STREQ(UnixErrToStr(2), "No such file or directory");
    EXPECT_EQ(UnixErrToStr(-12345), nullptr);
    EXPECT_EQ(UnixErrToStr(0), nullptr);
}

TEST(ErrorText, LogTextCarriesDecimalAndHex) {
    // Label, the ErrStr text, the code in decimal, then its 32-bit two's complement in hex, so -43
    // shows as 0xFFFFFFD5; a zero code gives an empty text.
    EXPECT_EQ(Utf8(LogErr_GetStr("open", -43)), "open: “File or folder not found” (-43) (0xFFFFFFD5)");
    EXPECT_EQ(Utf8(LogErr_GetStr("x", -12345)), "x: -12345 (-12345) (0xFFFFCFC7)");
    EXPECT_EQ(Utf8(LogErr_GetStr("x", 0)), "");
}

class LogErrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_folderReady);
        CFSetLogDuringStartup(true);
        // Records the log file's current length so NewText returns only what this test appends.
        i_start = ReadFileText(LogPath()).size();
    }
    void TearDown() override { CFSetLogDuringStartup(false); }
    std::string NewText() const { return ReadFileText(LogPath()).substr(i_start); }
    size_t i_start = 0;
};

TEST_F(LogErrTest, SilentCodesLeaveNoTrace) {
    SetLastErrorStr(SuperString("before"));
    // None of these codes, nor DebugReport with -128, reaches the log, and the remembered last
    // error stays as set above.
    for (int err : {0, -1, -27, -39, -128}) LogErr("x", err);
    DebugReport("y", -128);
    EXPECT_EQ(NewText(), "");
    EXPECT_EQ(Utf8(GetLastErrorStr()), "before");
}

TEST_F(LogErrTest, LoggedErrorIsRememberedWithLineFeedsFlattened) {
    LogErr("line one\nline two", -43);
    // The log line keeps the raw line feed after its padded field, while the remembered text
    // replaces it with ". ".
    EXPECT_EQ(NewText(), "     0: line one\nline two: “File or folder not found” (-43) (0xFFFFFFD5)\n");
    EXPECT_EQ(Utf8(GetLastErrorStr()), "line one. line two");
}

TEST_F(LogErrTest, NothingLoggedOrRememberedWhileLoggingIsOff) {
    SetLastErrorStr(SuperString("before"));
    // Logging is turned off after SetUp turned it on, so LogErr checks the flag at each call.
    CFSetLogDuringStartup(false);
    LogErr("x", -43);
    EXPECT_EQ(NewText(), "");
    EXPECT_EQ(Utf8(GetLastErrorStr()), "before");
}

TEST_F(LogErrTest, NothingLoggedWhileTheFileServicesSilenceTheThread) {
    {
        // The guard silences logging only while it lives: the LogErr after the block writes again.
        ScSilenceStrangePathWarn silence;
        LogErr("x", -43);
        DebugReport("y", -43);
        EXPECT_EQ(NewText(), "");
    }
    LogErr("x", -43);
    EXPECT_NE(NewText(), "");
}

TEST(CFErrorAsDict, CarriesDomainOnlyWhenThereIsOne) {
    // A null domain gives a dictionary with the code under NSCode and no NSDomain key at all.
    CFErrorRef bare = CFErrorCreate(nullptr, -43, nullptr);
    CFDictionaryRef dict = CFErrorCopyAsDict(bare);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("NSDomain")));
    SInt32 code = 0;
    ASSERT_TRUE(CFDictionaryContainsKey(dict, CFSTR("NSCode")));
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("NSCode"))),
                     kCFNumberSInt32Type, &code);
    EXPECT_EQ(code, -43);
    CFRelease(dict);
    CFRelease(bare);

    const CFTypeRef keys[] = {CFSTR("reason")};
    const CFTypeRef values[] = {CFSTR("gone")};
    CFDictionaryRef info = CFDictionaryCreate(keys, values, 1);
    // With a domain and user information, the copy carries the domain under NSDomain and the
    // information's own keys beside it.
    CFErrorRef full = CFErrorCreate(CFSTR("NSOSStatusErrorDomain"), 7, info);
    dict = CFErrorCopyAsDict(full);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(dict, CFSTR("NSDomain")), CFSTR("NSOSStatusErrorDomain")));
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(dict, CFSTR("reason")), CFSTR("gone")));
    EXPECT_EQ(CFDictionaryGetCount(info), 1); // the error's own information is untouched
    CFRelease(dict);
    CFRelease(full);
    CFRelease(info);
}

} // namespace
