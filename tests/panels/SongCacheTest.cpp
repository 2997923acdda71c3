// A song's decoded caches found in its own folder of the cache folder by
// its cache name or its conform name, checked against the duration. The
// names come from the song-name templates, installed as the application
// installs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "panels/SongNameTemplates.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// The variable exists only for its initializer, which wraps a new WorkerTestEnv once for the whole
// file before any test runs.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class SongCache : public SongTestHome {
protected:
    // With the conform template "R - S", this song's conform name is "Band - Tune": artist, a
    // spaced dash, then song.
    void SetUp() override {
        InstallNameTemplateHooks();
        SongTestHome::SetUp();
        i_prefsP->SetValue("Conform song name template", "R - S");
    }
    // Builds a song with album Hits, track 5, artist Band, song Tune and duration 2. Its cache
    // name is "Hits-05-Band-Tune", the track padded to two digits, as the last test confirms. The
    // caller owns the song and must Dispose it.
    CSong* NewSong() {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        // Made as a song is loaded: no cache lookup under a half-set name.
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        for (auto [key, text] : {std::pair{"name", "Tune"}, {"arts", "Band"}, {"albm", "Hits"}})
            song->GetMeta()->SetValue(CharToOSType(key), SuperString(text));
        song->GetMeta()->SetValue(CharToOSType("trak"), 5L);
        song->GetMeta()->SetValue(CharToOSType("drtn"), 2L);
        return song;
    }
    // A nonzero result from GetFileRef_direct becomes "(unset)", so a single comparison checks
    // both whether a role was stored and where it points.
    std::string StoredPath(CSong* song, SDB_SongFileType role) {
        CFileRef stored;
        if (song->GetFileRef_direct(role, &stored) != 0) return "(unset)";
        return stored.path().utf8_cstr();
    }
};

TEST_F(SongCache, CachesAreFoundByTheirNamesAndCheckedAgainstTheDuration) {
    const std::string folder = i_cache + "/Band/Hits/";
    // Sizes here come from the rows, not from the cache code. With duration 2, two sectors and two
    // subcode blocks pass verification; three sectors fail it.
    const std::string sector(2352, '\0'), subcode(96, '\0');
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files; // name in the song's cache folder, bytes
        bool video;                                             // the song plays a movie kept as Tune.mp4
        bool verify;
        bool audioFound, graphicsFound;
        const char* audio; // the names found
        const char* graphics;
        bool stored;
    } rows[] = {
        {"cache name",
         {{"Hits-05-Band-Tune.pcm", sector}, {"Hits-05-Band-Tune.cdg", subcode}},
         false,
         false,
         true,
         true,
         "Hits-05-Band-Tune.pcm",
         "Hits-05-Band-Tune.cdg",
         true},
        {"conform name",
         {{"Band - Tune.pcm", sector}, {"Band - Tune.cdg", subcode}},
         false,
         false,
         true,
         true,
         "Band - Tune.pcm",
         "Band - Tune.cdg",
         true},
        {"cache name first",
         {{"Hits-05-Band-Tune.pcm", sector}, {"Band - Tune.pcm", sector}, {"Band - Tune.cdg", subcode}},
         false,
         false,
         true,
         true,
         "Hits-05-Band-Tune.pcm",
         "Band - Tune.cdg",
         true},
        {"graphics only",
         {{"Band - Tune.cdg", subcode}},
         false,
         false,
         false,
         true,
         "",
         "Band - Tune.cdg",
         false},
        // Verified: two sectors match the duration of 2; three do not.
        {"sizes match",
         {{"Hits-05-Band-Tune.pcm", sector + sector}, {"Hits-05-Band-Tune.cdg", subcode + subcode}},
         false,
         true,
         true,
         true,
         "Hits-05-Band-Tune.pcm",
         "Hits-05-Band-Tune.cdg",
         true},
        {"audio misses the duration",
         {{"Hits-05-Band-Tune.pcm", sector + sector + sector}, {"Hits-05-Band-Tune.cdg", subcode + subcode}},
         false,
         true,
         false,
         true,
         "Hits-05-Band-Tune.pcm",
         "Hits-05-Band-Tune.cdg",
         false},
        // A video song's movie is kept in the cache under its own name.
        {"movie",
         {{"Hits-05-Band-Tune.pcm", sector}, {"Tune.mp4", "movie"}},
         true,
         false,
         true,
         true,
         "Hits-05-Band-Tune.pcm",
         "Tune.mp4",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The whole cache folder is emptied for each row, so files made for one row cannot satisfy
        // the next.
        std::filesystem::remove_all(i_cache);
        for (const auto& [name, bytes] : row.files) MakeFile(folder + name, bytes);
        CSong* song = NewSong();
        // Only the movie row marks the song as video. It does so with both a video file and the
        // ".mp4" format, and IsVideo must agree before the lookup runs.
        if (row.video) {
            song->SetCFile(SDB_SongFile_VIDEO, CFileRef(FromUTF8(MakeFile(i_music + "/Band/Tune.mp4"))), true,
                           false);
            song->GetMeta()->SetValue(CharToOSType("Frmt"), SuperString(".mp4"));
            ASSERT_TRUE(song->IsVideo());
        }
        SongCacheRec rec;
        // The call returns 0 even when audio is missing, as in "graphics only" and the failed
        // verification. What was found is read from rec instead.
        EXPECT_EQ(song->FindInCache(&rec, row.verify, false), 0);
        EXPECT_EQ(rec.audioFound, row.audioFound);
        EXPECT_EQ(rec.graphicsFound, row.graphicsFound);
        // An empty expected name means that row makes no claim about the path.
        if (*row.audio) {
            EXPECT_EQ(rec.audioCache.path, folder + row.audio);
        }
        if (*row.graphics) {
            EXPECT_EQ(rec.graphicsCache.path, folder + row.graphics);
        }
        // Nothing is stored in either role unless audio is found. In "graphics only" and "audio
        // misses the duration", the graphics are found but still not stored.
        EXPECT_EQ(StoredPath(song, SDB_SongFile_AUDIO_CACHE), row.stored ? folder + row.audio : "(unset)");
        EXPECT_EQ(StoredPath(song, SDB_SongFile_VIDEO_CACHE), row.stored ? folder + row.graphics : "(unset)");
        // The song is released with Dispose, not delete.
        song->Dispose();
    }
}

// The audio cache is set by path under an unrelated folder and name. The lookup takes that stored
// file instead of searching by cache or conform name. It finds the graphics as the same base name
// with ".cdg" beside it and stores that in the video-cache role. The song's cache name stays the
// one built from its metadata.
TEST_F(SongCache, StoredCachesNeedNoNamesAndGraphicsFollowTheAudiosName) {
    CSong* song = NewSong();
    const std::string pcm = MakeFile(i_cache + "/elsewhere/Take 3.pcm");
    MakeFile(i_cache + "/elsewhere/Take 3.cdg");
    song->SetCFile(SDB_SongFile_AUDIO_CACHE, CFileRef(FromUTF8(pcm)), true, false);
    SongCacheRec rec;
    EXPECT_EQ(song->FindInCache(&rec, false, false), 0);
    EXPECT_TRUE(rec.audioFound && rec.graphicsFound);
    EXPECT_EQ(rec.graphicsCache.path, i_cache + "/elsewhere/Take 3.cdg");
    EXPECT_EQ(StoredPath(song, SDB_SongFile_VIDEO_CACHE), i_cache + "/elsewhere/Take 3.cdg");
    EXPECT_EQ(song->GetCacheName(), SuperString("Hits-05-Band-Tune"));
    song->Dispose();
}

} // namespace
