// The run-loop threads: every request on a thread of its own, the main
// thread's events going on meanwhile, and nothing left over once a request
// is done or destroyed.

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "NetTestEnv.h"
#include "audio/AudioTestEnv.h"
#include "net/CNetHTTPClient.h"
#include "support/FileEnvironment.h"
#include "threads/ThreadTimers.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Conn = LoopbackHTTPServer::Connection;
using Req = LoopbackHTTPServer::Request;
using ClientTest = NetTest;

TEST_F(ClientTest, ARequestFromTheMainThreadKeepsItsEventsComing) {
    LoopbackHTTPServer server;
    std::atomic<int> ticks{0};
    // The answer comes only once the main thread's timer has ticked, so the
    // request succeeds only if the main thread's events went on.
    server.On("/wait", [&](const Req&, Conn& c) {
        for (int i = 0; i < 1000 && ticks.load() < 3; ++i) c.Sleep(0.01);
        c.Reply(200, ticks.load() >= 3 ? "ticked" : "frozen");
    });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    const Result r = Get(server.URL("/wait"));
    timer.stop();
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.body, "ticked");
}

TEST_F(ClientTest, TwoWorkersRequestsRunTogetherOnTwoRunLoopThreads) {
    LoopbackHTTPServer server;
    std::atomic<int> arrived{0};
    // Each answer waits for both requests: one that waited for the other
    // would never see its partner arrive.
    server.On("/slow", [&](const Req&, Conn& c) {
        ++arrived;
        for (int i = 0; i < 1000 && arrived.load() < 2; ++i) c.Sleep(0.01);
        c.Sleep(1.0);
        c.Reply(200, arrived.load() >= 2 ? "together" : "alone");
    });
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    CNetHTTPClient::SetSendHook([&] {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        names.insert(ToUTF8(CurThreadName()));
        EXPECT_TRUE(CNetHTTPClient::IsMyThread());
    });
    Result results[2];
    std::atomic<bool> done[2] = {false, false};
    for (int i = 0; i < 2; ++i)
        StartOnWorker(
            [&, i] {
                EXPECT_FALSE(CNetHTTPClient::IsMyThread());
                results[i] = Get(server.URL("/slow"));
            },
            &done[i]);
    EXPECT_TRUE(PumpUntil([&] { return done[0].load() && done[1].load(); }, 30.0));
    CNetHTTPClient::SetSendHook(nullptr);
    for (const Result& r : results) {
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.body, "together");
    }
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(names, std::set<std::string>{"CNetHTTPClient_RunLoop"});
    EXPECT_FALSE(CNetHTTPClient::IsMyThread());
    EXPECT_TRUE(RequestsGone());
}

TEST_F(ClientTest, NoThreadOrTimerOutlivesARequest) {
    LoopbackHTTPServer server;
    server.On("/ok", [](const Req&, Conn& c) { c.Reply(200, "ok"); });
    server.On("/stall", [](const Req&, Conn& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
        c.Sleep(10);
    });
    EXPECT_EQ(Get(server.URL("/ok")).body, "ok");
    EXPECT_TRUE(RequestsGone());

    // Destroyed while its stream runs: on the main thread, then on a worker.
    for (int onWorker = 0; onWorker < 2; ++onWorker) {
        auto* http = new CNetHTTP(CFSTR("GET"));
        ASSERT_EQ(http->SendMessage(server.URL("/stall").c_str(), 80, nullptr, nullptr, true), 0);
        ASSERT_TRUE(PumpUntil([&] { return http->GetDownloadSize() == 10; }));
        if (onWorker) {
            std::atomic<bool> done{false};
            StartOnWorker([http] { delete http; }, &done);
            ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
        } else {
            delete http;
        }
        EXPECT_TRUE(RequestsGone()) << onWorker;
    }
}

TEST_F(ClientTest, ThereIsNoSharedClient) {
    EXPECT_FALSE(CNetHTTPClient::IsMyThread());
    EXPECT_TRUE(CNetHTTPClient::OnePerThread());
    EXPECT_EQ(CNetHTTPClient::Get(false), nullptr);
    const std::vector<std::string> shown = i_alerts.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("s_serverP.Get()"), std::string::npos) << shown[0];
}

} // namespace
