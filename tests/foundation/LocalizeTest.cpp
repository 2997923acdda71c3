/*
 * Exercises the localization layer against string tables written into a temporary resources
 * folder. ScResources points the SONVI_RESOURCES environment variable at a QTemporaryDir and
 * flushes CStringTables both when it is built and when it is destroyed, so every test reads
 * freshly loaded tables. A test that rewrites a table mid-run must call Flush itself before the
 * next lookup. The LocalizeTables fixture fills English Localizable, Menus and Dialogs tables, and
 * its tests check table routing, the "/" fall-back, special dialog words, canned texts and their
 * caching, video titles and raw lookups. Further tests cover folder choice, the shipped tables and
 * the .strings parser on its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/CStringTables.h"
#include "foundation/Localize.h"
#include "foundation/SuperString.h"
#include "foundation/SystemFacts.h"

namespace {

// Points the resources folder at a temporary one for the test's life.
class ScResources {
public:
    ScResources() {
        // getenv's pointer may be invalidated by the setenv below, so the old value is copied into
        // i_old first.
        const char* old = std::getenv("SONVI_RESOURCES");
        i_hadOld = old != nullptr;
        if (old) i_old = old;
        setenv("SONVI_RESOURCES", i_dir.path().toLocal8Bit().constData(), 1);
        // Tables cached from an earlier folder would otherwise keep answering lookups.
        CStringTables::Get().Flush();
    }
    ~ScResources() {
        // i_hadOld separates "was unset" from "was set to an empty value", so the variable is
        // restored exactly as it was.
        if (i_hadOld)
            setenv("SONVI_RESOURCES", i_old.c_str(), 1);
        else
            unsetenv("SONVI_RESOURCES");
        // Runs before i_dir is destroyed, so no later test can hit tables cached from this folder.
        CStringTables::Get().Flush();
    }
    // Creates <dir>/<localization>.lproj/<table>.strings; WriteOnly truncates, so a second Write
    // replaces the whole table rather than adding entries.
    void Write(const char* localization, const char* table, const QByteArray& text) {
        const QString folder = i_dir.filePath(QString::fromUtf8(localization) + QStringLiteral(".lproj"));
        // mkpath also succeeds when the folder already exists, so repeated writes to one
        // localization work.
        QDir().mkpath(folder);
        QFile file(folder + u'/' + QString::fromUtf8(table) + QStringLiteral(".strings"));
        // In a void helper, ASSERT_TRUE only returns from Write; the calling test carries on, and
        // its lookups then fail.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString Path() const { return i_dir.path(); }

private:
    // Deleted together with its contents when the object is destroyed, after the destructor body
    // has restored the variable.
    QTemporaryDir i_dir;
    bool i_hadOld = false;
    std::string i_old;
};

class LocalizeTables : public ::testing::Test {
protected:
    void SetUp() override {
        // Several entries exist only to pin a rule: "Case" differs only in case, "Empty" and
        // "Explain" translate to nothing, and the last entry holds %d%n beside %s to show that
        // only %s is filled.
        i_resources.Write(
            "en", "Localizable",
            "/* general */\n"
            "\"Stop\" = \"Halt\";\n"
            "\"Hello\" = \"Bonjour\";\n"
            "\"Case\" = \"CASE\";\n"
            "\"New Singer\" = \"Neuer S\xC3\xA4nger\";\n"
            "\"keyboard_update_avail\" = \"Keyboard update\";\n"
            "\"Empty\" = \"\";\n"
            "\"Video\" = \"Vid\xC3\xA9o\";\n"
            "\"Note\" = \"Notiz\";\n"
            "\"Sorting by \xE2\x80\x9C%s\xE2\x80\x9D, please wait\xE2\x80\xA6\" = \"Tri par %s\xE2\x80\xA6\";\n"
            "\"Reload Music Store\" = \"Neu laden\";\n"
            "\"Done\" = \"T-done\";\n"
            "\"Disc Burning Progress\" = \"T-burn\";\n"
            "\"Credit card number must have between 13 and 19 digits\" = \"T-card\";\n"
            "\"Do not warn me again\" = \"T-dontwarn\";\n"
            "\"Demo: Stream only songs with a Green (color) label\" = \"T-free\";\n"
            "\"Don't warn me again for a month\" = \"T-month\";\n"
            "\"No\" = \"T-no\";\n"
            "\"Action not allowed\" = \"T-action\";\n"
            "\"This setting takes effect the next time you manually reload the Music Store.\" = "
            "\"T-reload\";\n"
            "\"Explain\" = \"\";\n"
            "\"To reload a Music Store, context-click on the its icon in the browser window, and "
            "pick %s.\" = \"W\xC3\xA4hlen Sie %s (%d%n).\";\n");
        // Keys are stored with "?" where lookups pass a non-ASCII character, which matches the
        // folding the lookups apply.
        i_resources.Write("en", "Menus",
                          "\"Menu/File\" = \"Datei\";\n"
                          "\"Menu/File/Burn Playlist?\" = \"Brennen\xE2\x80\xA6\";\n");
        // Dialog words stored without a number, such as "dlg/OK", serve every numbered key ending
        // in that word.
        i_resources.Write("en", "Dialogs",
                          "\"dlg/OK\" = \"Jawohl\";\n"
                          "\"dlg/304/Advanced\" = \"Erweitert\";\n"
                          "\"dlg/Change?\" = \"\xC3\x84ndern\xE2\x80\xA6\";\n");
    }
    // Built before SetUp and destroyed after each test, so each test gets its own folder.
    ScResources i_resources;
};

// Builds the key from explicit UTF-8 bytes. It returns a std::string so that EXPECT_EQ compares
// contents rather than pointers.
std::string Localized(const char* utf8Key) {
    SuperString key;
    key.Set(utf8Key, kCFStringEncodingUTF8);
    return key.Localize(true).utf8_cstr();
}

} // namespace

TEST_F(LocalizeTables, KeysFindTheirTable) {
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"Hello", "Bonjour"},
        {"Menu/File", "Datei"},
        {"Menu/File/Burn Playlist\xE2\x80\xA6", "Brennen\xE2\x80\xA6"}, // stored folded to ASCII
        {"dlg/304/Advanced", "Erweitert"},
        // Common dialog words share one translation.
        {"dlg/304/OK", "Jawohl"},
        {"dlg/12/Change\xE2\x80\xA6", "\xC3\x84ndern\xE2\x80\xA6"},
        // Missing menu and dialog keys fall back to their last part, looked up once more.
        {"Menu/Controls/Stop", "Halt"},
        {"Menu/File/New Singer", "Neuer S\xC3\xA4nger"},
        {"SubMenu/Song Context/Mark Sung", "Mark Sung"},
        {"dlg/304/Other", "Other"},
        {"dlg/304/Cancel", "Cancel"},
        // Keys without a translation stay as they are.
        {"dlg", "dlg"},
        {"ProMenu/File/Stop", "ProMenu/File/Stop"},
        {"No such key", "No such key"},
        {"D\xC3\xA9j\xC3\xA0 vu", "D\xC3\xA9j\xC3\xA0 vu"},
        // A translation that differs only in case counts as missing.
        {"Case", "Case"},
    };
    // Streaming the key labels whichever case fails.
    for (const Case& c : cases) EXPECT_EQ(Localized(c.key), c.text) << c.key;

    SuperString once("Menu/Controls/Stop");
    // Localize(false) still cuts the key to its last part, but skips looking that part up again,
    // so "Stop" is not translated to "Halt".
    EXPECT_STREQ(once.Localize(false).utf8_cstr(), "Stop");
    EXPECT_STREQ(SSLocalize("Menu/Controls/Stop").utf8_cstr(), "Halt");
    // An empty translation is a translation.
    EXPECT_STREQ(SSLocalize("Empty").utf8_cstr(), "");
    // Literal keys beyond ASCII find their translation, or show as written.
    EXPECT_STREQ(SSLocalize("Sorting by “%s”, please wait…").utf8_cstr(), "Tri par %s…");
    EXPECT_STREQ(SSLocalize("Déjà vu").utf8_cstr(), "Déjà vu");
    // A missing identifier returns its default value unchanged, including non-ASCII text.
    EXPECT_STREQ(SSLocalizeWithDefaultValue("missing_id", nullptr, nullptr, "Saving…").utf8_cstr(), "Saving…");
    EXPECT_STREQ(SSLocalizeSecretly("Café").utf8_cstr(), "Café");
}

TEST_F(LocalizeTables, SpecialWords) {
    const std::span<SpecialStringRec> words = GetSpecialStrings();
    // The front, index 2 and back entries are pinned because the flag check below depends on index
    // 2 holding the "Change" word.
    ASSERT_EQ(words.size(), 13u);
    EXPECT_STREQ(words.front().i_word, "OK");
    EXPECT_STREQ(words[2].i_word, "Change\xE2\x80\xA6");
    EXPECT_STREQ(words.back().i_word, "bits per sec");

    struct Case {
        const char* key;
        bool special;
    };
    // Any key holding "/" qualifies, menus included. The word after the last "/" is matched
    // ignoring case, and an empty last part never matches.
    const Case cases[] = {
        {"OK", false}, // no "/"
        {"Menu/Edit/Delete", true},
        {"dlg/304/ok", true},
        {"dlg/12/Change\xE2\x80\xA6", true},
        {"dlg/12/Change", false}, // the entry carries its ellipsis
        {"dlg/12/Use Credit Card", true},
        {"dlg/12/", false},
    };
    for (const Case& c : cases) {
        SuperString key;
        key.Set(c.key, kCFStringEncodingUTF8);
        EXPECT_EQ(IsSpecialString(key), c.special) << c.key;
    }
    // The second argument receives the address of the matching record's i_writtenB, which is still
    // false here.
    bool* flag = nullptr;
    SuperString change;
    change.Set("dlg/9/Change\xE2\x80\xA6", kCFStringEncodingUTF8);
    ASSERT_TRUE(IsSpecialString(change, &flag));
    EXPECT_EQ(flag, &words[2].i_writtenB);
    EXPECT_FALSE(*flag);

    // With only these test tables, GetLangVec returns an empty list for both argument values.
    EXPECT_TRUE(GetLangVec(false).empty());
    EXPECT_TRUE(GetLangVec(true).empty());
}

TEST_F(LocalizeTables, CannedTexts) {
    EXPECT_STREQ(GetLocalizedOK(), "Jawohl");
    EXPECT_STREQ(GetLocalizedCancel(), "Cancel");
    EXPECT_STREQ(GetLocalized_Cancel().utf8_cstr(), "Cancel");
    EXPECT_STREQ(GetLocalizedHelp(), "Help");
    EXPECT_STREQ(GetLocalizedYes(), "Yes");
    // The translation "Notiz" comes back with a colon appended.
    EXPECT_STREQ(GetLocalized_Note().utf8_cstr(), "Notiz:");
    EXPECT_STREQ(GetLocalizedOneMoment().utf8_cstr(), "One Moment Please\xE2\x80\xA6");
    EXPECT_STREQ(GetLocalized_Reinterpret().utf8_cstr(), "Reinterpret names?");
    // The log request is appended after one space.
    EXPECT_STREQ(AppendSendLog("Oops.").utf8_cstr(), "Oops. Please Send the log file.");
    // Only the "%s" of a translation is filled: it is never a printf format.
    const char* reload = "W\xC3\xA4hlen Sie \xE2\x80\x9CNeu laden\xE2\x80\x9D (%d%n).";
    // The translated "Reload Music Store" is inserted between the marks in place of %s, while %d%n
    // pass through literally.
    EXPECT_STREQ(GetLocalized_ReloadMusicStore().utf8_cstr(), reload);
    // The reload text follows the English sentence after two spaces.
    EXPECT_EQ(
        std::string(GetLocalized_SongNoLongerAvailable().utf8_cstr()),
        std::string("The song you picked is no longer available.  Please reload the music store and try "
                    "again.  ") +
            reload);

    // Cached texts keep what they read first.
    const char* effect = GetLocalizedEffectOnNextRun();
    // No table entry exists for this text, so the English wording is returned.
    EXPECT_STREQ(effect, "This setting takes effect the next time you start Sonvi.");
    // The rewrite replaces the whole table and now translates "Yes", yet the cached answers do not
    // change.
    i_resources.Write("en", "Localizable", "\"Yes\" = \"Ja\";\n");
    CStringTables::Get().Flush();
    EXPECT_STREQ(GetLocalizedYes(), "Yes");
    // Equal pointers show that the same cached buffer is handed back.
    EXPECT_EQ(GetLocalizedEffectOnNextRun(), effect);
}

TEST_F(LocalizeTables, EveryCannedTextHasItsKey) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"Done", GetLocalized_Done().utf8_cstr(), "T-done"},
        {"DiscBurn", GetLocalized_DiscBurn().utf8_cstr(), "T-burn"},
        {"BadCCNum", GetLocalized_BadCCNum().utf8_cstr(), "T-card"},
        {"DontWarn", GetLocalized_DontWarn().utf8_cstr(), "T-dontwarn"},
        {"FreeTier", GetLocalizedStr_FreeTier().utf8_cstr(), "T-free"},
        {"DontWarnMonth", GetDontWarnMonthStr().utf8_cstr(), "T-month"},
        {"No", GetLocalizedNo(), "T-no"},
        {"ActionNotAllowed", GetLocalizedActionNotAllowed(), "T-action"},
        {"EffectOnNextReloadStore", GetLocalizedEffectOnNextReloadStore(), "T-reload"},
    };
    // Each canned text is checked against a unique marker, so a wrong key shows up as a wrong
    // marker.
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;

    // Texts passed secretly are never looked up.
    EXPECT_STREQ(SSLocalizeSecretly("Hello").utf8_cstr(), "Hello");

    // An empty translation is not kept: the next call looks again.
    EXPECT_STREQ(GetLocalized_Explain().utf8_cstr(), "");
    // After this rewrite, "Explain" is the only entry in the table.
    i_resources.Write("en", "Localizable", "\"Explain\" = \"Erkl\xC3\xA4ren\";\n");
    CStringTables::Get().Flush();
    EXPECT_STREQ(GetLocalized_Explain().utf8_cstr(), "Erkl\xC3\xA4ren");
}

TEST_F(LocalizeTables, VideoWindowTitles) {
    struct Case {
        const char* title;
        bool video;
    };
    // Only the exact translated "Video", in any case, or that word followed by " 2" counts; " 3"
    // and " 22" do not.
    const Case cases[] = {
        {"Vid\xC3\xA9o", true},     {"vid\xC3\xA9o 2", true}, {"Vid\xC3\xA9o 3", false},
        {"Vid\xC3\xA9o 22", false}, {"Browser", false},
    };
    for (const Case& c : cases) {
        SuperString title;
        title.Set(c.title, kCFStringEncodingUTF8);
        EXPECT_EQ(IsVideoString(title), c.video) << c.title;
    }
}

TEST_F(LocalizeTables, DefaultValuesAndRawLookups) {
    // A present identifier wins over the default value.
    EXPECT_STREQ(
        SSLocalizeWithDefaultValue("keyboard_update_avail", nullptr, nullptr, "An update").utf8_cstr(),
        "Keyboard update");
    EXPECT_STREQ(SSLocalizeWithDefaultValue("missing_id", nullptr, nullptr, "English value").utf8_cstr(),
                 "English value");
    // Without a value a missing key answers itself.
    EXPECT_STREQ(SSLocalizeWithDefaultValue("missing_id", nullptr, nullptr, nullptr).utf8_cstr(),
                 "missing_id");
    // No folding and no fall-back by "/" for identifiers.
    EXPECT_STREQ(SSLocalizeWithDefaultValue("Menu/x/Stop", nullptr, nullptr, "v").utf8_cstr(), "v");

    // Queries one named table directly. The default (here nullptr) is returned when the key is
    // absent, and without a default the key itself comes back.
    SuperString raw(CFStrLocalize(kLocalized_Menus, CFSTR("Menu/File"), nullptr), false);
    EXPECT_STREQ(raw.utf8_cstr(), "Datei");
    // A missing key returns the given default.
    SuperString missing(CFStrLocalize(kLocalized_Menus, CFSTR("Menu/None"), CFSTR("fallback")), false);
    EXPECT_STREQ(missing.utf8_cstr(), "fallback");
    SuperString keyItself(CFStrLocalize(kLocalized_Dialogs, CFSTR("Hello"), nullptr), false);
    EXPECT_STREQ(keyItself.utf8_cstr(), "Hello"); // tables are separate
}

TEST(LocalizeResources, LocalisationFolders) {
    ScResources resources;
    // The empty temporary folder has no .lproj subfolder, so no localization is preferred.
    EXPECT_TRUE(CStringTables::PreferredLocalization().isEmpty());
    // Without any table every key answers its English text.
    EXPECT_STREQ(SSLocalize("dlg/304/OK").utf8_cstr(), "OK");

    // With "fr" as the only folder, it becomes the preferred one.
    resources.Write("fr", "Localizable", "\"Hello\" = \"Salut\";\n");
    CStringTables::Get().Flush();
    EXPECT_EQ(CStringTables::PreferredLocalization(), QStringLiteral("fr")); // the only one there is
    EXPECT_STREQ(SSLocalize("Hello").utf8_cstr(), "Salut");

    // Once "en" exists it is preferred over "fr".
    resources.Write("en", "Localizable", "\"Hello\" = \"Hi\";\n");
    CStringTables::Get().Flush();
    EXPECT_EQ(CStringTables::PreferredLocalization(), QStringLiteral("en"));
    EXPECT_STREQ(SSLocalize("Hello").utf8_cstr(), "Hi");
    SuperString path(CFBundleCopyLocalizationPath(), false);
    // The localization path is the preferred .lproj folder inside the redirected resources folder.
    EXPECT_EQ(path.q_str(), resources.Path() + QStringLiteral("/en.lproj"));
}

// No ScResources here, so lookups use whatever SONVI_RESOURCES holds in the test environment.
TEST(LocalizeResources, ShippedTablesHoldTheCommonWords) {
    // Drops any tables still cached from an earlier test's folder.
    CStringTables::Get().Flush();
    EXPECT_STREQ(SSLocalize("dlg/304/OK").utf8_cstr(), "OK");
    EXPECT_EQ(Localized("dlg/7/New\xE2\x80\xA6"), "New\xE2\x80\xA6");
    // The program's literals are UTF-8; bytes that are not UTF-8 are still read as Mac Roman.
    EXPECT_STREQ(SSLocalize("dlg/7/Options\xE2\x80\xA6").utf8_cstr(), "Options\xE2\x80\xA6");
    // The lone byte is not valid UTF-8, so it is read as Mac Roman and reaches the same text as
    // the line above.
    EXPECT_STREQ(SSLocalize("dlg/7/Options\xC9").utf8_cstr(), "Options\xE2\x80\xA6");
    // "Menu/Help" has no entry of its own here and falls back to its last part.
    EXPECT_STREQ(SSLocalize("Menu/Help").utf8_cstr(), "Help");
    SuperString fromTable(CFStrLocalize(kLocalized_Dialogs, CFSTR("dlg/Cancel"), nullptr), false);
    EXPECT_STREQ(fromTable.utf8_cstr(), "Cancel");
}

// The input covers a byte-order mark, a block comment holding "=", CRLF and blank lines, a missing
// semicolon, a duplicate key, escapes, a quoted key containing " = ", a line comment and a stray
// line.
TEST(StringsFile, Parse) {
    const std::map<QString, QString> entries =
        CStringTables::Parse("\xEF\xBB\xBF/* comment = \"not an entry\"; */\r\n"
                             "\"a\" = \"b = c\";\r\n"
                             "\n"
                             "   \n"
                             "\"no semicolon\" = \"kept\"\n"
                             "\"a\" = \"second\";\n"
                             "\"back\\\\slash\" = \"x\\ny\\t\\\"q\\\" \\U00e9\";\n"
                             "\"k = v\" = \"w\";\n"
                             "// line comment\n"
                             "garbage line\n");
    // Four keys survive: "a", "no semicolon", "back\slash" and "k = v". Comments, blank lines, the
    // stray line and the duplicate "a" add nothing.
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.at(QStringLiteral("a")), QStringLiteral("b = c")); // the first entry wins
    EXPECT_EQ(entries.at(QStringLiteral("no semicolon")), QStringLiteral("kept"));
    // The escapes \\, \n, \t, \" and \U00e9 are all decoded.
    EXPECT_EQ(entries.at(QStringLiteral("back\\slash")), QString::fromUtf8("x\ny\t\"q\" \xC3\xA9"));
    EXPECT_EQ(entries.at(QStringLiteral("k = v")), QStringLiteral("w")); // a quoted key may hold " = "

    // FE FF is the UTF-16 big-endian byte-order mark. Each ASCII byte of the entry is preceded by
    // a zero byte to match it.
    QByteArray utf16("\xFE\xFF", 2);
    for (char c : std::string("\"k\" = \"v\";\n")) utf16.append('\0').append(c);
    const std::map<QString, QString> wide = CStringTables::Parse(utf16);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide.at(QStringLiteral("k")), QStringLiteral("v"));
}
