// How a request ends: by its body, an HTTP error, a missing size, a stream
// error, a time-out or an abort; what the caller gets back and which alerts
// the user sees.

#include <gtest/gtest.h>

#include <QTimer>

#include "NetTestEnv.h"
#include "net/CCFHeaderDict.h"
#include "net/CMutex_UCharQue.h"
#include "net/CNetHTTPClient.h"
#include "platform/http/HTTPReadStream.h"
#include "support/FileEnvironment.h"

namespace {

// The same worker environment registration; the pointer is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Conn = LoopbackHTTPServer::Connection;
using Req = LoopbackHTTPServer::Request;

// A one-unit time-out here, so /stall, which holds its connection for 10 after half its body, ends
// by time-out.
class ResponseTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        SetTimeout(1);
        i_server.On("/x", [](const Req&, Conn& c) { c.Reply(404, "<html>gone</html>"); });
        i_server.On("/dropbox", [](const Req&, Conn& c) {
            // No Content-Length, but this other length field is enough for the request to succeed.
            c.Reply(200, "hello", "X-Dropbox-Content-Length: 5\r\n", false);
        });
        i_server.On("/nosize", [](const Req&, Conn& c) { c.Reply(200, "no size", "", false); });
        i_server.On("/stall", [](const Req&, Conn& c) {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
            c.Sleep(10);
        });
        // A 200 with an empty body still ends in an error, and the table expects no alert for it.
        i_server.On("/empty", [](const Req&, Conn& c) { c.Reply(200, ""); });
        i_server.On("/nul", [](const Req&, Conn& c) { c.Reply(200, std::string("ab\0cd", 5)); });
        i_server.On("/ten", [](const Req&, Conn& c) { c.Reply(200, "0123456789"); });
        // The header promises 10 bytes; 5 come, then the connection ends.
        i_server.On("/cut", [](const Req&, Conn& c) {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
        });
        // A size past 32 bits: read as 32 bits it would be 5, the count
        // that came.
        i_server.On("/huge", [](const Req&, Conn& c) {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\nhello");
        });
        // The same, ended by a reset.
        i_server.On("/reset", [](const Req&, Conn& c) {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
            c.Sleep(0.2);
            c.Reset();
        });
        // No size: only the stream's error tells that the body was cut.
        i_server.On("/resetnosize", [](const Req&, Conn& c) {
            c.Send("HTTP/1.1 200 OK\r\n\r\n12345");
            c.Sleep(0.2);
            c.Reset();
        });
        // Other methods get no answer at all; only GetSize's HEAD is served.
        i_server.On("/big", [](const Req& r, Conn& c) {
            // A HEAD is answered with the header alone.
            if (r.method == "HEAD") c.Send("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n");
        });
        // /r1 redirects by absolute URL and /r2 by a relative one, so both kinds are followed
        // before /r3 answers.
        i_server.On("/r1", [&](const Req&, Conn& c) { c.Reply(302, "", "Location: " + i_server.URL("/r2") + "\r\n"); });
        i_server.On("/r2", [](const Req&, Conn& c) { c.Reply(302, "", "Location: /r3\r\n"); });
        i_server.On("/r3", [](const Req&, Conn& c) { c.Reply(200, "arrived"); });
    }

    // The alerts shown, once at least `expected` have come: the alert queue
    // shows them on a worker of its own, later on a loaded machine.
    std::vector<std::string> Alerts(size_t expected = 0) {
        // The result of PumpUntil is not checked: callers compare the returned list itself. The
        // extra pump gives an unexpected further alert time to appear.
        PumpUntil([&] { return i_alerts.Shown().size() >= expected; }, 20.0);
        PumpFor(0.05);
        return i_alerts.Shown();
    }

    LoopbackHTTPServer i_server;
};

TEST_F(ResponseTest, EndsAsATable) {
    struct Case {
        const char* path;
        bool ignoreSize;
        int err;
        std::string body;
        std::string alert; // "" none; "%s" stands for the URL
    };
    const Case cases[] = {
        {"/x", false, -30365, "x", "Error: Bad URL. (%s)"},
        {"/dropbox", false, 0, "hello", ""},
        {"/nosize", false, -1, "x", "Error: Sonvi was unable to get size of download.. (%s)"},
        {"/nosize", true, 0, "no size", ""},
        {"/stall", false, -30393, "x", ""},
        {"/empty", false, -3162, "x", ""},
        {"/cut", false, -2149, "x", "Error: When downloading, did not receive all data.. (%s)"},
        {"/huge", false, -2149, "x", "Error: When downloading, did not receive all data.. (%s)"},
        {"/resetnosize", true, -1005, "x", ""},
        {"/r1", false, 0, "arrived", ""},
    };
    for (const Case& c : cases) {
        // Alerts from earlier rows are counted and cut away, so each row is judged on its own
        // alerts.
        const size_t before = i_alerts.Count();
        const Result r = Get(i_server.URL(c.path), c.ignoreSize);
        EXPECT_EQ(r.err, c.err) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        std::vector<std::string> shown = Alerts(before + (c.alert.empty() ? 0 : 1));
        shown.erase(shown.begin(), shown.begin() + long(before));
        if (c.alert.empty()) {
            EXPECT_TRUE(shown.empty()) << c.path << ": " << (shown.empty() ? "" : shown[0]);
        } else {
            std::string expected = c.alert;
            // For /x the expected alert becomes "Error: Bad URL. (" followed by the server's full
            // URL for /x and ")".
            expected.replace(expected.find("%s"), 2, i_server.URL(c.path));
            EXPECT_EQ(shown, std::vector<std::string>{expected}) << c.path;
        }
    }
    EXPECT_TRUE(RequestsGone());
}

TEST_F(ResponseTest, AResetMidBodyIsNeverASuccess) {
    // The route sends 5 of 10 promised bytes, waits, then resets the connection.
    const Result r = Get(i_server.URL("/reset"));
    // -2149 once the header and the 5 bytes were read before the reset came,
    // the stream's own error when the reset took them away first.
    EXPECT_TRUE(r.err == -2149 || r.err == -1005) << r.err;
    EXPECT_EQ(r.body, "x");
}

TEST_F(ResponseTest, ATextEndsAtAZeroByte) {
    SuperString text;
    CNetHTTP http(CFSTR("GET"));
    // As text the body stops at its zero byte: "ab".
    ASSERT_EQ(http.Download_String(SuperString(i_server.URL("/nul").c_str()), &text, false), 0);
    EXPECT_EQ(text, SuperString("ab"));
    // The static form has no place for an error and throws the code as an int.
    EXPECT_THROW(CNetHTTP::Download_String(SuperString(i_server.URL("/x").c_str()), false), int);
    // As data the whole body comes; after a failure the block is empty.
    CCFData data(CFDataCreate(reinterpret_cast<const UInt8*>("old"), 3));
    // The old three bytes are replaced by all five, zero byte included.
    ASSERT_EQ(http.Download_CFData(SuperString(i_server.URL("/nul").c_str()), &data, false), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetBytePtr()), size_t(data.GetLength())),
              std::string("ab\0cd", 5));
    EXPECT_EQ(http.Download_CFData(SuperString(i_server.URL("/x").c_str()), &data, false), -30365);
    // A failure leaves the data empty rather than keeping the last body.
    EXPECT_EQ(data.GetLength(), 0);
}

TEST_F(ResponseTest, LeftoversPadTheLastRecord) {
    CNetHTTP http(CFSTR("GET"));
    CCFDictionary request;
    request.SetValue("url", i_server.URL("/ten").c_str());
    // With use_leftovers the ten bytes reach the queue followed by two zero bytes: i_leftoversS
    // holds the two, GetBytesRead still counts ten.
    request.SetValue("use_leftovers", true);
    ASSERT_EQ(http.SendMessage(request), 0);
    EXPECT_EQ(http.WaitForEnd(SuperString(), SuperString()), 0);
    EXPECT_EQ(http.i_leftoversS, 2);
    ASSERT_EQ(http.GetQue().size(), 12u);
    unsigned char bytes[12];
    http.GetQue().pull_front(bytes, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 12), std::string("0123456789\0\0", 12));
    EXPECT_EQ(http.GetBytesRead(), 10u);
}

TEST_F(ResponseTest, AbortWhileWaitingGivesCancelled) {
    CNetHTTP http(CFSTR("GET"));
    CCFDictionary request;
    request.SetValue("url", i_server.URL("/stall").c_str());
    // A long time-out so the abort, fired by a main-thread timer after 100 ms, ends the wait
    // first; that can happen only if the wait keeps main-thread events going.
    SetTimeout(30);
    QTimer::singleShot(100, [&] { http.abort(); });
    std::vector<unsigned char> bytes;
    EXPECT_EQ(http.Download_UCharVec(request, &bytes), -128);
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(ResponseTest, SizesOfTwoGigabytesAndMoreAreRead) {
    // 3000000000 does not fit in 31 bits, so the size must be read wider. An unknown route and a
    // file URL both give 0.
    EXPECT_EQ(CNetHTTP::GetSize(SuperString(i_server.URL("/big").c_str())), 3000000000ull);
    EXPECT_EQ(CNetHTTP::GetSize(SuperString(i_server.URL("/nothere").c_str())), 0u);
    EXPECT_EQ(CNetHTTP::GetSize(SuperString("file://localhost/etc/hostname")), 0u);
}

TEST_F(ResponseTest, AnUntrustedCertificateIsRefused) {
    LoopbackHTTPServer tls(true);
    tls.On("/s", [](const Req&, Conn& c) { c.Reply(200, "secret"); });
    // The server's certificate is not trusted, so the connection fails before any request is made,
    // as the zero count shows.
    const Result r = Get(tls.URL("/s"));
    EXPECT_EQ(r.err, -1200);
    EXPECT_EQ(Alerts(1), std::vector<std::string>{"Error: SSL Certificate Error. (" + tls.URL("/s") + ")"});
    EXPECT_EQ(tls.RequestCount(), 0u);
}

TEST_F(ResponseTest, ARedirectNeverLeavesHTTPS) {
    LoopbackHTTPServer tls(true);
    // Trusts this server's certificate until it is cleared below, so later tests refuse it again.
    HTTPReadStream::SetTrustedCertificateForTests(tls.CertificatePEM());
    tls.On("/s", [](const Req&, Conn& c) { c.Reply(200, "secret"); });
    tls.On("/down", [&](const Req&, Conn& c) { c.Reply(302, "", "Location: " + i_server.URL("/r3") + "\r\n"); });
    // Trusted, the server is reached; its redirect to plain http is not.
    const Result ok = Get(tls.URL("/s"));
    const Result down = Get(tls.URL("/down"));
    // Checked before /up, since that request does reach i_server: the redirect from https to plain
    // http was never followed.
    EXPECT_EQ(i_server.RequestCount(), 0u);
    // Nor when the chain began over http and went up to https first: the
    // plain answer that follows is not taken.
    i_server.On("/up", [&](const Req&, Conn& c) { c.Reply(302, "", "Location: " + tls.URL("/down") + "\r\n"); });
    // http, then up to https, then down to http: the chain is refused at the last step with the
    // same code.
    const Result upAndDown = Get(i_server.URL("/up"));
    HTTPReadStream::SetTrustedCertificateForTests("");
    EXPECT_EQ(ok.err, 0);
    EXPECT_EQ(ok.body, "secret");
    EXPECT_EQ(down.err, -1002);
    EXPECT_EQ(upAndDown.err, -1002);
    EXPECT_EQ(upAndDown.body, "x");
}

TEST_F(ResponseTest, FailedSendsEndAtOnceWithTheirCode) {
    // A first step that throws: its code, not a success.
    CNetHTTPClient::SetSendHook([] { throw std::runtime_error("first step"); });
    CNetHTTP thrown(CFSTR("GET"));
    EXPECT_EQ(thrown.SendMessage(i_server.URL("/ten").c_str(), 80, nullptr, nullptr, true), -5361);
    CNetHTTPClient::SetSendHook([] { throw 77; });
    CNetHTTP thrownInt(CFSTR("GET"));
    EXPECT_EQ(thrownInt.SendMessage(i_server.URL("/ten").c_str(), 80, nullptr, nullptr, true), 77);
    CNetHTTPClient::SetSendHook(nullptr);
    // The hook is cleared first, and both waits still return the code stored at send time without
    // waiting.
    EXPECT_EQ(thrown.WaitForEnd(SuperString(), SuperString()), -5361);
    EXPECT_EQ(thrownInt.WaitForStart(), 77);
    EXPECT_TRUE(thrown.IsDone());

    // No thread for the request.
    CThreads::SetLaunchHook([](int) { throw CThreadError("no threads"); });
    CNetHTTP noThread(CFSTR("GET"));
    const short err = noThread.SendMessage(i_server.URL("/ten").c_str(), 80, nullptr, nullptr, true);
    CThreads::SetLaunchHook(nullptr);
    EXPECT_EQ(err, -617);
    EXPECT_EQ(noThread.WaitForEnd(SuperString(), SuperString()), -617);
    PumpFor(0.05);
    i_alerts.Shown();

    // None of the three sends reached the server.
    EXPECT_EQ(i_server.RequestCount(), 0u);
    EXPECT_TRUE(RequestsGone());
}

TEST(ResponseParts, TheByteQueueKeepsOrderAcrossBlocks) {
    CMutex_UCharQue queue;
    std::string in;
    for (int i = 0; i < 10000; ++i) in.push_back(char('a' + i % 26));
    // 4095 and 5905 bytes make 10000. Pulling 1 and then 8191 leaves 1808, and "XY" pushed behind
    // them must come out only after those 1808.
    queue.push_back(reinterpret_cast<const unsigned char*>(in.data()), 4095);
    queue.push_back(reinterpret_cast<const unsigned char*>(in.data()) + 4095, 10000 - 4095);
    EXPECT_EQ(queue.size(), 10000u);
    std::string out(10000, '\0');
    queue.pull_front(reinterpret_cast<unsigned char*>(out.data()), 1);
    queue.pull_front(reinterpret_cast<unsigned char*>(out.data()) + 1, 8191);
    EXPECT_EQ(queue.size(), 1808u);
    queue.push_back(reinterpret_cast<const unsigned char*>("XY"), 2);
    queue.pull_front(reinterpret_cast<unsigned char*>(out.data()) + 8192, 1808);
    EXPECT_EQ(out, in);
    unsigned char tail[2];
    queue.pull_front(tail, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 2), "XY");
    EXPECT_EQ(queue.size(), 0u);
    queue.push_back(tail, 2);
    // clear empties the queue even after a push.
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
}

TEST(ResponseParts, HeaderFieldsAreFoundInAnyCase) {
    CCFHeaderDict header;
    // Field names are matched in any case; a repeated field is joined with ", ", so the two
    // cookies read "a=1, b=2".
    header.AddField("CONTENT-LENGTH", "12");
    header.AddField("Set-Cookie", "a=1");
    header.AddField("set-cookie", "b=2");
    EXPECT_EQ(header.GetAs_SString("Content-Length"), SuperString("12"));
    EXPECT_TRUE(header.ContainsKey("content-length"));
    EXPECT_EQ(header.GetAs_SString("Set-Cookie"), SuperString("a=1, b=2"));
    EXPECT_FALSE(header.ContainsKey("Date"));
}

} // namespace
