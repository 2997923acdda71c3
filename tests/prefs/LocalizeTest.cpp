/*
 * Checks how localized text is looked up. ScResources points SONVI_RESOURCES at a temporary folder
 * of .lproj subfolders and flushes the CStringTables cache both on entry and on exit, so each test
 * sees only the tables it writes. LocalizeTables writes three en tables before each test, and its
 * cases check which table a key's prefix selects, the fallback to a key's last "/" part, and that
 * a key with no translation comes back unchanged. The remaining tests cover choosing a
 * localization folder, the tables the program ships with, and the .strings parser on its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/SuperString.h"
#include "foundation/SystemFacts.h"
#include "prefs/CStringTables.h"
#include "prefs/Localize.h"

namespace {

// Points the resources folder at a temporary one for the test's life.
class ScResources {
public:
    // Flushing right after the variable changes makes the next lookup read from the temporary
    // folder.
    ScResources() {
        const char* old = std::getenv("SONVI_RESOURCES");
        i_hadOld = old != nullptr;
        if (old) i_old = old;
        setenv("SONVI_RESOURCES", i_dir.path().toLocal8Bit().constData(), 1);
        CStringTables::Get().Flush();
    }
    // The previous value is put back, or the variable removed if there was none, and the tables
    // are flushed again so later tests see nothing of this one.
    ~ScResources() {
        if (i_hadOld)
            setenv("SONVI_RESOURCES", i_old.c_str(), 1);
        else
            unsetenv("SONVI_RESOURCES");
        CStringTables::Get().Flush();
    }
    // Creates <localization>.lproj/<table>.strings inside the temporary folder; an ASSERT failure
    // inside this void helper returns only from Write, and the calling test carries on.
    void Write(const char* localization, const char* table, const QByteArray& text) {
        const QString folder = i_dir.filePath(QString::fromUtf8(localization) + QStringLiteral(".lproj"));
        QDir().mkpath(folder);
        QFile file(folder + u'/' + QString::fromUtf8(table) + QStringLiteral(".strings"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString Path() const { return i_dir.path(); }

private:
    // Declared first, so it exists before the constructor body reads its path; QTemporaryDir
    // deletes the folder when it is destroyed.
    QTemporaryDir i_dir;
    bool i_hadOld = false;
    std::string i_old;
};

class LocalizeTables : public ::testing::Test {
protected:
    // i_resources is built before SetUp runs, so these tables land in the temporary folder and are
    // the only ones the lookups can find.
    void SetUp() override {
        i_resources.Write("en", "Localizable",
                          "/* general */\n"
                          "\"Stop\" = \"Halt\";\n"
                          "\"Hello\" = \"Bonjour\";\n"
                          "\"Case\" = \"CASE\";\n"
                          "\"New Singer\" = \"Neuer S\xC3\xA4nger\";\n"
                          "\"keyboard_update_avail\" = \"Keyboard update\";\n");
        i_resources.Write("en", "Menus",
                          "\"Menu/File\" = \"Datei\";\n"
                          "\"Menu/File/Burn Playlist?\" = \"Brennen\xE2\x80\xA6\";\n");
        i_resources.Write("en", "Dialogs",
                          "\"dlg/OK\" = \"Jawohl\";\n"
                          "\"dlg/304/Advanced\" = \"Erweitert\";\n"
                          "\"dlg/Change?\" = \"\xC3\x84ndern\xE2\x80\xA6\";\n");
    }
    ScResources i_resources;
};

// Passes true to Localize, which looks the last "/" part up once more when the whole key is
// missing; the call with false further down shows the difference.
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
    for (const Case& c : cases) EXPECT_EQ(Localized(c.key), c.text) << c.key;

    // With false the fallback stops at the bare last part and does not look it up again, so "Stop"
    // stays untranslated; SSLocalize answers the way Localize(true) does.
    SuperString once("Menu/Controls/Stop");
    EXPECT_STREQ(once.Localize(false).utf8_cstr(), "Stop");
    EXPECT_STREQ(SSLocalize("Menu/Controls/Stop").utf8_cstr(), "Halt");
}

TEST_F(LocalizeTables, DefaultValuesAndRawLookups) {
    // A found identifier wins over the default value given, and a missing identifier returns that
    // default.
    EXPECT_STREQ(
        SSLocalizeWithDefaultValue("keyboard_update_avail", nullptr, nullptr, "An update").utf8_cstr(),
        "Keyboard update");
    EXPECT_STREQ(SSLocalizeWithDefaultValue("missing_id", nullptr, nullptr, "English value").utf8_cstr(),
                 "English value");
    // No folding and no fall-back by "/" for identifiers.
    EXPECT_STREQ(SSLocalizeWithDefaultValue("Menu/x/Stop", nullptr, nullptr, "v").utf8_cstr(), "v");

    // CFStrLocalize looks only in the named table: a found key gives its text, a missing key gives
    // the default passed, and with a null default the key itself comes back.
    SuperString raw(CFStrLocalize(kLocalized_Menus, CFSTR("Menu/File"), nullptr), false);
    EXPECT_STREQ(raw.utf8_cstr(), "Datei");
    SuperString missing(CFStrLocalize(kLocalized_Menus, CFSTR("Menu/None"), CFSTR("fallback")), false);
    EXPECT_STREQ(missing.utf8_cstr(), "fallback");
    SuperString keyItself(CFStrLocalize(kLocalized_Dialogs, CFSTR("Hello"), nullptr), false);
    EXPECT_STREQ(keyItself.utf8_cstr(), "Hello"); // tables are separate
}

TEST(LocalizeResources, LocalisationFolders) {
    ScResources resources;
    // The temporary folder is still empty here, so there is no localization folder to prefer.
    EXPECT_TRUE(CStringTables::PreferredLocalization().isEmpty());
    // Without any table every key answers its English text.
    EXPECT_STREQ(SSLocalize("dlg/304/OK").utf8_cstr(), "OK");

    resources.Write("fr", "Localizable", "\"Hello\" = \"Salut\";\n");
    CStringTables::Get().Flush();
    EXPECT_EQ(CStringTables::PreferredLocalization(), QStringLiteral("fr")); // the only one there is
    EXPECT_STREQ(SSLocalize("Hello").utf8_cstr(), "Salut");

    resources.Write("en", "Localizable", "\"Hello\" = \"Hi\";\n");
    CStringTables::Get().Flush();
    // Once an en folder exists it is chosen over fr, and CFBundleCopyLocalizationPath then names
    // it.
    EXPECT_EQ(CStringTables::PreferredLocalization(), QStringLiteral("en"));
    EXPECT_STREQ(SSLocalize("Hello").utf8_cstr(), "Hi");
    SuperString path(CFBundleCopyLocalizationPath(), false);
    EXPECT_EQ(path.q_str(), resources.Path() + QStringLiteral("/en.lproj"));
}

TEST(LocalizeResources, ShippedTablesHoldTheCommonWords) {
    // No ScResources here, so after the flush the lookups read the tables the program ships with.
    CStringTables::Get().Flush();
    EXPECT_STREQ(SSLocalize("dlg/304/OK").utf8_cstr(), "OK");
    EXPECT_EQ(Localized("dlg/7/New\xE2\x80\xA6"), "New\xE2\x80\xA6");
    EXPECT_STREQ(SSLocalize("dlg/7/Options\xC9").utf8_cstr(), "Options\xE2\x80\xA6"); // keys are Mac Roman
    EXPECT_STREQ(SSLocalize("Menu/Help").utf8_cstr(), "Help");
    SuperString fromTable(CFStrLocalize(kLocalized_Dialogs, CFSTR("dlg/Cancel"), nullptr), false);
    EXPECT_STREQ(fromTable.utf8_cstr(), "Cancel");
}

TEST(StringsFile, Parse) {
    // The text holds a byte order mark, a comment that contains an entry-like line, blank lines, a
    // line without its semicolon, a repeated key, backslashes and a garbage line; three entries
    // come out.
    const std::map<QString, QString> entries =
        CStringTables::Parse("\xEF\xBB\xBF/* comment = \"not an entry\"; */\r\n"
                             "\"a\" = \"b = c\";\r\n"
                             "\n"
                             "   \n"
                             "\"no semicolon\" = \"kept\"\n"
                             "\"a\" = \"second\";\n"
                             "\"back\\slash\" = \"x\\ny\";\n"
                             "garbage line\n");
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at(QStringLiteral("a")), QStringLiteral("b = c")); // the first entry wins
    EXPECT_EQ(entries.at(QStringLiteral("no semicolon")), QStringLiteral("kept"));
    EXPECT_EQ(entries.at(QStringLiteral("back\\slash")), QStringLiteral("x\\ny")); // no escapes read

    // Big-endian UTF-16 with its byte order mark: each ASCII byte is preceded by a zero byte.
    QByteArray utf16("\xFE\xFF", 2);
    for (char c : std::string("\"k\" = \"v\";\n")) utf16.append('\0').append(c);
    const std::map<QString, QString> wide = CStringTables::Parse(utf16);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide.at(QStringLiteral("k")), QStringLiteral("v"));
}
