// A song's remote stream downloaded into memory, and stopped or disposed of
// while it downloads.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "audio/AudioTestEnv.h"
#include "songs/CSong.h"
#include "songs/RemoteURL_GetEssence.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "support/LoopbackHTTPServer.h"
#include "threads/WorkerTestEnv.h"

namespace {

// The pointer is never read; the variable exists for what the macro does with the WorkerTestEnv at
// program start.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Conn = LoopbackHTTPServer::Connection;
using Req = LoopbackHTTPServer::Request;

// -1 converted to unsigned long, the largest value of the type, passed as the new song's ID.
const unsigned long kNewID = static_cast<unsigned long>(-1);

class RemoteStream : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_server.On("/song.mp3", [](const Req&, Conn& c) { c.Reply(200, "ID3 bytes"); });
        // The headers promise 100 bytes, but only 3 are sent. The counter tells the test the
        // handler has run, and the sleep keeps the connection open so the download is still under
        // way.
        i_server.On("/slow.mp3", [this](const Req&, Conn& c) {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nID3");
            ++i_started;
            c.Sleep(10);
        });
        // Made fresh for each test and disposed of in TearDown unless a test has already disposed
        // of it and set the member to null.
        i_song = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    }
    void TearDown() override {
        if (i_song) i_song->Dispose();
        SongTestHome::TearDown();
    }

    // Runs the download on a worker; *err gets what it threw (0 for none).
    void Start(const std::string& url, std::atomic<bool>* done, int* err, std::vector<unsigned char>* bytes) {
        // The worker gets its own copy of the pointer, so a test that sets i_song to null does not
        // change what the running download uses.
        CSong* song = i_song;
        StartOnWorker(
            [=] {
                try {
                    // Failures are thrown as int. The catch turns them into *err, so the test
                    // reads a status instead of losing the exception on the worker thread.
                    RemoteURL_GetEssence(FromUTF8(url), true, song, bytes);
                    *err = 0;
                } catch (int thrown) {
                    *err = thrown;
                }
            },
            done);
    }

    LoopbackHTTPServer i_server;
    std::atomic<int> i_started{0};
    CSong* i_song = nullptr;
};

TEST_F(RemoteStream, TheBytesArriveAndTheSlotIsLetGo) {
    std::atomic<bool> done{false};
    int err = -1;
    std::vector<unsigned char> bytes;
    Start(i_server.URL("/song.mp3"), &done, &err, &bytes);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ID3 bytes");
    // After a finished download the song no longer holds its download handle.
    EXPECT_EQ(i_song->i_download.Get(), nullptr);
}

TEST_F(RemoteStream, StoppingTheSongAbortsItsDownload) {
    std::atomic<bool> done{false};
    int err = 0;
    std::vector<unsigned char> bytes;
    Start(i_server.URL("/slow.mp3"), &done, &err, &bytes);
    // Waiting for both the handler's count and the song's handle makes StopAudio hit a download
    // that is really running.
    ASSERT_TRUE(PumpUntil([&] { return i_started.load() == 1 && i_song->i_download.Get() != nullptr; }));
    i_song->StopAudio();
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    // The abort shows up as -128 thrown from the download, and none of the three bytes sent reach
    // the vector.
    EXPECT_EQ(err, -128);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(RemoteStream, ASongBeingStoppedDownloadsNothing) {
    // With a spool status already set, the download throws that status (-27) before any request
    // reaches the server.
    i_song->i_spoolStatus.Set(-27);
    std::atomic<bool> done{false};
    int err = 0;
    std::vector<unsigned char> bytes;
    Start(i_server.URL("/song.mp3"), &done, &err, &bytes);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(err, -27);
    EXPECT_EQ(i_server.RequestCount(), 0u);
}

TEST_F(RemoteStream, ASongDisposedOfMidDownloadIsLetGoFirst) {
    std::atomic<bool> done{false};
    int err = 0;
    std::vector<unsigned char> bytes;
    Start(i_server.URL("/slow.mp3"), &done, &err, &bytes);
    ASSERT_TRUE(PumpUntil([&] { return i_started.load() == 1 && i_song->i_download.Get() != nullptr; }));
    // The worker still holds the song: disposing of it waits for the worker
    // to let go, which the address sanitizer would catch otherwise.
    i_song->Dispose();
    // Set to null so TearDown does not dispose of the song a second time.
    i_song = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(err, -128);
}

} // namespace
