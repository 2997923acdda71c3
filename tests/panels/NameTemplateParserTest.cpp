// The name-template parser over files and folders the tests make: which
// templates fit which names, what each part gets, and the choice word that
// TemplateParse hands back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "panels/CDlgReinterpret.h"
#include "panels/NameTemplateParser.h"
#include "panels/SongNameTemplates.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt16 kNoChoice = 0xFFFF; // the row's template as item 1

// What the entry gets; its track number stays 99 when none is found.
struct Fields {
    const char* album;
    uint32_t track;
    const char* song;
    const char* artist;
    const char* rendition;
};

class TemplateParser : public SongTestHome {
protected:
    void SetUp() override {
        InstallNameTemplateHooks();
        SongTestHome::SetUp();
        g_TemplateMenuVec.clear();
    }
    void TearDown() override {
        CDlgReinterpret::SetRunner(nullptr);
        g_TemplateMenuVec.clear();
        SongTestHome::TearDown();
    }
    // The file upper/folder/name under the test's root.
    FSRef File(const std::string& upper, const std::string& folder, const std::string& name) {
        return *CFileRef(FromUTF8(MakeFile(i_root + "/" + upper + "/" + folder + "/" + name))).refP();
    }
};

TEST_F(TemplateParser, WhatEachTemplateFindsInANameAndItsFolders) {
    const char* const kEnDash = "\xE2\x80\x93"; // the file-name-safe look-alike of "-"
    const std::string enDashed = std::string("Band") + kEnDash + "Tune.mp3";
    const struct Row {
        const char* nameTemplate;
        std::string file;
        const char* folder;
        const char* upper;
        bool singleDigit;
        bool emDash;
        UInt16 choice;
        bool fits;
        Fields found; // what the entry gets, also when the template does not fit
    } rows[] = {
        {"L-T-R-S",
         "Album-05-Artist-Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Album", 5, "Song", "Artist", ""}},
        // An element ends at the first match of what follows it.
        {"L-T-R-S",
         "Album-05-Jay-Z-Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Album", 5, "Z-Song", "Jay", ""}},
        // Spaces around the separators end up trimmed off the elements.
        {"L-T-R-S",
         "Album-05 - Artist - Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Album", 5, "Song", "Artist", ""}},
        // "L-T-R-S" does not fit; "L-T R-S" takes over from a cleared record.
        {"L-T-R-S",
         "Album-05 Artist-Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Album", 5, "Song", "Artist", ""}},
        {"L-T - R - S (V)",
         "Album-05 - Artist - Song (Duet).mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Album", 5, "Song", "Artist", "Duet"}},
        {"L-T - R - S (V)",
         "Album-05 - Artist - Song(Duet).mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         false,
         {"Album", 5, "", "Artist", ""}},
        // The space that counts is the one just before "(".
        {"S (V)", "Song X(Duet).mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "Song", "", ""}},
        {"T S", "05 My Song.mp3", "f", "u", true, false, kNoChoice, true, {"", 5, "My Song", "", ""}},
        // The track number must open the name.
        {"T-R-S", "Intro 05-Artist-Song.mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "", "", ""}},
        // What fitted before the failure stays in the record.
        {"L-T-R-S",
         "Album-5-Artist-Song.mp3",
         "f",
         "u",
         false,
         false,
         kNoChoice,
         false,
         {"Album", 99, "", "", ""}},
        {"L-T-R-S",
         "Album-5-Artist-Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Album", 5, "Song", "Artist", ""}},
        // Underscores read as spaces; the extension goes.
        {"S",
         "Album_05_Artist-Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"", 99, "Album 05 Artist-Song", "", ""}},
        // Folder levels, outermost first; a part on two levels gets both.
        {"/L/T-R-S",
         "05-Artist-Song.mp3",
         "Greatest",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Greatest", 5, "Song", "Artist", ""}},
        {"/L/L-T-R-S",
         "Hits-05-Artist-Song.mp3",
         "Greatest",
         "u",
         true,
         false,
         kNoChoice,
         true,
         {"Greatest Hits", 5, "Song", "Artist", ""}},
        {"/R/S/L-T",
         "Hits-07.mp3",
         "Tune",
         "Band",
         true,
         false,
         kNoChoice,
         true,
         {"Hits", 7, "Tune", "Band", ""}},
        {"/L-T-R-S",
         "Album-05-Artist-Song.mp3",
         "f",
         "u",
         true,
         false,
         kNoChoice,
         false,
         {"", 99, "", "", ""}},
        {"L/T/S", "Album-05-Artist-Song.mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "", "", ""}},
        {"/R//S", "Song.mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "", "u", ""}},
        {"/R/S/", "Song.mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "f", "u", ""}},
        // Separators that move on without looking stop at the end of the name.
        {"[T] S", "[07] Song.mp3", "f", "u", true, false, kNoChoice, true, {"", 7, "Song", "", ""}},
        {"S()", "Song(.mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "Song", "", ""}},
        {"I-S", "Junk-Song.mp3", "f", "u", true, false, kNoChoice, true, {"", 99, "Song", "", ""}},
        {"R|S", "Band|Tune.mp3", "f", "u", true, false, kNoChoice, true, {"", 99, "Tune", "Band", ""}},
        {"R-S", "Band|Tune.mp3", "f", "u", true, false, kNoChoice, false, {"", 99, "", "", ""}},
        // Two track numbers in a row: the second takes the whole text, read
        // as a number as far as it goes.
        {"TT", "12ab.mp3", "f", "u", true, false, kNoChoice, true, {"", 12, "", "", ""}},
        // Look-alike dashes count as dashes only with the switch.
        {"R-S", enDashed, "f", "u", true, true, kNoChoice, true, {"", 99, "Tune", "Band", ""}},
        {"R-S", enDashed, "f", "u", true, false, kNoChoice, false, {"", 99, "", "", ""}},
        // A stored item the list no longer has is asked about again.
        {"R-S", "Band-Tune.mp3", "f", "u", true, false, 9, true, {"", 99, "Tune", "Band", ""}},
    };
    std::vector<UInt16> asked;
    CDlgReinterpret::SetRunner([&asked](CDlgReinterpret& dialog) -> short {
        asked.push_back(static_cast<UInt16>(dialog.GetChosenItem()));
        dialog.SetChosenItem(1);
        return 1;
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.nameTemplate) + " on " + row.file);
        i_prefsP->SetValue("Track Number can be single digit", row.singleDigit);
        const FSRef file = File(row.upper, row.folder, row.file);

        SP_NewStringRec rec;
        SP_SetEmDashAsDash(row.emDash);
        EXPECT_EQ(SP_TemplateParse(file, nullptr, row.nameTemplate, &rec), row.fits);
        SP_SetEmDashAsDash(false);

        g_TemplateMenuVec = {row.nameTemplate};
        UInt16 choice =
            row.choice != kNoChoice ? row.choice : UInt16(1 | (row.emDash ? kTemplateChoice_EmDash : 0));
        FDB_Entry entry;
        entry.trackNumber = 99;
        entry.title = SuperString("kept only on a cancel");
        TemplateParse(file, choice, entry);
        const UInt16 expectedChoice = UInt16(1 | (row.emDash ? kTemplateChoice_EmDash : 0) |
                                             (row.nameTemplate[0] == '/' ? kTemplateChoice_Folders : 0));
        EXPECT_EQ(choice, expectedChoice);
        EXPECT_EQ(entry.album, FromUTF8(row.found.album));
        EXPECT_EQ(entry.trackNumber, row.found.track);
        EXPECT_EQ(entry.title, FromUTF8(row.found.song));
        EXPECT_EQ(entry.artist, FromUTF8(row.found.artist));
        EXPECT_EQ(entry.rendition, FromUTF8(row.found.rendition));
    }
    EXPECT_EQ(asked, std::vector<UInt16>{UInt16(-1)});
    EXPECT_FALSE(SP_GetEmDashAsDash());

    // Without its fallback "L-T-R-S" does not fit "Album-05 Artist-Song".
    SP_NewStringRec rec;
    EXPECT_FALSE(SP_TemplateParse_LL(File("u", "f", "Album-05 Artist-Song.mp3"), nullptr, "L-T-R-S", &rec));
}

TEST_F(TemplateParser, TheChoiceWordInAndOut) {
    g_TemplateMenuVec = {"R-S", "/R/S", "S-R"};
    const FSRef file = File("Band", "Tune", "Band_X-Tune_Y.mp3");
    struct Answer {
        short hit;
        short item;
        short interpretation;
        bool emDash;
    };
    const struct {
        const char* label;
        UInt16 choice;
        Answer answer; // the dialog's, when it is asked
        UInt16 out;
        const char* song;
        const char* artist;
    } rows[] = {
        {"a menu item", 1, {}, 1, "Tune Y", "Band X"},
        {"folders", 2, {}, 2 | kTemplateChoice_Folders, "Band X-Tune Y", "Tune"},
        {"the song name",
         3 | kTemplateChoice_UseSongName,
         {},
         3 | kTemplateChoice_UseSongName,
         "Tune",
         "My Song"},
        {"em dash kept", 1 | kTemplateChoice_EmDash, {}, 1 | kTemplateChoice_EmDash, "Tune Y", "Band X"},
        {"asked",
         kTemplateChoice_OfferSongName,
         {1, 3, CDlgReinterpret::kInterp_SongName, true},
         3 | kTemplateChoice_EmDash | kTemplateChoice_UseSongName,
         "Tune",
         "My Song"},
        {"cancelled",
         0,
         {2, 1, CDlgReinterpret::kInterp_FileName, false},
         kTemplateChoice_Cancelled,
         "Tune-My_Song",
         ""},
        {"OK on no template",
         0,
         {1, -1, CDlgReinterpret::kInterp_FileName, false},
         kTemplateChoice_Cancelled,
         "Tune-My_Song",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bool offered = false;
        CDlgReinterpret::SetRunner([&](CDlgReinterpret& dialog) -> short {
            offered = dialog.IsSongNameOffered();
            EXPECT_EQ(dialog.GetSongName(), SuperString("Tune-My_Song"));
            dialog.SetChosenItem(row.answer.item);
            dialog.SetInterpretation(row.answer.interpretation);
            SP_SetEmDashAsDash(row.answer.emDash);
            return row.answer.hit;
        });
        FDB_Entry entry;
        entry.title = SuperString("Tune-My_Song");
        UInt16 choice = row.choice;
        TemplateParse(file, choice, entry);
        EXPECT_EQ(choice, row.out);
        EXPECT_EQ(entry.title, FromUTF8(row.song));
        EXPECT_EQ(entry.artist, FromUTF8(row.artist));
        EXPECT_EQ(offered, (row.choice & kTemplateChoice_OfferSongName) != 0);
        EXPECT_FALSE(SP_GetEmDashAsDash());
    }
}

TEST_F(TemplateParser, AnIllegalCharacterIsReportedAndNeverFits) {
    RecordingPresenter alerts;
    SP_NewStringRec rec;
    EXPECT_FALSE(ParseLevel(&rec, "S_R", "Song_Artist"));
    EXPECT_FALSE(ParseLevel(&rec, "", "Song"));
    ASSERT_TRUE(PumpUntil([&] { return alerts.Shown().size() == 1; }));
    EXPECT_EQ(alerts.Shown()[0],
              "You have entered an illegal character in one of your templates. Legal characters "
              "are LTRSI-()/. and Space.");
}

} // namespace
