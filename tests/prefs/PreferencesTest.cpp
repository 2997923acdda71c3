/*
 * Tests how text lookups fall back to English when no translation exists. For keys that start with
 * Menu/, SubMenu/ or a dlg/number/ path, SSLocalize returns only the last part of the key. For any
 * other key it returns the whole key. IsSpecialString matches the last part of a key against a set
 * of special words. The canned messages, defaults and table lookups return their built-in English.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/TempLogFolder.h"

#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"

namespace {

struct LocalizeCase {
    const char* key;
    const char* text;
};

// Passes each parameter's key to PrintCaseText, so failure reports and case names show the key
// itself.
void PrintTo(const LocalizeCase& c, std::ostream* os) {
    PrintCaseText(c.key, os);
}

class LocalizeTest : public ::testing::TestWithParam<LocalizeCase> {};

TEST_P(LocalizeTest, MissingKeysFallBackToTheirEnglishText) {
    SuperString key;
    // The key is built from UTF-8, so keys with accents or an ellipsis reach the lookup intact.
    key.Set(GetParam().key, kCFStringEncodingUTF8);
    EXPECT_STREQ(SSLocalize(key.c_str()).utf8_cstr(), GetParam().text);
}

// "dlg" has no slash and "ProMenu" is not a known prefix, so both come back whole. The format
// string returns unchanged, with its percent signs intact.
INSTANTIATE_TEST_SUITE_P(Keys, LocalizeTest,
                         ::testing::Values(LocalizeCase{"Menu/Controls/Stop", "Stop"},
                                           LocalizeCase{"SubMenu/Song Context/Mark Sung", "Mark Sung"},
                                           LocalizeCase{"dlg/304/OK", "OK"},
                                           LocalizeCase{"dlg/12/Change…", "Change…"},
                                           LocalizeCase{"dlg/304/Advanced", "Advanced"},
                                           LocalizeCase{"dlg", "dlg"},
                                           LocalizeCase{"ProMenu/File/Open", "ProMenu/File/Open"},
                                           LocalizeCase{"Déjà vu", "Déjà vu"},
                                           LocalizeCase{"Assert Fail: %s, in file: '%s' at line %ld",
                                                        "Assert Fail: %s, in file: '%s' at line %ld"}));

// When there is no match, the flag pointer is left as it was. A match points it at a flag that
// belongs to that word, so "Delete" and "ok" get different flags. The lowercase "ok" matches, so
// case is ignored. A trailing slash leaves an empty last part, which matches nothing.
TEST(Localize, SpecialWordsMatchTheLastPartOnly) {
    bool* flag = nullptr;
    EXPECT_FALSE(IsSpecialString(SuperString("OK"), &flag));
    EXPECT_EQ(flag, nullptr);
    EXPECT_TRUE(IsSpecialString(SuperString("Menu/Edit/Delete"), &flag));
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(*flag);
    bool* okFlag = nullptr;
    EXPECT_TRUE(IsSpecialString(SuperString("dlg/304/ok"), &okFlag));
    EXPECT_NE(okFlag, flag);
    EXPECT_FALSE(IsSpecialString(SuperString("dlg/304/Change"))); // the word carries an ellipsis
    EXPECT_FALSE(IsSpecialString(SuperString("dlg/304/OK/")));
}

TEST(Localize, CannedTextsAndDefaults) {
    EXPECT_STREQ(GetLocalizedOK(), "OK");
    // Equal pointers show that the same stored text is returned on every call.
    EXPECT_EQ(GetLocalizedOK(), GetLocalizedOK()); // made once, kept
    EXPECT_STREQ(GetLocalizedActionNotAllowed(), "Action not allowed");
    EXPECT_STREQ(GetLocalized_Explain().utf8_cstr(), "Explain");
    EXPECT_STREQ(AppendSendLog(SuperString("It failed.")).utf8_cstr(),
                 "It failed. Please Send the log file.");
    // A key with no translation returns the given default.
    EXPECT_STREQ(SSLocalizeWithDefaultValue("keyboard_update_avail", nullptr, nullptr, "An update is ready")
                     .utf8_cstr(),
                 "An update is ready");

    // A key missing from the named table comes back as the key itself.
    SuperString fromTable(CFStrLocalize(CFSTR("Localizable"), CFSTR("missing"), nullptr), false);
    EXPECT_STREQ(fromTable.utf8_cstr(), "missing");
}

} // namespace
