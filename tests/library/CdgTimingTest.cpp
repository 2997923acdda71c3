// A playing song's CD+G picture on its packet clock: the packets due each
// tick, seeks, the drift check against the audio, the store's notice and
// the end of the song. The test is the clock: it adds pending packets
// itself; the graphics stream is a .cdg file it writes.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>
#include <utility>

#include "audio/CAS_File.h"
#include "files/CFileRef.h"
#include "display/CdgTestSupport.h"
#include "library/LibraryDisplayHooks.h"
#include "library/LibraryTestSupport.h"
#include "stores/CMusicStore.h"
#include "support/FileEnvironment.h"

using namespace cdgtest;

namespace {

class TimingApp : public CAppState {
public:
    bool IsScrubbing(bool* wasPlaying) const override {
        if (wasPlaying) *wasPlaying = false;
        return i_scrubbingB;
    }
    bool IsSwitchingVenues() const override { return i_switchingB; }
    bool i_scrubbingB = false;
    bool i_switchingB = false;
};

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new AppTestEnv<TimingApp>);

TimingApp& App() {
    return *AppTestEnv<TimingApp>::Get();
}

class StoreDouble : public CMusicStore {
public:
    void NotifyPlayed(CSong* song) override { i_told.push_back(song); }
    std::vector<CSong*> i_told;
};

class StoreSong : public CSong {
public:
    CMusicStore* GetMusicStore(bool) override { return i_storeP; }
    CMusicStore* i_storeP = nullptr;
};

// A colour table, then a tile every 20 packets, each at its own place: any
// two counts of packets executed give different pictures.
Packets SongPackets(size_t count) {
    Packets p = LoadBothHalves();
    for (size_t at = p.size(); at < count; ++at)
        p.push_back(at % 20 ? CDG_SubCode()
                            : Tile(int(at / 20 % 18), int(at / 20 / 18 % 50), 0, uint8_t(1 + at % 15),
                                   Pattern(int(at))));
    return p;
}

FSRef Ref(const std::string& path) {
    return *CFileRef(FromUTF8(path)).refP();
}

RGB PictureAfter(const Packets& packets, size_t count) {
    CGraphics player(nullptr);
    Packets due(packets.begin(), packets.begin() + long(std::min(count, packets.size())));
    player.DrawRecords(due, false);
    return Shown(player);
}

// What the hooks the test replaces answer.
SInt64 s_audioRecords = 0;
bool s_audioPlayer = true;
bool s_audioFinished = false;
bool s_fading = false;
bool s_video = false;
int s_posts = 0;

class CdgTiming : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLibraryDisplayHooks();
        CDisplayHooks& hooks = DisplayHooks();
        hooks.audioRecordsPlayed = [](CSong*, SInt64* records) {
            *records = s_audioRecords;
            return s_audioPlayer;
        };
        hooks.songAudioFinished = [](CSong*) { return s_audioFinished; };
        hooks.songIsFading = [](CSong*) { return s_fading; };
        hooks.songIsVideo = [](CSong*) { return s_video; };
        hooks.postPlayNext = [] { ++s_posts; };
        s_audioRecords = 0;
        s_audioPlayer = true;
        s_audioFinished = s_fading = s_video = false;
        s_posts = 0;
        App().i_scrubbingB = App().i_switchingB = false;
        i_db.i_playNextPendingB = false;

        i_song = new StoreSong;
        i_db.AddSong(i_song, static_cast<unsigned long>(-1));
        i_song->i_storeP = &i_store;
        i_player = new CGraphics(i_song);
        i_song->i_graphicsFile.i_graphicsP = i_player;
        Load(SongPackets(3000));
        // A playing song is loaded: seeks move it.
        i_song->SetLoadState(3);
        i_song->SetPaused(false);
    }
    void TearDown() override {
        // The song owns its CD+G player and its graphics stream; a song
        // stopped meanwhile has let them go.
        CSongGraphicsFile& graphics = i_song->i_graphicsFile;
        delete std::exchange(graphics.i_graphicsP, nullptr);
        DropSongStream();
        i_player = nullptr;
        CloseStream();
        DisposeSongs(i_db);
        DisplayHooks() = CDisplayHooks();
    }

    // The song's graphics stream reads these packets.
    void Load(const Packets& packets) {
        CloseStream();
        i_packets = packets;
        const std::string path = i_dir.filePath("Song.cdg").toStdString();
        WriteFile(path, packets);
        i_streamP = new CAS_File(CAS_Spooler_FILE_VIDEO);
        i_streamP->SetParams(Ref(path));
        i_streamP->SetCanSeek(true);
        int size = 0;
        ASSERT_EQ(i_streamP->open(false, &size), 0);
        CSongGraphicsFile& graphics = i_song->i_graphicsFile;
        DropSongStream();
        // One reference for the song, one for the test; the song closes the
        // read side opened here when it stops, as it closes one it opened.
        i_streamP->Retain();
        graphics.i_videoP = i_streamP;
        graphics.i_openB = true;
        graphics.i_totalPackets = SInt64(packets.size());
        graphics.i_drawnPackets = 0;
        graphics.i_pendingPackets = 0;
        graphics.SetFinished(false);
    }
    // The song's stream, when the song has not let it go itself: closed as
    // the song's stop closes it (here on a worker, so that it is closed
    // before the test goes on) and released.
    void DropSongStream() {
        CSongGraphicsFile& graphics = i_song->i_graphicsFile;
        if (CSpooler* stream = std::exchange(graphics.i_videoP, nullptr)) {
            if (graphics.i_openB) OnWorker([stream] { stream->close(false); });
            stream->Release();
        }
        graphics.i_openB = false;
    }
    void CloseStream() {
        if (!i_streamP) return;
        i_streamP->Release();
        i_streamP = nullptr;
    }

    // The clock moves on by so many packets; the graphics timer ticks.
    void Tick(SInt32 packets = 0) {
        i_song->i_graphicsFile.i_pendingPackets += packets;
        i_player->Idle(false);
    }
    long PacketsRead() { return long(i_streamP->GetProgress() / 6); }
    RGB Picture() { return Shown(*i_player); }

    QTemporaryDir i_dir;
    TestLibrary i_db;
    StoreDouble i_store;
    StoreSong* i_song = nullptr;
    // The song's, while it is not stopped.
    CGraphics* i_player = nullptr;
    CAS_File* i_streamP = nullptr;
    Packets i_packets;
};

// What a tick reads, from where the song stands, as a table.
TEST_F(CdgTiming, ATickReadsThePacketsDueAndSeeksKeepThePictureExact) {
    struct Step {
        const char* what;
        char seek;    // ' ' none, 's' a seek to `to` before the tick
        SInt32 to;    // the seek's target, or the packets the clock moves on
        SInt32 slip;  // the song's slip
        long read;    // packets read from the stream after the tick
        SInt32 clock; // the song's packet clock after the tick
    };
    const Step steps[] = {
        {"slips 0: the graphics run 60 packets ahead", ' ', 0, 0, 60, 0},
        {"nothing due reads nothing", ' ', 0, 0, 60, 0},
        {"a negative song slip holds the graphics back", ' ', 0, -60, 60, 0},
        {"a tick of the clock", ' ', 4, 0, 64, 4},
        {"a forward seek of 600 runs all of them at the next tick", 's', 604, 0, 664, 604},
        {"a backward seek starts the stream again from its beginning", 's', 300, 0, 360, 300},
        {"a slip of 30 puts the graphics 30 further ahead", ' ', 0, 30, 390, 300},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        i_song->i_graphicsFile.i_slipPackets = step.slip;
        if (step.seek == 's') {
            EXPECT_EQ(i_song->SetProgress_SubCodes(step.to, false, true, true), 0);
            Tick();
        } else {
            Tick(step.to);
        }
        EXPECT_EQ(PacketsRead(), step.read);
        EXPECT_EQ(i_song->GetProgress_SubCodes(), step.clock);
        EXPECT_EQ(FirstDifference(Picture(), PictureAfter(i_packets, size_t(step.read)), CGraphics::i_cdgR),
                  "");
    }
    // Moving back clears the picture at once; without a draw it stays black.
    EXPECT_EQ(i_song->SetProgress_SubCodes(10, false, true, true), 0);
    EXPECT_EQ(PacketsRead(), 0);
    EXPECT_EQ(FirstDifference(Picture(), PictureAfter(i_packets, 0), CGraphics::i_cdgR), "");
    // With a draw it comes back up to where the song stands.
    EXPECT_EQ(i_song->SetProgress_SubCodes(100, false, true, false), 0);
    EXPECT_EQ(PacketsRead(), 160 + 30);
}

TEST_F(CdgTiming, ATickDrawsNothingWhilePausedScrubbedOrForAVideoSong) {
    struct Case {
        const char* what;
        bool playing, scrubbing, video;
    };
    for (const Case& c : {Case{"paused", false, false, false}, Case{"scrubbing", true, true, false},
                          Case{"a video song", true, false, true}}) {
        SCOPED_TRACE(c.what);
        i_song->SetPaused(!c.playing);
        App().i_scrubbingB = c.scrubbing;
        s_video = c.video;
        Tick(400);
        EXPECT_EQ(PacketsRead(), 0);
    }
}

TEST_F(CdgTiming, ReadingCountsAPartialPacketAndAnEmptyReadIsTheEnd) {
    // 17 records: two whole packets and five records of a third.
    Packets packets = {Tile(1, 1, 0, 5, Pattern(1)), Tile(2, 2, 0, 6, Pattern(2)),
                       Tile(3, 3, 0, 7, Pattern(3))};
    const std::string path = i_dir.filePath("Short.cdg").toStdString();
    WriteFile(path, packets);
    ASSERT_EQ(truncate(path.c_str(), 17 * 4), 0);
    CAS_File stream(CAS_Spooler_FILE_VIDEO);
    stream.SetParams(Ref(path));
    int size = 0;
    ASSERT_EQ(stream.open(false, &size), 0);

    CDG_SubCode got[4];
    std::memset(static_cast<void*>(got), 0x2A, sizeof got);
    long count = 3;
    EXPECT_EQ(i_player->ReadSubCodes(&stream, got, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(&got[0], &packets[0], sizeof(CDG_SubCode)), 0);
    EXPECT_EQ(std::memcmp(&got[1], &packets[1], sizeof(CDG_SubCode)), 0);
    // The third keeps its first 20 bytes and the rest is zero; the buffer
    // beyond the packets asked for is left alone.
    EXPECT_EQ(std::memcmp(&got[2], &packets[2], 20), 0);
    for (size_t i = 20; i < sizeof(CDG_SubCode); ++i) EXPECT_EQ(got[2].symbols()[i], 0) << i;
    EXPECT_EQ(got[3].command, 0x2A);

    count = 3;
    EXPECT_EQ(i_player->ReadSubCodes(&stream, got, &count), -39);
    EXPECT_EQ(count, 0);
    for (const CDG_SubCode& packet : {got[0], got[1], got[2]}) EXPECT_EQ(packet.command, 0);
}

TEST_F(CdgTiming, ReadPacketsAreCorrectedAndWhatIsNotCdgIsDropped) {
    Packets packets = LoadBothHalves();
    CDG_SubCode tile = Tile(4, 4, 0, 9, Pattern(7));
    CSubChannels encoder;
    encoder.SetParams(kCSC_NoCorrection);
    encoder.EncodeErrorCorrection(&tile);
    const CDG_SubCode clean = tile;
    tile.data[5] ^= 0x15; // one damaged symbol
    packets.push_back(tile);
    CDG_SubCode other = Tile(5, 5, 0, 9, Pattern(8));
    other.command = 8; // not CD+G
    packets.push_back(other);
    Load(packets);
    long count = long(packets.size());
    std::vector<CDG_SubCode> got(packets.size());
    EXPECT_EQ(i_player->ReadSubCodes(i_streamP, got.data(), &count), 0);
    CDG_SubCode expected = clean;
    std::memset(expected.parityQ, 0, sizeof expected.parityQ);
    std::memset(expected.parityP, 0, sizeof expected.parityP);
    EXPECT_EQ(std::memcmp(&got[2], &expected, sizeof expected), 0);
    const CDG_SubCode zero;
    EXPECT_EQ(std::memcmp(&got[3], &zero, sizeof zero), 0);
}

// The drift check: audio 1,000 packets in, the clock so far off.
TEST_F(CdgTiming, AudioAndGraphicsDriftingOver75PacketsApartMoveTheGraphics) {
    struct Case {
        SInt32 off;
        bool moves;
    };
    for (const Case& c :
         {Case{75, false}, Case{76, true}, Case{-75, false}, Case{-76, true}, Case{0, false}}) {
        SCOPED_TRACE(c.off);
        LogReader log;
        s_audioRecords = 294 * 1000 + 100;
        i_song->SetProgress_SubCodes(1000 + c.off, true, true, true);
        i_player->AVSync();
        EXPECT_EQ(i_song->GetProgress_SubCodes(), c.moves ? 1000 : 1000 + c.off);
        const std::string text = log.Text();
        EXPECT_EQ(text.find("AV Sync off by: " + std::to_string(c.off) + "\n") != std::string::npos, c.moves);
        EXPECT_EQ(text.find("AV Slip off by: 0\n") != std::string::npos, c.moves);
        // The move only sets the clock: the picture follows at the next tick.
        EXPECT_EQ(PacketsRead(), 0);
    }
    // Nothing is checked while scrubbing, paused or without audio player.
    s_audioRecords = 0;
    i_song->SetProgress_SubCodes(500, true, true, true);
    struct Skip {
        const char* what;
        bool scrubbing, playing, player;
    };
    for (const Skip& s : {Skip{"scrubbing", true, true, true}, Skip{"paused", false, false, true},
                          Skip{"no audio player", false, true, false}}) {
        SCOPED_TRACE(s.what);
        App().i_scrubbingB = s.scrubbing;
        i_song->SetPaused(!s.playing);
        s_audioPlayer = s.player;
        i_player->AVSync();
        EXPECT_EQ(i_song->GetProgress_SubCodes(), 500);
    }
}

TEST_F(CdgTiming, TheStoreHearsOnceAfter25SecondsOfTheSong) {
    Load(SongPackets(8000));
    struct Step {
        const char* what;
        SInt32 clock;
        bool playing, scrubbing;
        size_t told;
    };
    const Step steps[] = {
        {"25.0 s is not yet after 25 s", 7500, true, false, 0},
        {"paused", 7504, false, false, 0},
        {"scrubbing", 7504, true, true, 0},
        {"after 25 s", 7504, true, false, 1},
        {"later", 7600, true, false, 1},
        {"moved back and played past 25 s again", 0, true, false, 1},
        {"... and past it", 7800, true, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        i_song->SetPaused(!step.playing);
        App().i_scrubbingB = step.scrubbing;
        i_song->SetProgress_SubCodes(step.clock, false, true, true);
        Tick();
        EXPECT_EQ(i_store.i_told.size(), step.told);
    }
    EXPECT_EQ(i_store.i_told.front(), i_song);
}

TEST_F(CdgTiming, TheEndPostsOnePlayNextUntilPacketsFallDueAgain) {
    Load(SongPackets(200));
    struct Step {
        const char* what;
        SInt32 clock; // the clock moves on by
        bool audioFinished;
        int posts; // PlayNext posted so far
    };
    const Step steps[] = {
        {"the graphics are read to their last packet", 150, false, 0},
        {"the graphics run out", 0, false, 0},
        {"that alone is no end", 0, false, 0},
        // The audio player pauses the song as its sound ends.
        {"the audio ends", 0, true, 1},
        {"later ticks post nothing", 0, true, 1},
        {"... nor do ticks with the clock moving", 40, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s_audioFinished = step.audioFinished;
        i_song->SetPaused(step.audioFinished);
        Tick(step.clock);
        EXPECT_EQ(s_posts, step.posts);
    }
    EXPECT_FALSE(i_db.i_playNextPendingB);
    EXPECT_TRUE(i_song->i_graphicsFile.IsFinished());
    EXPECT_TRUE(i_player->IsEndHandled());

    // Moved back: packets fall due again, and the next end posts again.
    struct Again {
        const char* what;
        bool fading, switching;
        int posts;
        bool flagged;
    };
    for (const Again& again :
         {Again{"an end", false, false, 2, false}, Again{"a fade-out runs", true, false, 2, false},
          Again{"during a venue switch", false, true, 2, true}}) {
        SCOPED_TRACE(again.what);
        i_song->SetPaused(false);
        s_audioFinished = false;
        i_song->SetProgress_SubCodes(0, false, true, true);
        Tick();
        EXPECT_FALSE(i_player->IsEndHandled());
        s_fading = again.fading;
        App().i_switchingB = again.switching;
        s_audioFinished = true;
        Tick(400);
        Tick();
        EXPECT_EQ(s_posts, again.posts);
        EXPECT_EQ(i_db.i_playNextPendingB, again.flagged);
        EXPECT_TRUE(i_player->IsEndHandled());
        s_fading = false;
        App().i_switchingB = false;
    }
}

// The output takes its sound ahead of the clock: the sound may end, and the
// player pause the song, while packets are still left to read.
TEST_F(CdgTiming, TheAudioEndingBeforeTheGraphicsAreReadOutEndsTheSong) {
    Load(SongPackets(200));
    Tick(100);
    ASSERT_EQ(PacketsRead(), 160);
    const RGB before = Picture();
    s_audioFinished = true;
    i_song->SetPaused(true);
    Tick();
    EXPECT_EQ(s_posts, 1);
    Tick(4);
    EXPECT_EQ(s_posts, 1) << "one end";
    EXPECT_EQ(PacketsRead(), 160) << "a paused song draws nothing more";
    EXPECT_EQ(Picture(), before);
    EXPECT_FALSE(i_song->i_graphicsFile.IsFinished());
}

TEST_F(CdgTiming, TheSongAtItsEndEndsItWithoutTheAudio) {
    Load(SongPackets(200));
    // The clock reaches the song's length: the trimmed position is 100 %.
    Tick(199);
    EXPECT_EQ(s_posts, 0);
    Tick(1);
    EXPECT_TRUE(i_song->IsAtEnd());
    Tick();
    EXPECT_EQ(s_posts, 1);
}

TEST_F(CdgTiming, AStreamErrorStopsTheSong) {
    LogReader log;
    i_streamP->SetErr(false, -36);
    Tick(100);
    EXPECT_FALSE(i_song->IsPlaying());
    EXPECT_NE(log.Text().find("CDG Draw Result"), std::string::npos);
    EXPECT_TRUE(i_song->i_graphicsFile.IsFinished());
    EXPECT_EQ(s_posts, 0);
}

} // namespace
