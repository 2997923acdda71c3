/*
 * Tests making text into names that files can carry and getting the text back.
 * CFStrCreateRecoverableName swaps characters that file names cannot hold for look-alikes: "/" to
 * "§", ":" to ";", "?" to "¶" and "-" to an en dash, and some modes keep dash or slash.
 * CFStrRecoverName reverses these and also accepts look-alikes other programs use. The
 * trailing-period and device-name rules depend on gApp. They apply with no application object and
 * after CompleteStartup, and are skipped while a CAppState is still starting up.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/RecoverableName.h"
#include "foundation/SuperString.h"
#include "threads/CAppState.h"

namespace {

// Builds a SuperString from UTF-8, the encoding every case text below is written in.
SuperString Utf8(const char* s) {
    SuperString r;
    r.Set(s, kCFStringEncodingUTF8);
    return r;
}

std::string Made(const char* text, CFRecoverType mode) {
    SuperString s = Utf8(text);
    return SuperString(CFStrCreateRecoverableName(s.ref(), mode), false).utf8_cstr();
}

std::string Recovered(const char* name) {
    SuperString s = Utf8(name);
    return SuperString(CFStrRecoverName(s.ref()), false).utf8_cstr();
}

} // namespace

// No application object: the trailing-period and device-name rules apply.
TEST(RecoverableName, MakesSafeNames) {
    // The period and device-name rows below depend on there being no application object yet.
    ASSERT_EQ(gApp, nullptr);
    struct Case {
        const char* text;
        CFRecoverType mode;
        const char* made;
    };
    // In these rows "CON" and "lpt1" are wrapped as x_..._x, while "com2" and "console" are left
    // as they are. The trailing period of "Vol. 1." becomes "_", and the unknown mode 7 leaves "x"
    // unchanged.
    const Case cases[] = {
        {"Pop/Rock: Live?", kCFRecover_All, "Pop\xC2\xA7Rock; Live\xC2\xB6"},
        {"Rock - Pop", kCFRecover_All, "Rock \xE2\x80\x93 Pop"},
        {"Rock - Pop", kCFRecover_KeepDashAndSlash, "Rock - Pop"},
        {"a/b", kCFRecover_KeepSlash, "a/b"},
        {"a-b/c", kCFRecover_KeepSlash,
         "a\xE2\x80\x93"
         "b/c"},
        {"\"*<>|\\", kCFRecover_KeepDashAndSlash, "\xC2\xA8\xC2\xB7\xC2\xAB\xC2\xBB\xC2\xA6\xC2\xAC"},
        {"x", static_cast<CFRecoverType>(7), "x"},
        {"Greatest Hits Vol. 1.", kCFRecover_All, "Greatest Hits Vol. 1_"},
        {"CON", kCFRecover_All, "x_CON_x"},
        {"lpt1", kCFRecover_All, "x_lpt1_x"},
        {"com2", kCFRecover_All, "com2"},
        {"console", kCFRecover_All, "console"},
        {"", kCFRecover_All, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Made(c.text, c.mode), c.made) << c.text;
}

TEST(RecoverableName, RecoversTexts) {
    struct Case {
        const char* name;
        const char* text;
    };
    // Recovery turns a trailing "_" back into "." and unwraps "x_..._x" only around a device name;
    // the closing x may be upper case.
    const Case cases[] = {
        {"Pop\xC2\xA7Rock; Live\xC2\xB6", "Pop/Rock: Live?"},
        {"x_con_x", "con"},
        {"x_Nul_X", "Nul"},
        {"X_con_x", "X_con_x"}, // only a lower-case "x_" opens a wrapped name
        {"x_foo_x", "x_foo_x"},
        {"a;b_", "a:b."}, // even when named so by hand
        // The look-alikes other programs use.
        {"a\xEF\xB9\x95"
         "b\xE2\x88\x92"
         "c\xE2\x81\x84"
         "d\xEF\xBC\x9F",
         "a:b-c/d?"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Recovered(c.name), c.text) << c.name;
}

TEST(RecoverableName, RoundTrips) {
    const char* texts[] = {"AC/DC: \"Back\" <in> |Black| \\ *?", "Vol. 1.", "aux", "Rock - Pop",
                           "\xC3\xA9t\xC3\xA9"};
    // Every text must come back unchanged after making and recovering, including the trailing
    // period of "Vol. 1." and the device name "aux".
    for (const char* text : texts) EXPECT_EQ(Recovered(Made(text, kCFRecover_All).c_str()), text) << text;
}

// Null input still yields a new, empty, mutable string, which the caller releases.
TEST(RecoverableName, NullGivesEmptyMutableString) {
    CFMutableStringRef made = CFStrCreateRecoverableName(nullptr, kCFRecover_All);
    CFMutableStringRef recovered = CFStrRecoverName(nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(CFStringGetLength(made), 0);
    EXPECT_EQ(CFStringGetLength(recovered), 0);
    EXPECT_TRUE(made->isMutable());
    EXPECT_TRUE(recovered->isMutable());
    CFRelease(made);
    CFRelease(recovered);
}

TEST(RecoverableName, StartUpSkipsPeriodAndDeviceRules) {
    // Constructing CAppState sets gApp and leaves it in start-up until CompleteStartup.
    CAppState app;
    ASSERT_TRUE(gApp && gApp->IsStartup());
    EXPECT_EQ(Made("Greatest Hits Vol. 1.", kCFRecover_All), "Greatest Hits Vol. 1.");
    EXPECT_EQ(Made("CON", kCFRecover_All), "CON");
    // Character swaps still apply during start-up; only the period and device rules wait.
    EXPECT_EQ(Made("a:b", kCFRecover_All), "a;b");
    // Recovery does not depend on the start-up.
    EXPECT_EQ(Recovered("x_con_x"), "con");

    app.CompleteStartup();
    EXPECT_EQ(Made("Greatest Hits Vol. 1.", kCFRecover_All), "Greatest Hits Vol. 1_");
    EXPECT_EQ(Made("CON", kCFRecover_All), "x_CON_x");
}

// Only the last character changes: "_" becomes "." when toPeriod is true, and "." becomes "_" when
// it is false. Any other ending, an empty string and a null string are left alone.
TEST(RecoverableName, FixTrailingPeriod) {
    struct Case {
        const char* text;
        bool toPeriod;
        const char* result;
    };
    const Case cases[] = {
        {"a_", true, "a."},   {"a.", false, "a_"}, {"a._", false, "a._"},
        {"a_.", true, "a_."}, {"", true, ""},      {"_a", true, "_a"},
    };
    for (const Case& c : cases) {
        // A mutable copy is needed because FixTrailingPeriod edits the string in place.
        CFMutableStringRef s = CFStringCreateMutableCopy(0, Utf8(c.text).ref());
        FixTrailingPeriod(c.toPeriod, s);
        EXPECT_EQ(SuperString(s, false).utf8_cstr(), std::string(c.result)) << c.text;
    }
    FixTrailingPeriod(true, nullptr);
}

TEST(RecoverableName, SuperStringMembers) {
    SuperString s = Utf8("Pop/Rock: Live?");
    s.MakeRecoverable(kCFRecover_All);
    EXPECT_EQ(std::string(s.utf8_cstr()), "Pop\xC2\xA7Rock; Live\xC2\xB6");
    s.Recover();
    EXPECT_EQ(std::string(s.utf8_cstr()), "Pop/Rock: Live?");

    SuperString log = Utf8("2024-01-02 10:11");
    // KeepDashAndSlash keeps the dashes of the date but still turns ":" into ";".
    log.MakeRecoverable(kCFRecover_KeepDashAndSlash);
    EXPECT_EQ(std::string(log.utf8_cstr()), "2024-01-02 10;11");
}
