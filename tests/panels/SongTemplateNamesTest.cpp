// A song's template names and template parse, with the song-name templates
// installed as the application installs them.

#include <gtest/gtest.h>

#include <string>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "panels/CDlgReinterpret.h"
#include "panels/NameTemplateParser.h"
#include "panels/SongNameTemplates.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// The registration result is kept in a static only so the macro runs when the test binary loads;
// nothing reads the pointer.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class SongTemplates : public SongTestHome {
protected:
    void SetUp() override {
        // The hooks go in before SongTestHome::SetUp, so anything that fixture prepares already
        // runs with the song-name templates installed.
        InstallNameTemplateHooks();
        SongTestHome::SetUp();
        // g_TemplateMenuVec is global; it is cleared in both SetUp and TearDown so templates set
        // by one test never reach the next.
        g_TemplateMenuVec.clear();
        // The song belongs to the fixture's database and is released through Dispose in TearDown,
        // not by delete.
        i_songP = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    }
    void TearDown() override {
        i_songP->Dispose();
        // Removing the runner keeps a lambda installed by one test from answering the dialog in a
        // later test.
        CDlgReinterpret::SetRunner(nullptr);
        g_TemplateMenuVec.clear();
        SongTestHome::TearDown();
    }
    // Keys are four-character tags turned into OSType by CharToOSType; the text goes in as UTF-8.
    void SetMeta(const char* key, const char* text) {
        i_songP->GetMeta()->SetValue(CharToOSType(key), FromUTF8(text));
    }
    std::string Meta(const char* key) {
        return i_songP->GetMeta()->GetAsString(CharToOSType(key)).utf8_cstr();
    }
    // Attaches the file at path to the song under the given role; the two flags are passed as they
    // stand.
    void Store(SDB_SongFileType role, const std::string& path) {
        i_songP->SetCFile(role, CFileRef(FromUTF8(path)), true, false);
    }

    CSong* i_songP = nullptr;
};

TEST_F(SongTemplates, TemplateNamesOfASong) {
    SetMeta("name", "Tune: Live");
    SetMeta("arts", "AC/DC");
    SetMeta("albm", "Hits");
    // The track is stored as the integer 5 and appears zero-padded as "05" in every expected name
    // below.
    i_songP->GetMeta()->SetValue(CharToOSType("trak"), 5L);
    // The conform template reads "S - R". Traced through the plain conform row, it renders "Tune;
    // Live - AC§DC", with the song name first and then the artist.
    i_prefsP->SetValue("Conform song name template", "S - R");
    // The song keeps its names in their file-name-safe form ("/" as "§",
    // ":" as ";"); the template's own dashes stay dashes.
    const struct {
        const char* label;
        SInt32 kind;
        const char* rendition;
        const char* zip; // "" none; else where the zip lies
        const char* name;
    } rows[] = {
        {"standard", kCS_Name_Template, "", "",
         "Hits-05-AC\xC2\xA7"
         "DC-Tune; Live"},
        {"standard spaced", kCS_Name_Template | kCS_Name_Spaced, "Duet", "",
         "Hits-05 - AC\xC2\xA7"
         "DC - Tune; Live (Duet)"},
        {"cache", kCS_Name_Cache, "", "",
         "Hits-05-AC\xC2\xA7"
         "DC-Tune; Live"},
        {"conform", kCS_Name_Conform, "", "",
         "Tune; Live - AC\xC2\xA7"
         "DC"},
        {"conform, zip in the music folder", kCS_Name_Conform, "", "music",
         "Hits-05-AC\xC2\xA7"
         "DC-Tune; Live"},
        {"conform, zip elsewhere", kCS_Name_Conform, "", "elsewhere",
         "Tune; Live - AC\xC2\xA7"
         "DC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row first clears the rendition and the zip reference, so no row inherits state from
        // the one before it.
        i_songP->GetMeta()->DeleteData(CharToOSType("rdtn"), false);
        if (*row.rendition) SetMeta("rdtn", row.rendition);
        i_songP->SetFileRef(SDB_SongFile_ZIP, nullptr, false);
        // With "music", Tune.zip lies in the music folder and conform yields the standard name.
        // With "elsewhere", it lies under the root and conform keeps the "S - R" form.
        if (*row.zip)
            Store(SDB_SongFile_ZIP,
                  MakeFile((std::string(row.zip) == "music" ? i_music : i_root) + "/Tune.zip"));
        // unknown starts as true, so EXPECT_FALSE proves that GetName cleared it.
        bool unknown = true;
        EXPECT_EQ(i_songP->GetName(row.kind, &unknown), FromUTF8(row.name));
        EXPECT_FALSE(unknown);
    }
    // With the album removed, the name falls back to "Unknown Album" and GetName reports that
    // through unknown.
    i_songP->GetMeta()->DeleteData(CharToOSType("albm"), false);
    bool unknown = false;
    EXPECT_EQ(i_songP->GetName(kCS_Name_Template, &unknown), FromUTF8("Unknown Album-05-AC\xC2\xA7"
                                                                      "DC-Tune; Live"));
    EXPECT_TRUE(unknown);
}

TEST_F(SongTemplates, AFileInTheSongsOwnFolderIsFoundByItsCacheName) {
    SetMeta("name", "Tune");
    SetMeta("arts", "Band");
    SetMeta("albm", "Hits");
    i_songP->GetMeta()->SetValue(CharToOSType("trak"), 5L);
    // The file exists only under its cache name in the song's own folder, while the stored path
    // points into a folder that does not exist.
    const std::string moved = MakeFile(i_music + "/Band/Hits/Hits-05-Band-Tune.mp3");
    Store(SDB_SongFile_AUDIO, i_root + "/gone/Tune.mp3");
    FSRef found;
    ASSERT_EQ(i_songP->GetFileRef(SDB_SongFile_AUDIO, &found), 0);
    EXPECT_EQ(found.path, moved);
    CFileRef stored;
    // GetFileRef_direct shows that the stored reference was rewritten to the found file, not just
    // resolved for that one call.
    ASSERT_EQ(i_songP->GetFileRef_direct(SDB_SongFile_AUDIO, &stored), 0);
    EXPECT_EQ(std::string(stored.path().utf8_cstr()), moved);
    EXPECT_EQ(i_songP->GetFileStatus(SDB_SongFile_AUDIO), SDB_SongFileStatus_MUSIC_FOLDER);
}

TEST_F(SongTemplates, ParsingTheMainFileByATemplate) {
    g_TemplateMenuVec = {"L-T-R-S", "R-S"};
    Store(SDB_SongFile_AUDIO, MakeFile(i_music + "/x/Hits-05-Band-Tune.mp3"));
    // Choices are 1-based: 1 picks "L-T-R-S". Traced on "Hits-05-Band-Tune", that gives album
    // Hits, track 5, artist Band and song Tune.
    short choice = 1;
    i_songP->ParseMetaInfoFromTemplate(&choice);
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(Meta("name"), "Tune");
    EXPECT_EQ(Meta("arts"), "Band");
    EXPECT_EQ(Meta("albm"), "Hits");
    EXPECT_EQ(i_songP->GetMeta()->GetAsInteger(CharToOSType("trak")), 5);

    // A cancel stores nothing.
    CDlgReinterpret::SetRunner([](CDlgReinterpret&) -> short { return 2; });
    SetMeta("name", "Kept");
    choice = 0;
    i_songP->ParseMetaInfoFromTemplate(&choice);
    EXPECT_EQ(static_cast<UInt16>(choice), kTemplateChoice_Cancelled);
    EXPECT_EQ(Meta("name"), "Kept");

    // Without a file the song's name is parsed, its extension dropped. The
    // name keeps its dash as a look-alike: the em-dash switch reads it as "-".
    i_songP->SetFileRef(SDB_SongFile_AUDIO, nullptr, false);
    SetMeta("name", "Other_Band-New_Tune.mp3");
    // The runner checks that the dialog offers the song name, picks item 2 ("R-S"), turns the
    // em-dash switch on and returns 1 to accept.
    CDlgReinterpret::SetRunner([](CDlgReinterpret& dialog) -> short {
        EXPECT_TRUE(dialog.IsSongNameOffered());
        EXPECT_EQ(dialog.GetInterpretation(), CDlgReinterpret::kInterp_SongName);
        EXPECT_EQ(dialog.GetSongName(), FromUTF8("Other_Band\xE2\x80\x93New_Tune"));
        dialog.SetChosenItem(2);
        SP_SetEmDashAsDash(true);
        return 1;
    });
    choice = kTemplateChoice_OfferSongName;
    i_songP->ParseMetaInfoFromTemplate(&choice);
    // The returned choice keeps the item number in its low bits, with flags added for the em-dash
    // switch and for parsing the song name.
    EXPECT_EQ(static_cast<UInt16>(choice), 2 | kTemplateChoice_EmDash | kTemplateChoice_UseSongName);
    // Underscores become spaces: "Other_Band" and "New_Tune" are stored as "Other Band" and "New
    // Tune".
    EXPECT_EQ(Meta("name"), "New Tune");
    EXPECT_EQ(Meta("arts"), "Other Band");
}

} // namespace
