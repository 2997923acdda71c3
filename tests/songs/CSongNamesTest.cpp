// A song's names: its main file's name and folders read into name, artist,
// album and track by format, and the names built back from its metadata.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "support/RecordingDesktopServices.h"
#include "threads/Quick3Button.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

struct Parts {
    const char* artist;
    const char* album;
    long track;
    const char* song;
};

class SongNames : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_songP = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_dbP->AddSong(i_songP, i_songP->GetSongID());
    }
    void TearDown() override {
        i_songP->Dispose();
        SongTestHome::TearDown();
    }
    std::string Meta(const char* key) {
        return i_songP->GetMeta()->GetAsString(CharToOSType(key)).utf8_cstr();
    }
    Parts Read() {
        i_texts = {Meta("arts"), Meta("albm"), Meta("name")};
        return {i_texts[0].c_str(), i_texts[1].c_str(),
                i_songP->GetMeta()->GetAsInteger(CharToOSType("trak")), i_texts[2].c_str()};
    }
    void Forget() {
        for (const char* key : {"arts", "albm", "name", "trak"})
            i_songP->GetMeta()->DeleteData(CharToOSType(key), false);
    }

    CSong* i_songP = nullptr;
    std::vector<std::string> i_texts;
};

void ExpectParts(const Parts& got, const Parts& want) {
    EXPECT_STREQ(got.artist, want.artist);
    EXPECT_STREQ(got.album, want.album);
    EXPECT_EQ(got.track, want.track);
    EXPECT_STREQ(got.song, want.song);
}

TEST_F(SongNames, FileNamesAndFoldersReadByFormat) {
    RecordingPresenter alerts;
    RecordingDesktopServices desktop;
    const struct {
        SDB_SongFileType role;
        const char* path; // under the music folder
        short format;
        short formatAfter;
        Parts parts; // all empty: nothing stored
    } rows[] = {
        // Two parts with the track first: artist and album from the folders.
        {SDB_SongFile_AUDIO, "Artist/Album/07 - Song.mp3", 0, 10, {"Artist", "Album", 7, "Song"}},
        {SDB_SongFile_ZIP, "x/y/AB1234-05 - Artist - Song.zip", 1, 1, {"Artist", "AB1234", 5, "Song"}},
        // Four parts with the track second need the user's interpretation.
        {SDB_SongFile_ZIP, "x/y/AB1234-05 - Artist - Song.zip", 0, 0, {"", "", 0, ""}},
        // Five parts with the track first are read in format 5's order, which
        // formats 9 to 12 keep.
        {SDB_SongFile_AUDIO,
         "x/y/07 Alpha  - Beta  - Gamma  - Delta.mp3",
         0,
         0,
         {"Alpha", "Gamma", 7, "Beta"}},
        {SDB_SongFile_AUDIO,
         "x/y/07 Alpha  - Beta  - Gamma  - Delta.mp3",
         11,
         11,
         {"Alpha", "Gamma", 7, "Beta"}},
        // Format 10 with only a track number: no song, track 0.
        {SDB_SongFile_AUDIO, "Band/Hits/05_.mp3", 10, 10, {"Band", "Hits", 0, ""}},
        {SDB_SongFile_AUDIO, "Band/Hits/Tune.mp3", 10, 10, {"Band", "Hits", 0, "Tune"}},
        // Format 10 on a name that is not track first is read as format 1.
        {SDB_SongFile_AUDIO,
         "Band/Hits/Album - 03 - Artist - Title.mp3",
         10,
         10,
         {"Artist", "Album", 3, "Title"}},
        // A name that fits no rule is read as format 1 after an alert.
        {SDB_SongFile_AUDIO, "x/y/07 Alpha  - Beta  - Gamma.mp3", 0, 1, {"Beta", "07", 0, "Gamma"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Forget();
        for (SDB_SongFileType role : {SDB_SongFile_AUDIO, SDB_SongFile_ZIP})
            i_songP->SetFileRef(role, nullptr, false);
        const std::string path = MakeFile(i_music + "/" + row.path);
        i_songP->SetCFile(row.role, CFileRef(FromUTF8(path)), true, false);
        short format = row.format;
        i_songP->ParseMetaInfoFromName(&format);
        EXPECT_EQ(format, row.formatAfter);
        ExpectParts(Read(), row.parts);
    }
    ASSERT_TRUE(PumpUntil([&] { return alerts.Shown().size() == 2; }));
    EXPECT_EQ(alerts.Shown()[0].rfind("Assert Fail: 0, in file: ", 0), 0u) << alerts.Shown()[0];
    EXPECT_EQ(alerts.Shown()[1], "I've encountered a strange situation Please Send the log file.");
    // The strange file is shown to the user: its folder is opened.
    ASSERT_TRUE(PumpUntil([&] { return !desktop.i_opened.empty(); }));
    EXPECT_EQ(desktop.i_opened[0].toLocalFile().toStdString(), i_music + "/x/y");
}

// The user's layouts are SP_FormatToIndices read the other way round.
TEST_F(SongNames, TheFixedFormatsLayOutTheFourParts) {
    const std::string path = MakeFile(i_music + "/x/y/Alpha-07-Gamma-Delta.mp3");
    i_songP->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(path)), true, false);
    const Parts layouts[] = {
        {"Gamma", "Alpha", 7, "Delta"}, // 1 album, track, artist, song
        {"Delta", "Alpha", 7, "Gamma"}, // 2 album, track, song, artist
        {"Alpha", "Gamma", 0, "07"},    // 3 artist, song, album, track
        {"07", "Gamma", 0, "Alpha"},    // 4 song, artist, album, track
        {"07", "Delta", 0, "Gamma"},    // 5 track, artist, song, album
        {"Gamma", "Delta", 0, "07"},    // 6 track, song, artist, album
        {"Alpha", "Delta", 7, "Gamma"}, // 7 artist, track, song, album
        {"Alpha", "Gamma", 0, "07"},    // 8 artist, song, album, track
    };
    for (short format = 1; format <= 8; ++format) {
        SCOPED_TRACE(format);
        Forget();
        short in = format;
        i_songP->ParseMetaInfoFromName(&in);
        ExpectParts(Read(), layouts[format - 1]);
    }
}

TEST_F(SongNames, NamesOfEachKind) {
    RecordingPresenter alerts;
    i_songP->SetName(SuperString("Song"));
    i_songP->GetMeta()->SetValue(CharToOSType("trak"), 7L);
    const std::string zip = MakeFile(i_music + "/X - Y.zip");
    i_songP->SetCFile(SDB_SongFile_ZIP, CFileRef(FromUTF8(zip)), true, false);
    const struct {
        SInt32 kind;
        const char* name;
    } rows[] = {
        {kCS_Name_Plain, "Song"},
        {0, "Song"},
        {kCS_Name_Track, "07 Song"},
        {kCS_Name_TrackCDG, "07 Song.cdg"},
        {kCS_Name_MainFile, "X - Y"},
        {kCS_Name_MainFile | kCS_Name_FileSafe, "X \xE2\x80\x93 Y"},
        {99, "Song"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        bool unknown = true;
        EXPECT_EQ(i_songP->GetName(row.kind, &unknown), FromUTF8(row.name));
        EXPECT_FALSE(unknown);
    }
    ASSERT_TRUE(PumpUntil([&] { return alerts.Shown().size() == 1; }));
    EXPECT_EQ(alerts.Shown()[0].rfind("Assert Fail: 0, in file: ", 0), 0u) << alerts.Shown()[0];
}

TEST_F(SongNames, AReportOffersToRevealTheSongsFiles) {
    RecordingDesktopServices desktop;
    // The report finds its song again by ID when the user answers.
    i_dbP->AddSong(i_songP, i_songP->GetSongID());
    const std::string audio = MakeFile(i_music + "/Band/Tune.mp3");
    i_songP->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(audio)), true, false);
    static std::vector<std::string> s_asked;
    static int s_answer = 0;
    const Quick3ButtonFunc previous =
        SetQuick3ButtonHandler([](const SuperString& title, const SuperString& message,
                                  const std::vector<Quick3ButtonRec>& buttons, const SuperString*, bool*) {
            s_asked.push_back(std::string(title.utf8_cstr()) + "|" + message.utf8_cstr() + "|" +
                              buttons.front().i_text.utf8_cstr() + "|" + buttons.back().i_text.utf8_cstr());
            return s_answer;
        });
    // OK shows nothing; Reveal shows the song's folder.
    for (int answer : {2, 0}) {
        s_answer = answer;
        i_songP->PostReportAndOptionalReveal(SuperString("Playback"), SuperString("No sound"));
        ASSERT_TRUE(PumpUntil([&] { return s_asked.size() == size_t(answer == 2 ? 1 : 2); }));
    }
    ASSERT_TRUE(PumpUntil([&] { return !desktop.i_opened.empty(); }));
    SetQuick3ButtonHandler(previous);
    EXPECT_EQ(s_asked[0], "Playback|No sound|Reveal|OK");
    EXPECT_EQ(desktop.i_opened.size(), 1u);
    EXPECT_EQ(desktop.i_opened[0].toLocalFile().toStdString(), i_music + "/Band");
}

} // namespace
