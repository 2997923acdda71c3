// A song's cache files against its duration, squared up when a load ends,
// its files removed by where they lie, and the producer's graphics file.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/CAS_File.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameHooks.h"
#include "songs/SongTestLibrary.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Each song made here goes into i_songs and is disposed in TearDown; i_songP is the first of them.
class CacheFiles : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_songP = NewSong();
    }
    void TearDown() override {
        for (CSong* song : i_songs) song->Dispose();
        SongTestHome::TearDown();
    }
    CSong* NewSong() {
        i_songs.push_back(new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False));
        return i_songs.back();
    }
    FSRef Ref(const std::string& path) { return *CFileRef(FromUTF8(path)).refP(); }
    void Store(CSong* song, SDB_SongFileType role, const std::string& path) {
        song->SetCFile(role, CFileRef(FromUTF8(path)), true, false);
    }
    // EXPECT_EQ inside a helper only records a failure, so the path is returned even if the lookup
    // failed.
    std::string TempFolder() {
        FSRef temp;
        EXPECT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
        return temp.path;
    }
    static size_t Size(const std::string& path) { return std::filesystem::file_size(path); }

    CSong* i_songP = nullptr;
    std::vector<CSong*> i_songs;
};

// Trace: 2353 bytes of audio is one 2352-byte sector plus 1 byte, which rounds up to 2 sectors
// (4704 bytes), and 96 bytes of graphics are padded to 192 to match. In the second and third rows,
// the shorter file grows to the longer file's 12 sectors. With no graphics nothing is padded and
// no duration is written. Each expected packet total is four times the duration.
TEST_F(CacheFiles, AFinishedCacheIsPaddedToWholeSectorsAndGivesTheDuration) {
    const struct {
        size_t pcm, cdg;
        size_t pcmAfter, cdgAfter;
        long duration; // 0: left alone
    } rows[] = {
        {2353, 96, 4704, 192, 2},
        // Graphics 10 sectors short gain 960 zero bytes.
        {12 * 2352, 2 * 96, 12 * 2352, 12 * 96, 12},
        {2 * 2352, 12 * 96, 12 * 2352, 12 * 96, 12},
        {3 * 2352, 0, 3 * 2352, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pcm);
        // The duration is erased before each row, so a value from an earlier row cannot pass for
        // this row's result, and the last row's 0 means no key was written.
        i_songP->GetMeta()->DeleteData(CharToOSType("drtn"), false);
        const std::string pcm = MakeFile(i_cache + "/Tune.pcm", std::string(row.pcm, '\x01'));
        const std::string cdg = MakeFile(i_cache + "/Tune.cdg", std::string(row.cdg, '\x02'));
        SongCacheRec rec{true, Ref(pcm), true, Ref(cdg)};
        EXPECT_EQ(i_songP->UpdateDuration(&rec), 0);
        EXPECT_EQ(Size(pcm), row.pcmAfter);
        EXPECT_EQ(Size(cdg), row.cdgAfter);
        EXPECT_EQ(i_songP->GetMeta()->GetAsInteger(CharToOSType("drtn")), row.duration);
        if (row.duration) {
            EXPECT_EQ(i_songP->i_graphicsFile.i_totalPackets, row.duration * 4);
        }
        // The padding is zeros.
        EXPECT_EQ(ReadFile(cdg).find_first_not_of('\x02'),
                  row.cdg < row.cdgAfter ? row.cdg : std::string::npos);
    }
}

// The song with plID 77 belongs to the CD list. Its 1000 duration matches 1000 through 1100
// sectors but not 999 or 1101, while the library song matches only 1000 exactly. Each call still
// reports 1000 as the duration.
TEST_F(CacheFiles, ACDTrackCacheMayRunAHundredSectorsLong) {
    CPlayList cd(i_dbP.get(), kSourceDB_CD, "CD", 77);
    i_dbP->AddPlayList(&cd);
    CSong* track = NewSong();
    track->GetMeta()->SetValue(CharToOSType("plID"), 77L);
    for (CSong* song : {i_songP, track}) song->GetMeta()->SetValue(CharToOSType("drtn"), 1000L);
    const struct {
        CSong* song;
        int sectors;
        bool matches;
    } rows[] = {
        {track, 1000, true}, {track, 1100, true},   {track, 1101, false},
        {track, 999, false}, {i_songP, 1000, true}, {i_songP, 1001, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sectors);
        int duration = 0;
        EXPECT_EQ(row.song->MatchDuration(row.sectors, &duration), row.matches);
        EXPECT_EQ(duration, 1000);
    }
    const std::string pcm = MakeFile(i_cache + "/Track.pcm", std::string(1100 * 2352, '\0'));
    bool matches = false;
    int sectors = 0;
    EXPECT_EQ(track->VerifyFileSize(Ref(pcm), SDB_SongFile_AUDIO_CACHE, &matches, &sectors, nullptr), 0);
    EXPECT_TRUE(matches);
    EXPECT_EQ(sectors, 1100);
    // Read as graphics, the same file counts 96-byte sectors: 1100 × 2352 / 96 = 26950, far from
    // 1000, so it doesn't match.
    EXPECT_EQ(i_songP->VerifyFileSize(Ref(pcm), SDB_SongFile_VIDEO, &matches, &sectors, nullptr), 0);
    EXPECT_FALSE(matches);
    EXPECT_EQ(sectors, 1100 * 2352 / 96);
    i_dbP->RemovePlayList(&cd);
}

// Rows by bits: 1 removes the audio and also clears the launch role, 2 the video, 4 both caches,
// and 8 the project. Bit 0x10 alone does nothing, but alongside 4 or 8 it deletes instead of
// trashing. Files under "* Disc Burn Images" folders keep their files, though their roles are
// cleared.
TEST_F(CacheFiles, FilesAreTrashedOrDeletedByWhereTheyLie) {
    const std::string temp = TempFolder();
    struct Placed {
        SDB_SongFileType role;
        std::string path;
    };
    // One file of each status; two of them in the folders of disc images.
    const std::vector<Placed> placed = {
        {SDB_SongFile_AUDIO, i_music + "/Band/Audio.mp3"},
        {SDB_SongFile_VIDEO, i_root + "/elsewhere/Video.cdg"},
        {SDB_SongFile_AUDIO_CACHE, i_cache + "/Band/Hits/Cache.pcm"},
        {SDB_SongFile_VIDEO_CACHE, i_cache + "/* Disc Burn Images/Hits/Cache.cdg"},
        {SDB_SongFile_PROJECT, temp + "/1/Project.ktp"},
        {SDB_SongFile_LAUNCH, i_music + "/* Disc Burn Images/x/Launch.txt"},
    };
    const struct {
        UInt32 bits;
        std::vector<std::string> trashed; // by file name
        std::vector<std::string> deleted; // by file name
        std::vector<SDB_SongFileType> cleared;
    } rows[] = {
        {1, {"Audio.mp3"}, {}, {SDB_SongFile_AUDIO, SDB_SongFile_LAUNCH}},
        {2, {"Video.cdg"}, {}, {SDB_SongFile_VIDEO}},
        {4, {"Cache.pcm"}, {}, {SDB_SongFile_AUDIO_CACHE, SDB_SongFile_VIDEO_CACHE}},
        {8, {"Project.ktp"}, {}, {SDB_SongFile_PROJECT}},
        {0x10, {}, {}, {}},
        {0x14, {}, {"Cache.pcm"}, {SDB_SongFile_AUDIO_CACHE, SDB_SongFile_VIDEO_CACHE}},
        {0x18, {}, {"Project.ktp"}, {SDB_SongFile_PROJECT}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bits);
        // The trash follows the freedesktop layout under the test home; it is emptied for each row
        // so TrashedNames sees only that row's files.
        std::filesystem::remove_all(i_home + "/.local/share/Trash");
        // A fresh song per row, because MoveToTrash clears roles and sets the song to no-search.
        CSong* song = NewSong();
        for (const Placed& file : placed) {
            MakeFile(file.path);
            Store(song, file.role, file.path);
        }
        ASSERT_EQ(song->GetFileStatus(SDB_SongFile_PROJECT), SDB_SongFileStatus_TEMP);
        EXPECT_EQ(song->MoveToTrash(row.bits), 0);
        EXPECT_TRUE(song->IsNoSearch());

        std::vector<std::string> trashed = row.trashed;
        // TrashedNames is compared with a sorted list, so the expected names are sorted first.
        std::sort(trashed.begin(), trashed.end());
        EXPECT_EQ(TrashedNames(i_home), trashed);
        for (const std::string& name : row.trashed)
            EXPECT_TRUE(std::filesystem::exists(i_home + "/.local/share/Trash/info/" + name + ".trashinfo"))
                << name;
        for (const Placed& file : placed) {
            const std::string name = std::filesystem::path(file.path).filename();
            const bool removed = std::count(row.trashed.begin(), row.trashed.end(), name) +
                                     std::count(row.deleted.begin(), row.deleted.end(), name) >
                                 0;
            // Removal can finish later on the main loop, so removed files are waited for; files
            // that stay are checked at once.
            if (removed)
                EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(file.path); })) << file.path;
            else
                EXPECT_TRUE(std::filesystem::exists(file.path)) << file.path;
            const bool cleared = std::count(row.cleared.begin(), row.cleared.end(), file.role) > 0;
            // A role reads NONE exactly when the row lists it as cleared, whether or not its file
            // is still on disk.
            EXPECT_EQ(song->GetFileStatus(file.role) == SDB_SongFileStatus_NONE, cleared) << file.path;
        }
    }
}

TEST_F(CacheFiles, AMissingFileStillHasItsRoleCleared) {
    Store(i_songP, SDB_SongFile_AUDIO_CACHE, i_cache + "/Gone.pcm");
    Store(i_songP, SDB_SongFile_VIDEO_CACHE, MakeFile(i_cache + "/Here.cdg"));
    // The missing audio cache makes no failure: UnCache still returns 0 and clears both roles. The
    // existing graphics cache is deleted, not trashed.
    EXPECT_EQ(i_songP->UnCache(), 0);
    EXPECT_EQ(i_songP->GetFileStatus(SDB_SongFile_AUDIO_CACHE), SDB_SongFileStatus_NONE);
    EXPECT_EQ(i_songP->GetFileStatus(SDB_SongFile_VIDEO_CACHE), SDB_SongFileStatus_NONE);
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(i_cache + "/Here.cdg"); }));
    EXPECT_TRUE(TrashedNames(i_home).empty());

    // The listing forgets caches whose files are gone and keeps the rest.
    CSong* song = NewSong();
    Store(song, SDB_SongFile_AUDIO_CACHE, i_cache + "/Gone.pcm");
    Store(song, SDB_SongFile_AUDIO, MakeFile(i_music + "/Tune.mp3"));
    song->SetNoSearch(true);
    // Reveal drops the audio cache role, whose file is missing, and keeps the audio role with its
    // music-folder status.
    EXPECT_EQ(song->Reveal(true), 0);
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_AUDIO_CACHE), SDB_SongFileStatus_NONE);
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_AUDIO), SDB_SongFileStatus_MUSIC_FOLDER);
}

// Album, artist and song, as the program's templates lay "L-T-R-S" out for
// an entry without a track.
SuperString AlbumArtistSong(const char*, const FDB_Entry* entry, bool* missing, bool) {
    // Builds "album-artist-title", so Hits, Band and Tune give "Hits-Band-Tune"; *missing is
    // cleared when a pointer is given, and the other arguments are not read.
    if (missing) *missing = false;
    SuperString name = entry->album;
    name.append_cstr("-");
    name.append(entry->artist);
    name.append_cstr("-");
    name.append(entry->title);
    return name;
}

// A song of the CD+G album store and a library song of the same name, artist
// and album keep caches of their own: the store song's names carry the album
// " CDG". Un-caching it leaves the library song's caches.
TEST_F(CacheFiles, TheCDGAlbumStoresSongsKeepCachesOfTheirOwn) {
    // The hook is removed again at the end of the test, so other tests name caches without it.
    SongNameHooks().createNameFromTemplate = &AlbumArtistSong;
    CPlayList store(i_dbP.get(), SDB_SourceType(19), "Store", 88);
    i_dbP->AddPlayList(&store);
    CSong* sold = NewSong();
    for (CSong* song : {i_songP, sold}) {
        song->SetName(SuperString("Tune"));
        song->GetMeta()->SetValue(CharToOSType("arts"), SuperString("Band"));
        song->SetAlbum(SuperString("Hits"));
    }
    // Once the song belongs to the store list, its cache name gets " CDG" after the album, while
    // GetAlbum still returns the plain album.
    sold->SetMusicStore(&store);
    EXPECT_EQ(i_songP->GetCacheName().std_str(), "Hits-Band-Tune");
    EXPECT_EQ(sold->GetCacheName().std_str(), "Hits CDG-Band-Tune");
    EXPECT_EQ(sold->GetAlbum(false).std_str(), "Hits") << "the album is itself again";

    // The library song's caches, where its load wrote them.
    FSRef folder;
    bool found = false;
    ASSERT_EQ(i_songP->Find_or_Create_MyFolder(false, true, true, &found, &folder), 0);
    ASSERT_TRUE(found);
    const std::string own = folder.path + "/Hits-Band-Tune";
    MakeFile(own + ".pcm", std::string(2352, '\x01'));
    MakeFile(own + ".cdg", std::string(96, '\x02'));
    SongCacheRec rec;
    // Only the library song's files exist yet, and the store song finds neither of them.
    EXPECT_EQ(sold->FindInCache(&rec, false, false), 0);
    EXPECT_FALSE(rec.audioFound);
    EXPECT_FALSE(rec.graphicsFound);

    const std::string theirs = folder.path + "/Hits CDG-Band-Tune";
    // Each file has its own fill byte, so the reads below can tell the store song's caches from
    // the library song's.
    MakeFile(theirs + ".pcm", std::string(2352, '\x03'));
    MakeFile(theirs + ".cdg", std::string(96, '\x04'));
    EXPECT_EQ(sold->FindInCache(&rec, false, false), 0);
    ASSERT_TRUE(rec.audioFound && rec.graphicsFound);
    EXPECT_EQ(rec.audioCache.path, theirs + ".pcm");
    // UnCache removes only the store song's pair; the library song's bytes are read back unchanged
    // and its cache is still found.
    EXPECT_EQ(sold->UnCache(), 0);
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(theirs + ".pcm"); }));
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(theirs + ".cdg"); }));
    EXPECT_EQ(ReadFile(own + ".pcm"), std::string(2352, '\x01'));
    EXPECT_EQ(ReadFile(own + ".cdg"), std::string(96, '\x02'));
    EXPECT_EQ(i_songP->FindInCache(&rec, false, false), 0);
    EXPECT_TRUE(rec.audioFound && rec.graphicsFound);
    EXPECT_EQ(rec.graphicsCache.path, own + ".cdg");

    i_dbP->RemovePlayList(&store);
    SongNameHooks().createNameFromTemplate = nullptr;
}

TEST_F(CacheFiles, TheGraphicsFileOpensOnceNoLoadOrRipRuns) {
    // With no graphics stream attached, the open fails with -43 and gives no descriptor.
    EXPECT_EQ(i_songP->OpenGraphicsFile(false, nullptr), -43);

    const std::string cdg = MakeFile(i_cache + "/Tune.cdg", std::string(96, 'g'));
    CAS_File stream(CAS_Spooler_FILE_VIDEO);
    stream.SetParams(Ref(cdg));
    // The stream is a local of this test, so the pointer is cleared again before the test returns.
    i_songP->i_graphicsFile.i_videoP = &stream;
    const struct {
        SInt64 unpack, loadState, rips;
        bool waits;
    } rows[] = {
        // A load counted one writer and ended: the count stays at 1 for good.
        {1, 3, 0, false}, {1, 0, 0, false}, {0, 2, 0, false}, {1, 2, 0, true}, {1, 0, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.unpack << " " << row.loadState << " " << row.rips);
        i_songP->i_unpackCount.Set(row.unpack);
        i_songP->i_loadState.Set(row.loadState);
        i_songP->i_ripCount.Set(row.rips);
        // The load or rip ends a while after the open began; where the open
        // need not wait, only once it has returned (or after a time no busy
        // machine makes it take).
        std::atomic<bool> ended{false}, opened{false};
        // For waiting rows, the thread ends the load and rip after 300 ms. For the other rows it
        // does so only once the open has returned, or after 20 s, so an early end can't make a
        // non-waiting open look as if it waited.
        std::thread finisher([&] {
            const auto until = std::chrono::steady_clock::now() +
                               (row.waits ? std::chrono::milliseconds(300) : std::chrono::milliseconds(20000));
            while (!opened && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ended = true;
            i_songP->i_loadState.Set(3);
            i_songP->i_ripCount.Set(0);
        });
        int fd = -1;
        EXPECT_EQ(i_songP->OpenGraphicsFile(true, &fd), 0);
        // Read before opened is set, so it shows whether the finisher had already run when the
        // open returned.
        const bool endedBeforeOpen = ended.load();
        opened = true;
        EXPECT_EQ(endedBeforeOpen, row.waits);
        char byte = 0;
        // Reading the first 'g' shows the descriptor is open on the graphics file.
        EXPECT_EQ(read(fd, &byte, 1), 1);
        EXPECT_EQ(byte, 'g');
        close(fd);
        finisher.join();
    }
    i_songP->i_graphicsFile.i_videoP = nullptr;
}

} // namespace
