// Song-name templates: names built from a track record, the built-in list,
// and the user's templates file with the template menu it fills.

#include <gtest/gtest.h>

#include <QMenu>

#include <filesystem>
#include <string>
#include <vector>

#include "app/MenuUtilities.h"
#include "discs/FDB_Records.h"
#include "files/FileTestHome.h"
#include "panels/SongNameTemplates.h"
#include "prefs/CPreferences.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Bytes of a literal that may hold zero bytes.
template <size_t N>
std::string Bytes(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

SuperString U(const char* utf8) {
    return FromUTF8(utf8);
}

FDB_Entry Entry(const char* album, uint32_t track, const char* artist, const char* song,
                const char* rendition = "") {
    FDB_Entry entry;
    entry.album = U(album);
    entry.trackNumber = track;
    entry.artist = U(artist);
    entry.title = U(song);
    entry.rendition = U(rendition);
    return entry;
}

TEST(NameTemplates, NamesBuiltFromATrackRecord) {
    // Texts typed by the user, not the built-in entries (a literal could
    // share the built-in's storage).
    const std::string typedLTRSV = GetNameTemplate_LTRSV(false);
    const std::string typedSpaced = GetNameTemplate_LTRSV(true);
    const struct {
        const char* nameTemplate;
        FDB_Entry entry;
        bool plainMinus;
        const char* name;
        bool missing;
    } rows[] = {
        {GetNameTemplate_LTRSV(false), Entry("Hits", 5, "Band", "Tune"), false, "Hits-05-Band-Tune", false},
        {GetNameTemplate_LTRS(true), Entry("Hits", 5, "Band", "Tune"), false, "Hits-05 - Band - Tune", false},
        {"S-R (L T)", Entry("Hits", 5, "Band", "Tune"), false, "Tune-Band (Hits 05)", false},
        // Capital element letters count inside words; other letters are text.
        {"Track T", Entry("Hits", 5, "Band", "Tune"), false, "05rack 05", false},
        {"S by R", Entry("Hits", 5, "Band", "Tune"), false, "Tune by Band", false},
        {"T", Entry("Hits", 0, "Band", "Tune"), false, "00", false},
        {"T", Entry("Hits", 123, "Band", "Tune"), false, "123", false},
        {GetNameTemplate_LTRSV(true), Entry("Hits", 5, "Band", "Tune", "Duet"), false,
         "Hits-05 - Band - Tune (Duet)", false},
        // The same text typed by the user keeps its parentheses.
        {typedLTRSV.c_str(), Entry("Hits", 5, "Band", "Tune"), false, "Hits-05-Band-Tune ()", false},
        // An empty part is named as unknown; an empty rendition is no loss.
        {"L-T-R-S", Entry("Hits", 5, "", "Tune"), false, "Hits-05-Unknown Artist-Tune", true},
        {typedSpaced.c_str(), Entry("", 5, "Band", ""), false, "Unknown Album-05 - Band - Unknown Song ()",
         true},
        // Minus signs become dashes in the album only.
        {"L-R-S",
         Entry("A\xE2\x88\x92"
               "B",
               1,
               "C\xE2\x88\x92"
               "D",
               "E\xE2\x88\x92"
               "F"),
         true,
         "A-B-C\xE2\x88\x92"
         "D-E\xE2\x88\x92"
         "F",
         false},
        {"L",
         Entry("A\xE2\x88\x92"
               "B",
               1, "C", "D"),
         false,
         "A\xE2\x88\x92"
         "B",
         false},
        // Separators of every kind, literal text of several bytes, I builds nothing.
        {"[T]{S}|R.I/V", Entry("Hits", 5, "Band", "Tune", "Live"), false, "[05]{Tune}|Band./Live", false},
        {"S \xE2\x99\xAA R", Entry("Hits", 5, "Band", "Tune"), false, "Tune \xE2\x99\xAA Band", false},
        {"", Entry("Hits", 5, "Band", "Tune"), false, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nameTemplate);
        bool missing = !row.missing;
        EXPECT_EQ(CreateNameFromTemplate(row.nameTemplate, &row.entry, &missing, row.plainMinus),
                  U(row.name));
        EXPECT_EQ(missing, row.missing);
    }
}

TEST(NameTemplates, TheBuiltInListAndTheStandardTemplatesAreTheSameEntries) {
    const std::vector<std::string> expected = {
        "L-L-T-R-S", "L-L-T - R - S", "L-T-R-S", "L-T-R-S (V)", "L-T - R - S", "L-T - R - S (V)", "L-T-S-R",
        "L-T R-S",   "L-T S-R",       "R-S",     "S-R",         "R-S-L",       "R-S-L-T",         "R-S-L-T",
        "S-R-L-T",   "T-R-S-L-T",     "S",       "T S",         "R-T-S",       "S-R (L T)",       "/L/T-R-S",
        "/R/S/L-T",  "/R/S/L-T",      "/R/S/L",  "/R/L/T S",    "/R/L/S",      "/L/R/S"};
    std::vector<std::string> builtIn;
    for (int entry = 1; entry <= kNameTemplates_BuiltInCount; ++entry)
        builtIn.push_back(GetNameTemplate_BuiltIn(entry));
    EXPECT_EQ(builtIn, expected);
    EXPECT_EQ(GetNameTemplate_BuiltIn(0), nullptr);
    EXPECT_EQ(GetNameTemplate_BuiltIn(28), nullptr);
    EXPECT_EQ(GetNameTemplate_LTRS(false), GetNameTemplate_BuiltIn(3));
    EXPECT_EQ(GetNameTemplate_LTRSV(false), GetNameTemplate_BuiltIn(4));
    EXPECT_EQ(GetNameTemplate_LTRS(true), GetNameTemplate_BuiltIn(5));
    EXPECT_EQ(GetNameTemplate_LTRSV(true), GetNameTemplate_BuiltIn(6));
}

class TemplatesFile : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        g_TemplateMenuVec.clear();
        i_file = i_home + "/.config/Sonvi/Name Parser Templates.txt";
    }
    void TearDown() override {
        g_TemplateMenuVec.clear();
        FileTestHome::TearDown();
    }
    std::vector<bool> Enabled() {
        std::vector<bool> enabled;
        QMenu* menu = QtGetMenu(kMenu_NameTemplates);
        for (short item = 1; item <= short(g_TemplateMenuVec.size()); ++item)
            enabled.push_back(XIsMenuItemEnabled(menu, item));
        return enabled;
    }
    std::string i_file;
};

TEST_F(TemplatesFile, AMissingFileIsMadeWithTheTwentySevenBuiltIns) {
    EXPECT_EQ(MenuSongNameTemplates_Create(), 27);
    std::string expected;
    for (int entry = 1; entry <= 27; ++entry) expected += std::string(GetNameTemplate_BuiltIn(entry)) + "\n";
    EXPECT_EQ(ReadFile(i_file), expected);
    EXPECT_EQ(GetMenuIDVec(kMenu_NameTemplates), g_TemplateMenuVec);
    EXPECT_EQ(TemplateMenuItemToString(3), SuperString("L-T-R-S"));
    // Only the low 11 bits name the item; items outside the list name none.
    EXPECT_EQ(TemplateMenuItemToString(0x4800 | 3), SuperString("L-T-R-S"));
    EXPECT_EQ(TemplateMenuItemToString(0), SuperString());
    EXPECT_EQ(TemplateMenuItemToString(28), SuperString());

    // Read back from the file, the list is the same; an emptied file is
    // filled again.
    EXPECT_EQ(MenuSongNameTemplates_Create(), 27);
    WriteFile(i_file, "");
    g_TemplateMenuVec.clear();
    EXPECT_EQ(MenuSongNameTemplates_Create(), 27);
    EXPECT_EQ(ReadFile(i_file), expected);
}

TEST_F(TemplatesFile, LineEndsEncodingsAndTheListsEnd) {
    const std::string utf8 = "S \xC3\x9C R\n\nR-S\r\n/L/S\r-1\nT S\n";
    const struct {
        const char* label;
        std::string bytes;
        std::vector<std::string> list;
    } rows[] = {
        // Without a byte-order mark the file is UTF-8, as it is written.
        {"utf-8", utf8, {"S \xC3\x9C R", "R-S", "/L/S"}},
        {"utf-8 with mark", "\xEF\xBB\xBF" + utf8, {"S \xC3\x9C R", "R-S", "/L/S"}},
        {"lf cr", "L-T\n\rS\n\r\n\rR", {"L-T", "S", "R"}},
        // A zero byte ends a template: a line that starts with one holds none.
        {"zero bytes", Bytes("\0R-S\nS\0x\n"), {"S"}},
        {"utf-16le",
         Bytes("\xFF\xFE"
               "S\0-\0R\0\r\0\n\0T\0 \0S\0\n\0\r\0L\0"),
         {"S-R", "T S", "L"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        WriteFile(i_file, row.bytes);
        EXPECT_EQ(MenuSongNameTemplates_Create(), short(row.list.size()));
        EXPECT_EQ(g_TemplateMenuVec, row.list);
    }
}

TEST_F(TemplatesFile, ANonAsciiTemplateSurvivesItsRoundTrip) {
    MenuSongNameTemplates_Create();
    g_TemplateMenuVec.push_back("S \xE2\x80\x94 R \xC3\xA9t\xC3\xA9");
    std::string bytes;
    for (const std::string& each : g_TemplateMenuVec) bytes += each + "\n";
    WriteFile(i_file, bytes);
    const std::vector<std::string> written = g_TemplateMenuVec;
    EXPECT_EQ(MenuSongNameTemplates_Create(), 28);
    EXPECT_EQ(g_TemplateMenuVec, written);
    EXPECT_EQ(GetMenuIDVec(kMenu_NameTemplates).back(), written.back());
}

TEST_F(TemplatesFile, OnlyTemplatesThatNameSomethingAreEnabledAndMatched) {
    WriteFile(i_file, "/R/S/L\nr-s\nS\n/L/T-R-S\nR-S\n");
    EXPECT_EQ(MenuSongNameTemplates_Update(SuperString("R-S")), 2); // letter case aside, the first
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, true, true, false, true}));
    EXPECT_EQ(MenuSongNameTemplates_Update(SuperString("/L/T-R-S")), 1); // a folder template names nothing
    EXPECT_EQ(MenuSongNameTemplates_Update(SuperString("L-T")), 1);
    WriteFile(i_file, "-1\nR-S\n");
    EXPECT_EQ(MenuSongNameTemplates_Update(SuperString("R-S")), 1);
    EXPECT_TRUE(g_TemplateMenuVec.empty());
}

TEST_F(TemplatesFile, TheFileIsFoundWhereThePreferencesLive) {
    FSRef file;
    bool newOrEmpty = false;
    ASSERT_EQ(GetTemplatesFile(&file, &newOrEmpty, false), 0);
    EXPECT_TRUE(newOrEmpty);
    EXPECT_EQ(file.path, i_file);
    WriteFile(i_file, "S\n");
    newOrEmpty = false;
    ASSERT_EQ(GetTemplatesFile(&file, &newOrEmpty, false), 0);
    EXPECT_FALSE(newOrEmpty);
    // The resources carry no copy.
    EXPECT_EQ(GetTemplatesFile(&file, &newOrEmpty, true), -43);
}

} // namespace
