// The connections over real loopback sockets: requests cut into blocks and
// sent with pauses, cookies and form fields, the reply's status line and
// fields, and hostile clients (heads and bodies past their limits, silence,
// more connections than the server serves at once, no URL, secrets in the
// log, a handler that throws).

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <list>
#include <stdexcept>

#include "WebServerTestEnv.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"

namespace {

// The environment object goes to the file-environment macro; the variable only keeps that call at
// namespace scope and is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Answers with what the request brought.
void Echo(CWebClient& c) {
    // The reply body lists the method, four cookies in brackets so that an empty value shows as
    // [], the two form fields and the raw body's byte count; every expected body below is this
    // exact string, so a change of order or format here breaks every case.
    std::string text = "method=" + c.Request().Method();
    for (const char* cookie : {"sessionid", "a", "x", "y"})
        text += std::string(" ") + cookie + "=[" + c.GetCookie(cookie).utf8_cstr() + "]";
    for (const char* field : {"f", "g"}) text += std::string(" ") + field + ":" + c.GetPostData(field).utf8_cstr();
    text += " body=" + std::to_string(c.Request().Body().size());
    c.CreateAndSendHTTPResponse("text/plain", 200, text);
}

using Connections = WebServerTest;

// Each case sends its blocks 0.05 s apart, so the handler must run only once the head is complete
// and as many body bytes as Content-Length names have come. In the 30-byte case the surplus stays
// in the body (body=30), but the form still yields f:1 and g:2.
TEST_F(Connections, RequestsCutIntoBlocksAreServedOnceWhole) {
    CWebClient::SetRequestHandler(Echo);
    const uint16_t port = StartServer();
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::string body; // of the reply
    } cases[] = {
        {"a GET in three blocks",
         {"GET /x HTTP/1.1\r\nHo", "st: a\r\n\r", "\n"},
         "method=GET sessionid=[] a=[] x=[] y=[] f: g: body=0"},
        {"Content-Length 20 in two blocks of 10",
         {"POST /p HTTP/1.1\r\nContent-Length: 20\r\n\r\n", "f=12345678", "&g=abcdef\n"},
         "method=POST sessionid=[] a=[] x=[] y=[] f:12345678 g:abcdef\n body=20"},
        {"Content-Length 20 with 30 bytes",
         {"POST /p HTTP/1.1\r\nContent-Length: 20\r\n\r\nf=1&g=2&h=", "33333333333333333333"},
         "method=POST sessionid=[] a=[] x=[] y=[] f:1 g:2 body=30"},
        {"no Content-Length: the block's body",
         {"POST /p HTTP/1.1\r\n\r\nf=a+b%21"},
         "method=POST sessionid=[] a=[] x=[] y=[] f:a b! g: body=8"},
        {"the method post",
         {"post /p HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "g=9"},
         "method=post sessionid=[] a=[] x=[] y=[] f: g:9 body=3"},
        {"a GET's body is no form",
         {"GET /p HTTP/1.1\r\nContent-Length: 3\r\n\r\ng=9"},
         "method=GET sessionid=[] a=[] x=[] y=[] f: g: body=3"},
        {"cookies: the leftmost of a name wins",
         {"GET / HTTP/1.1\r\nCookie: a=1; sessionid=7; sessionid=9\r\n\r\n"},
         "method=GET sessionid=[7] a=[1] x=[] y=[] f: g: body=0"},
        {"cookies: only \"; \" separates",
         {"GET / HTTP/1.1\r\nCookie: a=1;b=2\r\n\r\n"},
         "method=GET sessionid=[] a=[1;b=2] x=[] y=[] f: g: body=0"},
        {"cookies: an empty value is skipped",
         {"GET / HTTP/1.1\r\nCookie: x=; y=2\r\n\r\n"},
         "method=GET sessionid=[] a=[] x=[] y=[2] f: g: body=0"},
        {"cookie names without regard to case",
         {"GET / HTTP/1.1\r\nCookie: SessionID=5\r\n\r\n"},
         "method=GET sessionid=[5] a=[] x=[] y=[] f: g: body=0"},
    };
    // Each case uses a fresh connection because the server closes it after one reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(port);
        ASSERT_TRUE(client.Connected());
        // The pause between blocks lets the server read each block on its own instead of receiving
        // the whole request in one read.
        client.SendBlocks(c.blocks, 0.05);
        const std::string reply = client.ReadAll();
        // i_closedB shows the server ended the connection rather than ReadAll giving up on its
        // time limit.
        EXPECT_TRUE(client.i_closedB);
        EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(HeaderOf(reply, "Content-Type"), "text/plain");
        EXPECT_EQ(BodyOf(reply), c.body);
    }
}

TEST_F(Connections, AnUnknownPathGetsThe404PageWithTheReasonOK) {
    const uint16_t port = StartServer();
    const std::string reply = Exchange(port, "GET /nothing/here HTTP/1.1\r\n\r\n");
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 404 OK");
    EXPECT_EQ(HeaderOf(reply, "Content-Type"), "text/html");
    EXPECT_EQ(HeaderOf(reply, "Access-Control-Allow-Origin"), "<none>");
    EXPECT_EQ(BodyOf(reply), "<html><title>404 Document Not Found</title><body>Document not found.</body></html>");
}

// A socket pair replaces the server so the exact bytes of two replies can be compared, with the
// cross-site preference on.
TEST_F(Connections, CrossSiteHeaderOnEveryReplyAndNoContentTypeLeftOver) {
    i_prefs->SetValue("Server allow xss", true);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    {
        // The client lives only in this block; the recv loop below ends only when that end of the
        // pair is closed, which happens when the block ends.
        CWebClient client(fds[0], nullptr);
        client.CreateAndSendHTTPResponse("text/plain", 200, "one");
        // With no content type, the second reply has no Content-Type field, which shows the first
        // reply's field is not carried over.
        client.CreateAndSendHTTPResponse(nullptr, 200, "");
    }
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fds[1], buf, sizeof buf, 0)) > 0) bytes.append(buf, static_cast<size_t>(n));
    ::close(fds[1]);
    EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\n"
                     "Access-Control-Allow-Origin: *\r\n"
                     "Content-Type: text/plain\r\n"
                     "Content-Length: 3\r\n\r\none"
                     "HTTP/1.1 200 OK\r\n"
                     "Access-Control-Allow-Origin: *\r\n"
                     "Content-Length: 0\r\n\r\n");
}

// Stored 30 is raised to 60, while 60 and 90 are kept; a stored -1 comes back as 4294967295, the
// unsigned form of -1.
TEST_F(Connections, SendTimeOutIsThePreferenceButAtLeastAMinute) {
    struct Case {
        int stored;
        unsigned seconds;
    } cases[] = {{30, 60}, {60, 60}, {90, 90}, {-1, 4294967295u}};
    for (const Case& c : cases) {
        i_prefs->SetValue("Timeout in seconds", c.stored);
        EXPECT_EQ(CWebClient::SendTimeoutSeconds(), c.seconds) << c.stored;
    }
}

// ---- Hostile clients

using Hostile = WebServerTest;

// The 17 KB head gets 431, an announced 2 MB body gets 413 before any body is sent, and a missing
// URL or a bare empty line gets 400. Each reply has an empty body and the connection is closed.
TEST_F(Hostile, LimitsAndBadRequestsAreAnsweredAndClosedWithoutAnAlert) {
    CWebClient::SetRequestHandler(Echo);
    const uint16_t port = StartServer();
    struct Case {
        const char* what;
        std::string request;
        std::string status;
    } cases[] = {
        {"17 KB head", "GET / HTTP/1.1\r\nX-Pad: " + std::string(17 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431 OK"},
        {"2 MB announced", "POST / HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n", "HTTP/1.1 413 OK"},
        {"no URL", "GET\r\n\r\n", "HTTP/1.1 400 OK"},
        {"nothing but the empty line", "\r\n\r\n", "HTTP/1.1 400 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(port);
        client.Send(c.request);
        const std::string reply = client.ReadAll();
        EXPECT_TRUE(client.i_closedB);
        EXPECT_EQ(StatusLine(reply), c.status);
        EXPECT_EQ(BodyOf(reply), "");
    }
    // The server still serves.
    EXPECT_EQ(StatusLine(Exchange(port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    // i_alerts records every alert shown, so zero means none of the rejections raised one.
    EXPECT_EQ(i_alerts.Count(), 0u);
}

// One client says nothing and one never finishes its head; a third connection is still answered
// meanwhile, so a stalled connection blocks no other.
TEST_F(Hostile, ASilentClientIsClosedAfterTenSecondsWhileOthersAreServed) {
    const uint16_t port = StartServer();
    RawClient silent(port);
    RawClient half(port);
    half.Send("GET / HTTP/1.1\r\nHost: a\r\n"); // never ends its head
    const auto start = std::chrono::steady_clock::now();
    // Served meanwhile.
    EXPECT_EQ(StatusLine(Exchange(port, "GET /nothing HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 OK");
    EXPECT_EQ(silent.ReadAll(15.0), "");
    EXPECT_TRUE(silent.i_closedB);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Nine to fourteen seconds allows slack around a ten-second idle limit.
    EXPECT_GE(waited, 9.0);
    EXPECT_LE(waited, 14.0);
    // Only 5 s more is needed because the half-sent connection's idle time began together with the
    // silent one's.
    EXPECT_EQ(half.ReadAll(5.0), "");
    EXPECT_TRUE(half.i_closedB);
    EXPECT_EQ(i_alerts.Count(), 0u);
}

TEST_F(Hostile, ConnectionsPastTheLimitWaitUntilOneCloses) {
    const uint16_t port = StartServer();
    // A list never moves its elements, so each RawClient stays where it was built while more are
    // added.
    std::list<RawClient> idle;
    for (int i = 0; i < 300; ++i) {
        idle.emplace_back(port);
        ASSERT_TRUE(idle.back().Connected()) << i;
    }
    // The first 256 have connection threads; the others wait in the backlog.
    ASSERT_TRUE(PumpUntil([&] { return CWebServer::Get()->CountClients() == 256; }, 10.0));
    RawClient waiting(port);
    waiting.Send("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(waiting.Readable(0.5));
    EXPECT_EQ(CWebServer::Get()->CountClients(), 256);
    // Each closed one lets one waiting connection in, in order.
    for (int i = 0; i < 45; ++i) idle.pop_front();
    EXPECT_EQ(StatusLine(waiting.ReadAll(5.0)), "HTTP/1.1 404 OK");
    EXPECT_TRUE(waiting.i_closedB);
}

// The handler logs the posted form, and the logging preferences turn on the networking log that
// Capture collects during the exchange.
TEST_F(Hostile, APostedPasswordIsMaskedInTheLog) {
    CWebClient::SetRequestHandler([](CWebClient& c) {
        c.LogPostData();
        c.CreateAndSendHTTPResponse("text/html", 200, "");
    });
    const uint16_t port = StartServer();
    i_prefs->SetValue(kPref_EnableLogging, true);
    i_prefs->SetValue(kPref_LogNetworking, true);
    i_prefs->UpdateLogging();
    ASSERT_TRUE(s_logServerB.load());
    std::string reply;
    const std::string log = Capture([&] {
        // Content-Length 55 is the exact length of the body line, so the handler runs on the whole
        // form.
        reply = Exchange(port, "POST /main HTTP/1.1\r\nCookie: sessionid=0123abcd\r\nContent-Length: 55\r\n\r\n"
                               "singer=Ann&password=hunter2secret&confirm=hunter2secret");
    });
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(log.find("singer=Ann"), std::string::npos) << log;
    EXPECT_NE(log.find("password: xxxxxxxx"), std::string::npos) << log;
    // The secret must not appear even once, so the confirm field's copy is masked as well as the
    // password field.
    EXPECT_EQ(log.find("hunter2secret"), std::string::npos) << log;
    // The session cookie's value is kept out of the log along with the password.
    EXPECT_EQ(log.find("0123abcd"), std::string::npos) << log;
}

// Masked: a field named password in any case in the query or body, one ending in _password, and
// confirm; a Cookie header loses its whole value.
TEST(RequestSecrets, PasswordFieldsAndCookiesAreMasked) {
    EXPECT_EQ(MaskRequestSecrets("POST /x?password=q HTTP/1.1\r\nCookie: sessionid=9\r\n\r\n"
                                 "singer=a&PASSWORD=p&admin_password=z&confirm=c&x=1"),
              "POST /x?password=xxxxxxxx HTTP/1.1\r\nCookie: xxxxxxxx\r\n\r\n"
              "singer=a&PASSWORD=xxxxxxxx&admin_password=xxxxxxxx&confirm=xxxxxxxx&x=1");
    // Names that only contain the word, such as mypassword or passwords, are left as they are.
    EXPECT_EQ(MaskRequestSecrets("mypassword=1&passwords=2"), "mypassword=1&passwords=2");
}

// The first request throws a standard exception and the second throws an int, so both kinds of
// throw are covered; each closes its connection with nothing sent.
TEST_F(Hostile, AThrowingHandlerClosesTheConnectionWithoutAnAlert) {
    std::atomic<int> served{0};
    CWebClient::SetRequestHandler([&](CWebClient& c) {
        // served is atomic because each request runs its handler on its own connection thread.
        if (++served == 1) throw std::runtime_error("boom");
        if (served == 2) throw 42;
        c.CreateAndSendHTTPResponse("text/html", 200, "fine");
    });
    const uint16_t port = StartServer();
    for (int i = 0; i < 2; ++i) {
        RawClient client(port);
        client.Send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.ReadAll(), "");
        EXPECT_TRUE(client.i_closedB);
    }
    // The third request is answered normally, so the throws did not stop the server.
    EXPECT_EQ(BodyOf(Exchange(port, "GET / HTTP/1.1\r\n\r\n")), "fine");
    // Any alert would be posted to the main thread, so it is pumped briefly before counting.
    PumpFor(0.1);
    EXPECT_EQ(i_alerts.Count(), 0u);
}

} // namespace
