// Pulling a song's metadata from its own sources: the track record's rules,
// a zip's attributes that spare unpacking it, the media's tags, the disc
// catalogue by song code and a purchase without a store to finish it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "discs/CDPedia.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "songs/CMeta_Spotlight.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongMetaHooks.h"
#include "songs/SongTestLibrary.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// The variable is never read; [[maybe_unused]] silences the warning, so only the initializer it
// runs at static initialization matters.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Short form of CharToOSType for the four-character metadata keys the tests use, such as "name",
// "arts" and "drtn".
UInt32 K(const char* code) {
    return CharToOSType(code);
}

// Counts calls to the unzipSong hook so a test can tell whether a pull would have unpacked a zip;
// CountUnzip returns 0 and unpacks nothing.
std::atomic<int> s_unzips{0};
int CountUnzip(CSong*) {
    ++s_unzips;
    return 0;
}

// An entry with only a title and an artist; year, track and duration all get the same all-ones
// value, and the first test shows that SetInfo then leaves the stored year as it was.
FDB_Entry Named(const char* title, const char* artist) {
    FDB_Entry entry;
    entry.title = SuperString(title);
    entry.artist = SuperString(artist);
    entry.year = entry.trackNumber = entry.duration = 0xFFFFFFFFu;
    return entry;
}

class Pulls : public SongTestHome {
protected:
    // Builds one tagless one-second MP3 per suite (ID3v2 and ID3v1 both off), so each song's tags
    // come only from what NewSong adds; if ffmpeg fails, the suite's setup fails.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<SuiteFolder>();
        s_audio = s_folder->path + "/tone.mp3";
        ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                     "-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "0",
                                     "-write_id3v1", "0", Q(s_audio)}),
                  0);
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    // The counter is zeroed and the hook installed for every test, so counts never carry over
    // between tests.
    void SetUp() override {
        SongTestHome::SetUp();
        i_folder = i_root + "/songs";
        std::filesystem::create_directories(i_folder);
        s_unzips = 0;
        SongMetaHooks().unzipSong = &CountUnzip;
    }
    void TearDown() override {
        // The hook is cleared so no later test calls CountUnzip by accident.
        SongMetaHooks().unzipSong = nullptr;
        for (CSong* song : i_songs) song->Dispose();
        SongTestHome::TearDown();
    }
    // A song of an MP3 with the tags given (none: no tag at all). While it
    // is being added to the library a pull pushes nothing back.
    CSong* NewSong(const char* file, const QStringList& tags, bool adding = true) {
        const std::string path = i_folder + "/" + file;
        // "-c copy" copies the audio without re-encoding and "-y" overwrites an earlier file of
        // the same name; each "key=value" in tags becomes an ID3v2.3 frame.
        QStringList args = {"-y", "-v", "error", "-i", Q(s_audio), "-c", "copy", "-id3v2_version", "3"};
        for (const QString& pair : tags) args << "-metadata" << pair;
        args << Q(path);
        EXPECT_EQ(RunTool("ffmpeg", args), 0);
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_songs.push_back(song);
        i_dbP->AddSong(song, song->GetSongID());
        song->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(path)), true, false);
        song->SetAddingToLib(adding);
        return song;
    }
    void Set(CSong* song, const char* key, const char* text) {
        // The loading guard lasts only for this one SetValue and ends when the function returns.
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K(key), SuperString(text));
    }
    void Set(CSong* song, const char* key, long value) {
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K(key), value);
    }
    std::string Text(CSong* song, const char* key) { return song->GetMeta()->GetAsString(K(key)).std_str(); }

    // "static inline" lets these suite-wide members be defined inside the class.
    static inline std::unique_ptr<SuiteFolder> s_folder;
    static inline std::string s_audio;
    std::string i_folder;
    std::vector<CSong*> i_songs;
};

TEST_F(Pulls, NumbersWithoutAValueAndAnEmptyLengthStoreNothing) {
    CSong* song = NewSong("Tune.mp3", {});
    Set(song, "cryr", 1999L);
    Set(song, "drtn", 750L);
    Set(song, "aDur", "0:10");
    FDB_Entry entry = Named("Tune", "Band");
    // A zero duration and an actual length of "0:00" count as empty: "drtn" keeps 750 and "aDur"
    // keeps "0:10", while the name and artist are still taken.
    entry.duration = 0;
    entry.actualDuration = SuperString("0:00");
    song->SetInfo(&entry, false, false);
    EXPECT_EQ(song->GetMeta()->GetAsInteger(K("cryr")), 1999);
    EXPECT_EQ(song->GetMeta()->GetAsInteger(K("drtn")), 750);
    EXPECT_EQ(Text(song, "aDur"), "0:10");
    EXPECT_EQ(Text(song, "name"), "Tune");
    EXPECT_EQ(Text(song, "arts"), "Band");
}

// A zip whose attributes tell a title, of a song whose length is known, is
// not unpacked.
TEST_F(Pulls, AZipsAttributesSpareUnpackingIt) {
    // Built by hand rather than with NewSong, since this song has a zip and no MP3.
    auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    i_songs.push_back(song);
    // The file holds only "PK", not a real archive, so the title can only come from the attributes
    // written below.
    const std::string zip = MakeFile(i_folder + "/Tune.zip", "PK");
    {
        CFileRef file(FromUTF8(zip));
        CMeta_Spotlight attributes(&file, false);
        attributes.SetMetaData(Named("Zipped Title", "Zipped Band"));
        ASSERT_EQ(attributes.Write(), 0);
    }
    song->SetCFile(SDB_SongFile_ZIP, CFileRef(FromUTF8(zip)), true, false);
    song->SetAddingToLib(true);
    Set(song, "drtn", 750L);
    EXPECT_EQ(song->PullMetaData(nullptr), 0);
    EXPECT_EQ(Text(song, "name"), "Zipped Title");
    EXPECT_EQ(Text(song, "arts"), "Zipped Band");
    EXPECT_EQ(s_unzips.load(), 0);

    // Without a length the zip is unpacked for it.
    Set(song, "drtn", 0L);
    // With "drtn" at 0 the hook is called once; the pull's answer is not checked here.
    song->PullMetaData(nullptr);
    EXPECT_EQ(s_unzips.load(), 1);
}

TEST_F(Pulls, TheCatalogueIsAskedByTheSongsCode) {
    const struct {
        const char* label;
        bool songCodes;
        const char* file;
        QStringList tags;
        const char* name; // the song's own, before the pull
        const char* album;
        long track;
        const char* code; // the catalogue's one record
        int answer;
        const char* nameAfter;
    } rows[] = {
        {"a numeric title alone asks a catalogue without codes",
         false,
         "12345.mp3",
         {"title=12345"},
         "x",
         "",
         0,
         "12345",
         0,
         "Found"},
        {"album and track make the code",
         true,
         "a.mp3",
         {"title=Tune"},
         "Tune",
         "SC8125",
         5,
         "SC8125-05",
         0,
         "Found"},
        {"a track above 9 has no leading 0",
         true,
         "b.mp3",
         {"title=Tune"},
         "Tune",
         "SC8125",
         12,
         "SC8125-12",
         0,
         "Found"},
        {"a name with a dash asks by its artist",
         true,
         "Artist - Title_Master.mp3",
         {},
         "Artist - Title_Master",
         "SC1",
         0,
         "Artist",
         0,
         "Found"},
        {"tags with a title and an artist ask no catalogue without codes",
         false,
         "d.mp3",
         {"title=Tagged", "artist=Band"},
         "x",
         "",
         0,
         "x",
         0,
         "Tagged"},
        {"nothing found stores no tags",
         true,
         "e.mp3",
         {"title=Tagged"},
         "Tune",
         "SC8125",
         5,
         "SC9999-01",
         -2117,
         "Tune"},
    };
    // Each row gets a fresh song and catalogue. For example, album "SC8125" with track 5 asks for
    // "SC8125-05" and track 12 for "SC8125-12"; when the record is under another code, the pull
    // answers -2117 and the name stays "Tune" even though the tag says "Tagged".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        CSong* song = NewSong(row.file, row.tags);
        Set(song, "name", row.name);
        // An empty album in a row leaves "albm" unset rather than storing an empty string.
        if (*row.album) Set(song, "albm", row.album);
        Set(song, "trak", row.track);
        CDPedia catalogue(row.songCodes);
        // The catalogue holds exactly one record, and "Found" shows up in the name only if the
        // pull asked for it under that code.
        catalogue.AddSong(SuperString(row.code), Named("Found", "Catalogue"));
        EXPECT_EQ(song->PullMetaData(&catalogue), row.answer);
        EXPECT_EQ(Text(song, "name"), row.nameAfter);
    }
}

TEST_F(Pulls, APurchaseWithoutAStoreNamesItsAlbumAfterTheFormat) {
    // Passing false means the song is not marked as being added to the library.
    CSong* song = NewSong("Bought.mp3", {}, false);
    Set(song, "Frmt", ".mp3");
    {
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K("CplP"), true);
    }
    // With "CplP" set and no store, ".mp3" in "Frmt" turns into the album "MP3": the dot is
    // dropped and the letters are uppercased.
    song->PullMetaData(nullptr);
    EXPECT_EQ(Text(song, "albm"), "MP3");
}

} // namespace
