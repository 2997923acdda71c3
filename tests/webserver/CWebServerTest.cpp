// The server's life: starting on a port, a busy port given up after about
// 5 s with the alert that names it, stopping within
// 2 s while a client idles, restarting with the preference forced on, and
// its DNS-SD advertisement under the venue's name.

#include <gtest/gtest.h>

#include <chrono>

#include "WebServerTestEnv.h"
#include "support/FileEnvironment.h"

namespace {

// The same worker environment gives these tests the application object, its thread system and
// main-thread delivery.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Lifecycle = WebServerTest;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A socket that holds a loopback port.
struct PortHolder {
    // The socket is made in the member initializer, before the constructor body binds it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    PortHolder() {
        // The zeroed address has port 0, so bind lets the kernel pick a free loopback port, which
        // getsockname then reads back.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd, 4);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~PortHolder() { Release(); }
    // Setting fd to -1 keeps a later Release or the destructor from closing the descriptor a
    // second time.
    void Release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// After Stop, Get is null and the old port refuses connections, yet a new StartServer still gets a
// working port.
TEST_F(Lifecycle, StartListensStopEndsAndTheNextStartWorks) {
    EXPECT_FALSE(CWebServer::IsRunning());
    const uint16_t port = StartServer();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(CWebServer::IsRunning());
    EXPECT_EQ(StatusLine(Exchange(port, "GET /nothing HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 OK");
    CWebServer::Stop();
    EXPECT_FALSE(CWebServer::IsRunning());
    EXPECT_EQ(CWebServer::Get(), nullptr);
    RawClient refused(port);
    EXPECT_FALSE(refused.Connected());
    const uint16_t again = StartServer();
    EXPECT_NE(again, 0);
    EXPECT_TRUE(CWebServer::IsRunning());
}

// Start blocks while it retries the held port: the test expects between 4.9 and 8 s before it
// returns false.
TEST_F(Lifecycle, ABusyPortFailsAfterAboutFiveSecondsWithItsAlert) {
    PortHolder holder;
    ASSERT_NE(holder.port, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CWebServer::Start(holder.port));
    const double waited = Since(start);
    EXPECT_GE(waited, 4.9);
    EXPECT_LE(waited, 8.0);
    EXPECT_FALSE(CWebServer::IsRunning());
    // The alert is shown on the main thread, so it needs pumping before it is recorded.
    ASSERT_TRUE(PumpUntil([&] { return i_alerts.Count() == 1; }, 5.0));
    EXPECT_EQ(i_alerts.Shown()[0],
              "Web Server Not Started|Problem starting the Sonvi web server. Make sure the specified port (" +
                  std::to_string(holder.port) + ") isn't in use. Only port 80 or ports >= 1024 are valid.");
    // With the port free again, Start on that same port succeeds.
    holder.Release();
    EXPECT_TRUE(CWebServer::Start(holder.port));
    EXPECT_EQ(CWebServer::Get()->GetPort(), holder.port);
}

TEST_F(Lifecycle, StopReturnsWithinTwoSecondsWhileAClientIdles) {
    const uint16_t port = StartServer();
    RawClient idle(port);
    RawClient halfway(port);
    // Only 3 of the 10 announced body bytes are sent, so this connection's thread is left waiting
    // for the rest.
    halfway.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    ASSERT_TRUE(PumpUntil([&] { return CWebServer::Get()->CountClients() == 2; }, 5.0));
    const auto start = std::chrono::steady_clock::now();
    // Stop has to end both waiting connections within 2 s and close their sockets.
    CWebServer::Stop();
    EXPECT_LT(Since(start), 2.0);
    EXPECT_FALSE(CWebServer::IsRunning());
    EXPECT_EQ(idle.ReadAll(2.0), "");
    EXPECT_TRUE(idle.i_closedB);
    EXPECT_EQ(halfway.ReadAll(2.0), "");
    EXPECT_TRUE(halfway.i_closedB);
}

// Restart starts the server despite the preference being off, yet the stored value stays false and
// the preferences stay clean, so the override lasts only for that call.
TEST_F(Lifecycle, StartNeedsThePreferenceAndRestartForcesItOnForItsCall) {
    i_prefs->SetValue("Enable web server", false);
    i_prefs->ClearDirty();
    EXPECT_FALSE(CWebServer::Start(0));
    EXPECT_FALSE(CWebServer::IsRunning());
    EXPECT_TRUE(CWebServer::Restart(0));
    EXPECT_TRUE(CWebServer::IsRunning());
    EXPECT_FALSE(i_prefs->GetAs_Bool("Enable web server", true));
    EXPECT_FALSE(i_prefs->IsDirty());
    // A restart of a running server gives a new one.
    EXPECT_TRUE(CWebServer::Restart(0));
    EXPECT_TRUE(CWebServer::IsRunning());
    EXPECT_EQ(StatusLine(Exchange(CWebServer::Get()->GetPort(), "GET /nothing HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 OK");
}

TEST_F(Lifecycle, TheServerAdvertisesItselfUnderTheVenueName) {
    const uint16_t port = StartServer();
    const std::string venue = SuperString(i_db->GetVenueName(false)).utf8_cstr();
    // The fake service records each registration as type, name and port joined by "|".
    ASSERT_EQ(i_dnssd.Registered(), std::vector<std::string>{"_http._tcp|Sonvi: " + venue + "|" + std::to_string(port)});
    EXPECT_TRUE(CWebServer::Get()->BonjourRegistered());
    CWebServer::Stop();
    // The registration went with the server.
    EXPECT_EQ(CFBonjour::Get()->i_serverTaskP, nullptr);
    EXPECT_EQ(CFBonjour::Get()->CountTasks(), 0u);
}

// clientErr and startErr make the fake DNS-SD service fail at two different points; only the start
// failure gives an alert, and in both cases the server still serves.
TEST_F(Lifecycle, AdvertisingFailuresLeaveTheServerRunning) {
    struct Case {
        const char* what;
        int clientErr;
        int startErr;
        size_t alerts;
    } cases[] = {
        {"no DNS-SD service: a log line, no alert", dnssd::kErr_NotRunning, 0, 0},
        {"another failure: the alert", 0, dnssd::kErr_Unknown, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A presenter made here replaces the fixture's presenter for this case and restores it
        // when the case ends.
        RecordingPresenter alerts;
        i_dnssd.clientErr = c.clientErr;
        i_dnssd.startErr = c.startErr;
        const uint16_t port = StartServer();
        EXPECT_TRUE(CWebServer::IsRunning());
        EXPECT_FALSE(CWebServer::Get()->BonjourRegistered());
        EXPECT_EQ(StatusLine(Exchange(port, "GET /nothing HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 OK");
        PumpFor(0.1);
        ASSERT_EQ(alerts.Count(), c.alerts);
        if (c.alerts) EXPECT_EQ(alerts.Shown()[0], "There was an error enabling Bonjour");
        CWebServer::Stop();
    }
}

} // namespace
