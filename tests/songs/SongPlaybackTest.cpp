// A song plays: loaded and decompressed into its caches, started by its
// playback thread on the silent output, drawn by its CD+G player, moved
// about by seeking, and faded, scanned and clocked by its work objects.

#include <gtest/gtest.h>

#include <QAudioDecoder>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/CAS_File.h"
#include "audio/CAudioPlayer.h"
#include "audio/DecodeTestEnv.h"
#include "audio/PlayerTestEnv.h"
#include "display/CAS_QtVideo.h"
#include "display/CdgTestSupport.h"
#include "files/CFileRef.h"
#include "files/FileLimits.h"
#include "formats/CZipper.h"
#include "formats/ZipTestTools.h"
#include "formats/SongFormatHooks.h"
#include "foundation/FourCharCodes.h"
#include "library/CMainThreadProc_PlayNext.h"
#include "library/LibraryDisplayHooks.h"
#include "library/LibraryTestSupport.h"
#include "playlists/PlaylistTestSupport.h"
#include "songs/CSkipSilenceEnd.h"
#include "songs/CSong.h"
#include "songs/CSongGraphicsClock.h"
#include "songs/CSongLoadCompletion.h"
#include "songs/CSongMeta.h"
#include "songs/CT_FadeAudio.h"
#include "songs/SongStreamHooks.h"
#include "songs/SongTestLibrary.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"

using namespace cdgtest;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);
[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

constexpr size_t kSeconds = 10;
constexpr size_t kPackets = kSeconds * 300;
constexpr unsigned long kNoID = static_cast<unsigned long>(-2);

CZipper* s_zipperP = nullptr;

class SongPlay : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_capture = i_root + "/capture.raw";
        Put("SONVI_AUDIO_OUTPUT", "silent");
        Put("SONVI_AUDIO_CAPTURE", i_capture);
        CAPlayThroughController::PreAllocate();
        InstallLibraryDisplayHooks();
        ShowAllChannels();
        // A song that ends here plays nothing next.
        DisplayHooks().postPlayNext = [] {};
        InstallSongStreamHooks();
        static CZipper zipper(false);
        s_zipperP = &zipper;
        InstallSongFormatHooks([] { return s_zipperP; });
        i_prefsP->SetValue("Auto-cue", false);
        i_prefsP->SetValue("pre-cache next song", false);
        i_prefsP->SetValue("Skip Silence at End of Song", false);
        // The names the songs are given schedule pushes, which would give
        // their files the conformed name one push delay later, in the middle
        // of a case that reads them by the names it made.
        i_prefsP->SetValue("Conform Song Names", false);
        i_prefsP->SetValue("update media meta tags", false);
    }
    void TearDown() override {
        for (CSong* song : i_songs) {
            song->Stop(true, true);
            EXPECT_TRUE(PumpUntil([&] { return song->GetLoadState() == 0; }, 30.0));
            song->SetCachedSpools(nullptr, nullptr);
        }
        // The spool threads of the loads end before the songs go.
        PumpFor(0.3);
        for (CSong* song : i_songs) {
            i_dbP->RemoveSongFromQue(song, false);
            song->Dispose();
        }
        DisplayHooks() = CDisplayHooks();
        CAPlayThroughController::PostDispose();
        SongTestHome::TearDown();
    }

    CSong* NewSong(const std::string& audio, const std::string& graphics) {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_dbP->AddSong(song, song->GetSongID());
        song->SetName(FromUTF8("Song " + std::to_string(i_songs.size())));
        if (!audio.empty()) song->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(audio)), true, false);
        if (!graphics.empty()) song->SetCFile(SDB_SongFile_VIDEO, CFileRef(FromUTF8(graphics)), true, false);
        i_songs.push_back(song);
        return song;
    }
    std::string Music(const std::string& name) { return i_music + "/" + name; }
    // The media the tools make, made once, and the decoder warmed up on them.
    // Only the tests that use them start the tools: a test under the thread
    // sanitizer can start no child process.
    static const DecodeMedia& Media() {
        const DecodeMedia& media = DecodeMedia::Get();
        EXPECT_EQ(media.Error(), "");
        WarmUpDecoding();
        return media;
    }
    // Seconds of a tone written here, as a WAV file.
    std::string ToneWav(const std::string& name, double seconds) {
        const std::vector<CAS_StereoRecI> frames = Tone(440, size_t(seconds * kFramesPerSecond));
        WriteWav(Music(name), frames.data(), frames.size());
        return Music(name);
    }
    // Two minutes of sound, made once: its decoding is still at work when a
    // test acts on it.
    std::string LongMp3(const std::string& name) {
        Media();
        static const std::string s_made = [] {
            const std::string wav = DecodeMedia::Get().Path("long.wav");
            const std::string mp3 = DecodeMedia::Get().Path("long.mp3");
            RunTool(QString("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", QString::fromStdString(wav), "synth",
                                     "120", "sine", "440"});
            RunTool(QString("lame"), {"--quiet", QString::fromStdString(wav), QString::fromStdString(mp3)});
            return mp3;
        }();
        fs::copy_file(s_made, Music(name), fs::copy_options::overwrite_existing);
        return Music(name);
    }
    std::string CopyMedia(const std::string& media, const std::string& name) {
        fs::copy_file(Media().Path(media), Music(name), fs::copy_options::overwrite_existing);
        return Music(name);
    }
    std::string WriteCdg(const std::string& name, const Packets& packets) {
        WriteFile(Music(name), packets);
        return Music(name);
    }
    // Starts the song as the library's current song; true once it plays.
    bool Play(CSong* song) {
        i_dbP->SetCurSong(song);
        if (song->PreRollAudio(kNoID, kNoID, 0, 1.0f) != 0) return false;
        return PumpUntil([&] { return song->IsPlaying() || song->GetLoadState() == 0; }, 60.0) &&
               song->IsPlaying();
    }
    // Both caches written and the load finished.
    bool Loaded(CSong* song) {
        return PumpUntil([&] { return song->GetUnpackCount() == 2; }, 60.0);
    }
    std::string CacheFile(CSong* song, SDB_SongFileType role) {
        CFileRef ref;
        return song->GetFileRef_direct(role, &ref) == 0 ? std::string(ref.refP()->path) : std::string();
    }
    // Draws what is due as the application's graphics timer does.
    void Idle() { i_dbP->IdleSongQueFast(false); }
    void Pause(CSong* song) {
        if (song->IsPlaying()) i_dbP->SimulateClick(kBW_PlayPause, true, false);
        ASSERT_FALSE(song->IsPlaying());
    }

    std::string i_capture;
    std::vector<CSong*> i_songs;
};

TEST_F(SongPlay, AnMp3PlusGSongPlaysFromCachesItDecodesOnce) {
    const std::string cdg = WriteCdg("Song.cdg", TiledSongPackets());
    CSong* song = NewSong(CopyMedia("sine.mp3", "Song.mp3"), cdg);
    const RGB reference = Rendered(CDG_RENDER, cdg, "5.2", i_root + "/at.png");
    ASSERT_FALSE(reference.empty());
    ASSERT_TRUE(Play(song));
    EXPECT_EQ(song->GetLoadState(), 3);
    // Decoding: the graphics come from the cache's writer.
    EXPECT_EQ(song->i_graphicsFile.i_videoP->GetType(), CAS_Spooler_FILE_CDG);
    ASSERT_TRUE(PumpUntil(
        [&] {
            Idle();
            return song->GetProgress_SubCodes() > 1700;
        },
        30.0));
    ASSERT_TRUE(Loaded(song));
    // The clock set back to 1,500 (a busy machine's timer may step past
    // it while playing): the picture is drawn again up to there.
    Pause(song);
    ASSERT_EQ(song->SetProgress_SubCodes(1500, false, true, false), 0);
    ASSERT_NE(song->i_graphicsFile.i_graphicsP, nullptr);
    EXPECT_EQ(song->GetProgress_SubCodes(), 1500);
    const RGB atClock = Shown(*song->i_graphicsFile.i_graphicsP);

    // Whole sectors, and 'drtn' their count.
    const std::string pcm = CacheFile(song, SDB_SongFile_AUDIO_CACHE);
    const std::string cache = CacheFile(song, SDB_SongFile_VIDEO_CACHE);
    ASSERT_FALSE(pcm.empty());
    ASSERT_FALSE(cache.empty());
    EXPECT_EQ(fs::path(pcm).extension(), ".pcm");
    EXPECT_EQ(fs::path(cache).extension(), ".cdg");
    const long sectors = song->GetMeta()->GetAsInteger(FourCC("drtn"));
    EXPECT_GE(sectors, long(kSeconds * 75));
    EXPECT_EQ(fs::file_size(pcm), size_t(sectors) * 2352);
    EXPECT_EQ(fs::file_size(cache), size_t(sectors) * 96);

    ASSERT_FALSE(atClock.empty()) << "the clock was never seen at 1500";
    EXPECT_EQ(FirstDifference(atClock, reference, Rect{0, 0, SInt16(kH), SInt16(kW)}), "");

    // The output heard the tone.
    const std::vector<CAS_StereoRecF> heard = ReadCapture(i_capture);
    ASSERT_GT(heard.size(), size_t(kFramesPerSecond));
    const double hz = SoxFrequency(i_capture, "f32", kFramesPerSecond / 2, kFramesPerSecond / 2);
    EXPECT_NEAR(hz, 440, 10);

    // A replay opens the caches as they are.
    song->Stop(true, true);
    ASSERT_TRUE(PumpUntil([&] { return song->GetLoadState() == 0; }, 30.0));
    ASSERT_TRUE(Play(song));
    EXPECT_EQ(song->i_graphicsFile.i_videoP->GetType(), CAS_Spooler_FILE_VIDEO);
    EXPECT_EQ(song->GetUnpackCount(), 2);
    EXPECT_EQ(fs::file_size(pcm), size_t(sectors) * 2352);
}

// The kinds of song that load, each played until the song sounds.
TEST_F(SongPlay, EachKindOfSongLoadsAndPlays) {
    // A KMA container around the MP3: header, the audio ending in the
    // marker, 96 bytes, the graphics.
    const auto kma = [&](const std::string& name) {
        std::string bytes(256, '\0');
        std::memcpy(bytes.data() + 156, "0:10", 4);
        std::memcpy(bytes.data() + 240, "0000000", 7);
        std::memcpy(bytes.data() + 248, "0000000", 7);
        bytes += ReadFile(Media().Path("sine.mp3")) + "FEEDFACE" + std::string(96, 'p');
        const Packets packets = TiledSongPackets(600);
        bytes.append(reinterpret_cast<const char*>(packets.data()), packets.size() * sizeof(CDG_SubCode));
        WriteFile(Music(name), bytes);
        return Music(name);
    };
    struct Case {
        const char* label;
        std::function<CSong*()> make;
        std::function<void(CSong*)> check;
    } const cases[] = {
        {"naked CD+G plays silence",
         [&] {
             i_prefsP->SetValue("Require Audio (no naked CDG files)", false);
             return NewSong("", WriteCdg("Naked.cdg", TiledSongPackets(600)));
         },
         [&](CSong* song) {
             i_prefsP->SetValue("Require Audio (no naked CDG files)", true);
             EXPECT_EQ(song->GetMeta()->GetAsInteger(FourCC("drtn")), 150);
             ASSERT_TRUE(Loaded(song));
             const std::string pcm = ReadFile(CacheFile(song, SDB_SongFile_AUDIO_CACHE));
             EXPECT_EQ(pcm.size(), 150u * 2352);
             EXPECT_EQ(pcm.find_first_not_of('\0'), std::string::npos);
         }},
        {"a short .cdg yields to the companion",
         [&] {
             CSong* song = NewSong(CopyMedia("sine.mp3", "Pair.mp3"), WriteCdg("Short.cdg", TiledSongPackets(400)));
             WriteCdg("Pair.cdg", TiledSongPackets(kPackets));
             song->SetDuration(750);
             return song;
         },
         [&](CSong* song) {
             ASSERT_TRUE(Loaded(song));
             EXPECT_GE(fs::file_size(CacheFile(song, SDB_SongFile_VIDEO_CACHE)), 750u * 96);
             EXPECT_EQ(ReadFile(CacheFile(song, SDB_SongFile_VIDEO_CACHE)).substr(0, kPackets * 24),
                       ReadFile(Music("Pair.cdg")));
         }},
        {"a zipped song and its lyric files",
         [&] {
             const Packets packets = TiledSongPackets(600);
             const std::string cdg(reinterpret_cast<const char*>(packets.data()), packets.size() * sizeof(CDG_SubCode));
             MakeZip(Music("Zipped.zip"), {{"Zipped.mp3", ReadFile(Media().Path("sine.mp3"))},
                                           {"Zipped.cdg", cdg},
                                           {"Zipped.lrc", "[00:01.00]la la\n"}});
             CSong* song = NewSong("", "");
             song->SetCFile(SDB_SongFile_ZIP, CFileRef(FromUTF8(Music("Zipped.zip"))), true, false);
             return song;
         },
         [&](CSong* song) {
             ASSERT_TRUE(Loaded(song));
             const fs::path folder = fs::path(CacheFile(song, SDB_SongFile_AUDIO_CACHE)).parent_path();
             EXPECT_TRUE(fs::exists(folder / "Zipped.lrc"));
             EXPECT_FALSE(fs::exists(folder / "Zipped.mp3"));
         }},
        {"a KMA song, its temporary folder gone",
         [&] {
             CSong* song = NewSong("", kma("Song.kma"));
             song->GetMeta()->SetValue(FourCC("Frmt"), SuperString(".kma"));
             return song;
         },
         [&](CSong* song) {
             ASSERT_TRUE(Loaded(song));
             EXPECT_EQ(song->GetFileStatus(SDB_SongFile_TEMP_ZIP), SDB_SongFileStatus_NONE);
             EXPECT_EQ(fs::file_size(CacheFile(song, SDB_SongFile_VIDEO_CACHE)) % 96, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSong* song = c.make();
        EXPECT_TRUE(Play(song));
        c.check(song);
        song->Stop(true, true);
        EXPECT_TRUE(PumpUntil([&] { return song->GetLoadState() == 0; }, 30.0));
    }
}

TEST_F(SongPlay, APreCachedSongTakesItsParkedStreams) {
    CSong* song = NewSong(LongMp3("Next.mp3"), WriteCdg("Next.cdg", TiledSongPackets(600)));
    RunOnWorker([&] { EXPECT_EQ(song->Cache(nullptr, true), 0); });
    CSpooler* video = nullptr;
    CSpooler* audio = nullptr;
    ASSERT_TRUE(song->GetCachedSpools(&video, &audio));
    ASSERT_TRUE(video && audio);
    ASSERT_TRUE(Play(song));
    EXPECT_EQ(song->i_graphicsFile.i_videoP, video);
    video->Release();
    audio->Release();
    ASSERT_TRUE(Loaded(song));
    // The load's end lets the parked pair go.
    EXPECT_FALSE(song->GetCachedSpools(&video, &audio));
}

// A load's last writer ending while the song is pre-cached: the pre-cache
// holds the song's cache lock and reads the load's count, and the writer's
// end took the cache lock while holding the count: the program hung.
TEST_F(SongPlay, ALoadEndingWhileThePreCacheReadsTheCountGoesOn) {
    CSong* song = NewSong("", "");
    song->IncUnpack(true);
    song->IncUnpack(false);
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    long seen = -1;
    StartOnWorker(
        [&] {
            ScMutex cache(&song->i_cacheMutex);
            holding = true;
            // The count as the pre-cache's load reads it at its end; waiting
            // five seconds at most, then letting the cache lock go.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end) {
                if (song->i_unpackCount.try_lock()) {
                    const long count = static_cast<long>(song->i_unpackCount.Get());
                    song->i_unpackCount.exit();
                    if (count == 2) {
                        seen = count;
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        &done);
    ASSERT_TRUE(PumpUntil([&] { return holding.load(); }, 30.0));
    CSongLoadCompletion(song->GetSongID(), kNoID, kNoID, SDB_SongFile_UNPACK, nullptr)();
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 30.0));
    EXPECT_EQ(seen, 2) << "the writer's end held the count while it waited for the cache lock";
    EXPECT_EQ(song->GetUnpackCount(), 2);
}

// A push that comes while the song's load still reads its files waits until
// the caches are written: the files renamed under the load lost it its sound
// ("File or folder not found").
TEST_F(SongPlay, APushWaitsUntilTheLoadHasReadTheSongsFiles) {
    i_prefsP->SetValue("Conform Song Names", true);
    CSong* song = NewSong(LongMp3("Long.mp3"), WriteCdg("Long.cdg", TiledSongPackets(600)));
    i_dbP->SetCurSong(song);
    ASSERT_EQ(song->PreRollAudio(kNoID, kNoID, 0, 1.0f), 0);
    // Nothing is pumped before the push starts: the load's writers end on
    // the main thread, so however fast the decoding, the load is still at
    // work when the push comes.
    ASSERT_LT(song->GetUnpackCount(), 2);
    int status = -1;
    long unpackedAtPush = -1;
    RunOnWorker([&] {
        status = song->PushMetaDataNow_i_mean_right_now_no_zip(kMetaPipe_RENAME);
        unpackedAtPush = song->GetUnpackCount();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(unpackedAtPush, 2) << "renamed while the caches were written";
    EXPECT_EQ(song->GetLoadState(), 3);
    // The whole sound reached the cache, and the files have the song's name.
    const std::string pcm = CacheFile(song, SDB_SongFile_AUDIO_CACHE);
    EXPECT_GE(fs::file_size(pcm), size_t(119 * 75) * 2352);
    EXPECT_TRUE(fs::exists(Music("Song 0.mp3")));
    EXPECT_TRUE(fs::exists(Music("Song 0.cdg")));
    EXPECT_FALSE(fs::exists(Music("Long.mp3")));
}

TEST_F(SongPlay, AVideoSongDecodesItsSoundAndKeepsItsMovieForTheWindows) {
    // The decoder's first start in a program is not timed (WarmUpDecoding):
    // on two busy cores it outlasted the five-second wait of the load.
    Media();
    const std::string movie = Music("Clip.mp4");
    ASSERT_EQ(RunTool(QString("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=duration=2:size=64x48:rate=10", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=2", "-shortest", "-pix_fmt", "yuv420p",
                                          QString::fromStdString(movie)})
                  .rfind("failed", 0),
              std::string::npos);
    CSong* song = NewSong(movie, movie);
    song->GetMeta()->SetValue(FourCC("Frmt"), SuperString(".mp4"));
    ASSERT_TRUE(song->IsVideo());
    CSpooler* video = nullptr;
    CSpooler* audio = nullptr;
    RunOnWorker([&] { ASSERT_EQ(song->MT_SpoolSong(&video, &audio, nullptr, false, false), 0); });
    ASSERT_TRUE(video && audio);
    EXPECT_NE(dynamic_cast<CAS_QtVideo*>(video), nullptr);
    ASSERT_TRUE(Loaded(song));
    const std::string pcm = CacheFile(song, SDB_SongFile_AUDIO_CACHE);
    EXPECT_EQ(fs::path(pcm).extension(), ".pcm");
    // Whole sectors of most of the 2 s tone: the encoder's priming and
    // last frame leave a few hundredths of a second either way.
    EXPECT_EQ(fs::file_size(pcm) % 2352, 0u);
    EXPECT_GE(fs::file_size(pcm), 140u * 2352);
    // The load's end measured the padded sound.
    EXPECT_EQ(fs::file_size(pcm), std::uintmax_t(song->GetDuration(0)) * 2352);
    // The movie is kept in the cache beside the sound.
    EXPECT_TRUE(fs::exists(fs::path(pcm).parent_path() / "Clip.mp4"));
    video->Release();
    audio->Release();
}

TEST_F(SongPlay, AFeedFailingMidwayLeavesNoCachesAndTheNextPreRollRuns) {
    CSong* song = NewSong(LongMp3("Fail.mp3"), WriteCdg("Fail.cdg", TiledSongPackets(kPackets)));
    CSpooler* video = nullptr;
    CSpooler* audio = nullptr;
    RunOnWorker([&] {
        ASSERT_EQ(song->MT_SpoolSong(&video, &audio, nullptr, false, false), 0);
        // The decoder fails while the graphics cache completes.
        CSpooler* source = audio->GetSource();
        ASSERT_NE(source, nullptr);
        source->SetErr(false, -36);
    });
    ASSERT_TRUE(audio && video);
    const std::string pcm = CacheFile(song, SDB_SongFile_AUDIO_CACHE);
    const std::string cdg = CacheFile(song, SDB_SongFile_VIDEO_CACHE);
    ASSERT_TRUE(Loaded(song));
    video->Release();
    audio->Release();
    EXPECT_FALSE(fs::exists(pcm));
    EXPECT_FALSE(fs::exists(cdg));
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_AUDIO_CACHE), SDB_SongFileStatus_NONE);
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_VIDEO_CACHE), SDB_SongFileStatus_NONE);
    EXPECT_EQ(song->GetMeta()->GetAsInteger(FourCC("drtn")), 0);
    // A second pre-roll right away does not hang: it plays from scratch.
    EXPECT_TRUE(Play(song));
}

// A graphics file longer than any song (a sparse file of 2 TB here) is
// refused at once, not counted short and read for hours.
TEST_F(SongPlay, AGraphicsFileLongerThanAnySongIsRefusedAtOnce) {
    const std::string cdg = Music("Huge.cdg");
    std::ofstream(cdg, std::ios::binary).flush();
    fs::resize_file(cdg, 2ull << 40);
    CSong* song = NewSong(CopyMedia("sine.mp3", "Huge.mp3"), cdg);
    CSpooler* video = nullptr;
    CSpooler* audio = nullptr;
    int status = 0;
    RunOnWorker([&] { status = song->MT_SpoolSong(&video, &audio, nullptr, false, false); });
    EXPECT_EQ(status, kFS_TooLarge);
    EXPECT_EQ(video, nullptr);
    EXPECT_EQ(audio, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return song->GetLoadState() == 0; }, 30.0));
}

TEST_F(SongPlay, SeekingMovesThePictureAndTheEnd) {
    const std::string cdg = WriteCdg("Seek.cdg", TiledSongPackets());
    CSong* song = NewSong(CopyMedia("sine.mp3", "Seek.mp3"), cdg);
    // Loading: nothing moves.
    i_dbP->SetCurSong(song);
    ASSERT_EQ(song->PreRollAudio(kNoID, kNoID, 0, 1.0f), 0);
    // The wire-up waits for the main thread: the song is still loading.
    EXPECT_EQ(song->SetProgress_SubCodes(100, false, false, false), 2);
    ASSERT_TRUE(PumpUntil([&] { return song->IsPlaying(); }, 60.0));
    ASSERT_TRUE(Loaded(song));
    Pause(song);
    const SInt32 end = SInt32(song->GetDuration(0)) * 4;

    ASSERT_EQ(song->SetProgress_SubCodes(2400, false, false, false), 0);
    // Backwards: the picture is rebuilt from the start up to the new place.
    ASSERT_EQ(song->SetProgress_SubCodes(1500, false, false, false), 0);
    EXPECT_EQ(song->GetProgress_SubCodes(), 1500);
    const RGB reference = Rendered(CDG_RENDER, cdg, "5.2", i_root + "/back.png");
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(FirstDifference(Shown(*song->i_graphicsFile.i_graphicsP), reference,
                              Rect{0, 0, SInt16(kH), SInt16(kW)}),
              "");

    struct Case {
        SInt32 to;
        SInt32 landsOn;
    } const cases[] = {{end + 1, end}, {end + 3, end}, {end + 4000, end}, {end - 8, end - 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to - end);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(song->SetProgress_SubCodes(c.to, false, true, true), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_EQ(song->GetProgress_SubCodes(), c.landsOn);
    }

    // A trim start on the trim end measures nothing.
    song->GetMeta()->SetValue(FourCC("Tsrt"), 900L);
    song->GetMeta()->SetValue(FourCC("Tend"), 900L);
    EXPECT_EQ(song->GetProgress_Percent(true), 0.0f);
}

TEST_F(SongPlay, AFadeFallsAlongItsCurveAndEnds) {
    CSong* song = NewSong(CopyMedia("sine.mp3", "Fade.mp3"), WriteCdg("Fade.cdg", TiledSongPackets(600)));
    ASSERT_TRUE(Play(song));
    CAS_PitchTempoVolume* adapter = song->i_audioPlayerP->GetAdapter();
    ASSERT_NE(adapter, nullptr);
    struct Case {
        bool linearPref;
        float halfway;
    } const cases[] = {{true, 0.1f}, {false, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linearPref);
        i_prefsP->SetValue("Use Linear audio fade (vs: log)", c.linearPref);
        i_prefsP->SetValue("Crossfade Duration (seconds)", 2.0f);
        i_dbP->SetCurSong(song);
        adapter->i_gain = 1.0f;
        auto fade = std::make_unique<CT_FadeAudio>(song);
        EXPECT_EQ(fade->Tick(100.0), -614);
        EXPECT_EQ(fade->Tick(100.0), -615);
        EXPECT_FLOAT_EQ(adapter->i_gain.load(), 1.0f);
        EXPECT_EQ(fade->Tick(101.0), -615);
        EXPECT_NEAR(adapter->i_gain.load(), c.halfway, 1e-4);
        EXPECT_EQ(fade->Tick(102.0), -613);
        EXPECT_EQ(adapter->i_gain.load(), 0.0f);
    }
    // A crossfade of 0 ends on the third tick.
    i_prefsP->SetValue("Crossfade Duration (seconds)", 0.0f);
    auto fade = std::make_unique<CT_FadeAudio>(song);
    EXPECT_EQ(fade->Tick(50.0), -614);
    EXPECT_EQ(fade->Tick(50.0), -615);
    EXPECT_EQ(fade->Tick(50.0), -613);
    // The current song keeps its sound when its fade goes.
    fade.reset();
    EXPECT_NE(song->i_audioPlayerP, nullptr);
}

// Stopping a sounding song fades it out once; a second stop meanwhile
// changes nothing; with the output at volume 0 it stops at once.
TEST_F(SongPlay, StoppingFadesOnceOrStopsAtOnceWhenSilent) {
    i_prefsP->SetValue("Crossfade Duration (seconds)", 1.0f);
    CSong* song = NewSong(CopyMedia("sine.mp3", "Stop.mp3"), WriteCdg("Stop.cdg", TiledSongPackets(600)));
    ASSERT_TRUE(Play(song));
    ASSERT_TRUE(Loaded(song));
    i_dbP->StopSong(song, false, false);
    ASSERT_TRUE(song->IsFading());
    CT_FadeAudio* fade = song->i_faderP;
    i_dbP->StopSong(song, false, false);
    EXPECT_EQ(song->i_faderP, fade);
    EXPECT_NE(song->i_audioPlayerP, nullptr) << "the fade ends the sound";
    ASSERT_TRUE(PumpUntil([&] { return song->i_audioPlayerP == nullptr; }, 30.0));
    EXPECT_FALSE(song->IsFading());

    ASSERT_TRUE(Play(song));
    DisplayHooks().outputVolume = [] { return 0.0f; };
    i_dbP->StopSong(song, false, false);
    EXPECT_FALSE(song->IsFading());
    EXPECT_EQ(song->i_audioPlayerP, nullptr);
    EXPECT_EQ(song->GetLoadState(), 0);
}

// The render threads of the process: a player's output runs on one.
int RenderThreads() {
    int count = 0;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ignored))
        if (ReadFile((task.path() / "comm").string()) == "CT_AudioRender\n") ++count;
    return count;
}

// Next pressed while the playing song still loads: that song stops for good
// (its load ends before anything is taken down, and what the load made goes
// with the rest), and the next song plays untouched: nothing of the stopped
// song's load presses its play button. Of the two songs only the next one
// keeps a player and a render thread.
TEST_F(SongPlay, NextWhileASongLoadsStopsItForGood) {
    CPlayList* list = new_CPlayLstP(i_dbP.get(), kSourceDB_PLAYLIST, nullptr, kNewListID);
    i_dbP->AddPlayList(list);
    CSong* one = NewSong(ToneWav("One.wav", 20), WriteCdg("One.cdg", TiledSongPackets(6000)));
    CSong* two = NewSong(ToneWav("Two.wav", 20), WriteCdg("Two.cdg", TiledSongPackets(6000)));
    CPlayListItem* first = list->GetPLItem(AddSongItem(list, one->GetSongID()));
    ASSERT_NE(list->GetPLItem(AddSongItem(list, two->GetSongID())), nullptr);
    const int renderBefore = RenderThreads();
    const long stopsBefore = AudioStopCount();

    // Played as Next plays an item; the list is not the one shown, so its
    // own order gives the next item.
    i_dbP->i_curPlayListP = list;
    i_dbP->PlaySong(first->GetPLI_ID(), false, nullptr);
    // The load waits on the main thread to wire up its pictures: it is
    // still at work when Next comes.
    ASSERT_EQ(i_dbP->GetCurSong(), one);
    ASSERT_EQ(one->GetLoadState(), 2);
    i_dbP->SimulateClick(kBW_Next, false, false);
    EXPECT_EQ(one->GetLoadState(), 0);
    EXPECT_EQ(one->i_audioPlayerP, nullptr);
    EXPECT_GT(AudioStopCount(), stopsBefore);
    ASSERT_TRUE(PumpUntil([&] { return two->IsPlaying(); }, 60.0));
    // Whatever of the first load is still on its way arrives meanwhile.
    PumpFor(1.0);
    EXPECT_EQ(i_dbP->GetCurSong(), two);
    EXPECT_TRUE(two->IsPlaying()) << "the stopped song's load pressed play/pause";
    EXPECT_NE(two->i_audioPlayerP, nullptr);
    EXPECT_FALSE(one->IsPlaying());
    EXPECT_EQ(one->GetLoadState(), 0);
    EXPECT_EQ(one->i_audioPlayerP, nullptr);
    EXPECT_EQ(one->i_audioP, nullptr);
    EXPECT_EQ(RenderThreads(), renderBefore + 1);

    i_dbP->i_curPlayListP = nullptr;
    delete_CPlayLstP(list);
}

// A double click on the playing item starts it again from its beginning,
// on the paused one resumes it, on another item fades the playing song out
// and plays the other.
TEST_F(SongPlay, ADoubleClickRestartsResumesOrChangesTheSong) {
    i_prefsP->SetValue("Crossfade Duration (seconds)", 5.0f);
    CPlayList* list = new_CPlayLstP(i_dbP.get(), kSourceDB_PLAYLIST, nullptr, kNewListID);
    i_dbP->AddPlayList(list);
    CSong* one = NewSong(CopyMedia("sine.mp3", "One.mp3"), WriteCdg("One.cdg", TiledSongPackets()));
    CSong* two = NewSong(CopyMedia("sine.mp3", "Two.mp3"), WriteCdg("Two.cdg", TiledSongPackets()));
    CPlayListItem* first = list->GetPLItem(AddSongItem(list, one->GetSongID()));
    CPlayListItem* second = list->GetPLItem(AddSongItem(list, two->GetSongID()));
    ASSERT_TRUE(first && second);

    i_dbP->DoubleClickedItem(first, true);
    ASSERT_TRUE(PumpUntil([&] { return one->IsPlaying() && one->i_graphicsTimerP; }, 60.0));
    ASSERT_TRUE(Loaded(one));
    ASSERT_EQ(one->SetProgress_SubCodes(2400, false, false, false), 0);
    i_dbP->DoubleClickedItem(first, true);
    EXPECT_EQ(i_dbP->GetCurSong(), one);
    EXPECT_LT(one->GetProgress_SubCodes(), 1200) << "back to its beginning";
    EXPECT_TRUE(one->IsPlaying());

    Pause(one);
    i_dbP->DoubleClickedItem(first, true);
    EXPECT_TRUE(one->IsPlaying()) << "resumed";
    EXPECT_EQ(i_dbP->GetCurSong(), one);

    i_dbP->DoubleClickedItem(second, true);
    EXPECT_TRUE(one->IsFading());
    ASSERT_TRUE(PumpUntil([&] { return two->IsPlaying(); }, 60.0));
    EXPECT_EQ(i_dbP->GetCurSong(), two);
    ASSERT_TRUE(PumpUntil([&] { return one->i_audioPlayerP == nullptr; }, 30.0));

    i_dbP->i_curPlayListP = nullptr;
    delete_CPlayLstP(list);
}

// A night's singing from start to end: the KJ rotation plays singer A's
// song at his key and tempo, the application's graphics timer sees its end,
// A's song is booked and B's follows.
class KJNight : public SongPlay {
protected:
    void SetUp() override {
        SongPlay::SetUp();
        // The night's tones are written here, but the first decode of the
        // process is done untimed all the same: while the build tree has no
        // GStreamer registry yet, it scans every plugin first.
        Media();
        // The end of a song plays the next one, as in the application.
        DisplayHooks().postPlayNext = [] { new CMainThreadProc_PlayNext; };
        // The singers are put into the rotation here, not by their Tonight
        // lists marking them present.
        i_prefsP->SetValue("Automatically mark singer as here when editing 'Tonight'", false);
        i_lists.push_back(new_CPlayLstP(i_dbP.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID));
        i_dbP->AddPlayList(i_lists.back());
        for (SDB_SourceType type : {kSourceDB_LIBRARY, kSourceDB_VENUE, kSourceDB_KJ_ROTATION}) {
            CPlayList* list = new_CPlayLstP(i_dbP.get(), type, nullptr, kNewListID);
            i_dbP->AddPlayList(list);
            i_lists.push_back(list);
        }
        i_kj = i_lists.back();
        // The graphics timer of the application: every 1/30 s the songs
        // draw what is due and notice their end.
        QObject::connect(&i_idle, &QTimer::timeout, [this] { i_dbP->IdleSongQueFast(false); });
        i_idle.start(33);
    }
    void TearDown() override {
        i_idle.stop();
        for (CSong* song : i_songs) {
            song->Stop(true, true);
            EXPECT_TRUE(PumpUntil([&] { return song->GetLoadState() == 0; }, 30.0));
        }
        i_dbP->i_curPlayListP = nullptr;
        i_dbP->SetCurSong(nullptr);
        PumpFor(0.05);
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_dbP->i_singerMap)) delete singer;
        for (auto it = i_lists.rbegin(); it != i_lists.rend(); ++it) delete_CPlayLstP(*it);
        SongPlay::TearDown();
    }
    CSinger* AddSinger(const char* name, CSong* song) {
        CSinger* singer = i_dbP->NewSinger(SuperString(name), true);
        if (!singer) return nullptr;
        AddSongItem(singer->GetPlayList(kSingerPL_Tonight), song->GetSongID());
        i_kj->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, static_cast<unsigned long>(-1),
                       long(SDB_Index_NONE), false);
        return singer;
    }
    CPlayListItem* KJItemOf(CSinger* singer) { return i_kj->GetPLItem(i_kj->GetPLI_ID(singer->GetSingerID())); }

    std::vector<CPlayList*> i_lists;
    CPlayList* i_kj = nullptr;
    QTimer i_idle;
};

// Seconds of the output, in tenths, that sound above the frequency.
double SecondsOfTone(const std::vector<CAS_StereoRecF>& frames, double aboveHz) {
    const size_t block = kFramesPerSecond / 10;
    int tenths = 0;
    for (size_t at = 0; at + block <= frames.size(); at += block) {
        float peak = 0;
        int rising = 0;
        for (size_t n = at + 1; n < at + block; ++n) {
            peak = std::max(peak, std::abs(frames[n].left));
            if (frames[n - 1].left < 0 && frames[n].left >= 0) ++rising;
        }
        if (peak > 0.05f && rising * 10 > aboveHz) ++tenths;
    }
    return tenths / 10.0;
}

TEST_F(KJNight, ASingersSongPlaysAtHisKeyAndTempoThenTheNextSingersSongStarts) {
    // Six seconds: long enough to tell 1.1 times the tempo from the song's
    // own, short since it plays at the real clock's pace.
    CSong* songA = NewSong(ToneWav("A.wav", 6), WriteCdg("A.cdg", TiledSongPackets(6 * 300)));
    CSong* songB = NewSong(ToneWav("B.wav", 6), WriteCdg("B.cdg", TiledSongPackets(6 * 300)));
    CSinger* a = AddSinger("A", songA);
    CSinger* b = AddSinger("B", songB);
    ASSERT_TRUE(a && b);
    a->SetPitch(songA->GetSongID(), 2);
    a->SetTempo(songA->GetSongID(), 1.1f);
    i_dbP->Rebuild_Rotation_KJ(true);
    CPlayList* aTonight = a->GetPlayList(kSingerPL_Tonight);
    ASSERT_NE(KJItemOf(a), nullptr);
    ASSERT_NE(KJItemOf(b), nullptr);

    i_dbP->DoubleClickedItem(KJItemOf(a), true);
    ASSERT_TRUE(PumpUntil([&] { return songA->IsPlaying(); }, 60.0));
    EXPECT_EQ(i_dbP->i_curPlayListP, i_kj);
    // A's output records into its own file; B's output gets another. An
    // output takes its file when it starts, which may come after the song
    // counts as playing: B's is named only once A's is there.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(i_capture); }, 60.0));
    Put("SONVI_AUDIO_CAPTURE", i_root + "/capture-b.raw");
    // Its end is seen by the graphics timer and B's song follows.
    ASSERT_TRUE(PumpUntil([&] { return songB->IsPlaying(); }, 60.0)) << "A's song never ended";
    EXPECT_EQ(i_dbP->GetCurSong(), songB);

    // What the output played of A: two semitones above 440 Hz, six seconds
    // at 1.1 times their speed, 5.45 s (at the song's own tempo, 6). Counted
    // in the output's own frames, so a busy machine's gaps do not stretch it;
    // B's 440 Hz is not counted.
    const std::vector<CAS_StereoRecF> heard = ReadCapture(i_capture);
    ASSERT_GT(heard.size(), size_t(4 * kFramesPerSecond));
    const double hz = ToneFrequency(heard, kFramesPerSecond, 3 * kFramesPerSecond);
    EXPECT_NEAR(hz, 493.9, 3.0);
    const double seconds = SecondsOfTone(heard, 467.0);
    EXPECT_NEAR(seconds, 5.45, 0.25);

    // A's Tonight head is sung: in his history, the song's count 1.
    EXPECT_EQ(aTonight->size(), 0u);
    EXPECT_NE(a->GetSongFromHistory(songA->GetSongID()), nullptr);
    EXPECT_EQ(songA->GetMeta()->GetAsInteger(FourCC("tsng")), 1);
    EXPECT_EQ(songB->GetMeta()->GetAsInteger(FourCC("tsng")), 0);
    std::printf("[ measured ] %.2f Hz, %.3f s\n", hz, seconds);
}

TEST(SongWorkObjects, TheSilenceEndAndTheClockPeriod) {
    // The last sound at 180 s less the crossfade, in 1/300 s; nothing when
    // the crossfade is longer than the sound.
    EXPECT_EQ(CSkipSilenceEnd::EndPosition(180 * 44100, 2.0f), 53400);
    EXPECT_LE(CSkipSilenceEnd::EndPosition(44100, 2.0f), 0);
    struct Case {
        float tempo;
        long period;
    } const cases[] = {{1.0f, 13333}, {0.5f, 26666}, {1.5f, 8888}, {0.0f, 13333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        EXPECT_EQ(CSongGraphicsClock::PeriodMicroseconds(c.tempo), c.period);
    }
}

} // namespace
