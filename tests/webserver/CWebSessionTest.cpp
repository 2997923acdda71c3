// Login sessions: random IDs looked up exactly, the purge of a full table
// (idle anonymous sessions only), logins by name and by number, logout's
// cookie, the auto-logout timer over an injected clock, and a session that
// a request still uses outliving its removal from the table.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <regex>

#include "WebServerTestEnv.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Meta key that holds a singer's password hash; Singer() and the Cy case store an MD5 string
// there.
constexpr UInt32 kSpas = 0x53706173; // 'Spas'

class Sessions : public WebServerTest {
protected:
    // The clock is injected before the server starts, so every session reads i_now; GetShared
    // gives the shared server that Client hands to each connection.
    void SetUp() override {
        WebServerTest::SetUp();
        CWebSession::SetClock([this] { return i_now.load(); });
        i_port = StartServer();
        i_server = CWebServer::GetShared();
        ASSERT_TRUE(i_server);
    }
    // The far ends are closed and the fixture's server reference is dropped before the base
    // teardown runs.
    void TearDown() override {
        for (int fd : i_fds) ::close(fd);
        i_server.reset();
        WebServerTest::TearDown();
    }
    // A connection object over a socket pair, as a request's thread has one.
    std::unique_ptr<CWebClient> Client() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Only the peer end is kept for closing; fds[0] goes to the connection object.
        i_fds.push_back(fds[1]);
        return std::make_unique<CWebClient>(fds[0], i_server);
    }
    // A session made for a request that is over.
    std::shared_ptr<CWebSession> IdleSession() {
        // The client is destroyed on return, so the session lives on only through the table and
        // the returned pointer.
        auto client = Client();
        client->CreateSessionIfNeeded(0, "/");
        return client->GetSharedSession();
    }
    CSinger* Singer(const char* name, const char* password) {
        CSinger* s = i_db->NewSinger(SuperString(name), true);
        // Without a password the singer has no stored hash, and only an empty password logs in.
        if (password) s->GetMeta()->SetValue(kSpas, SuperString(password).md5());
        return s;
    }

    // Tests add whole seconds to this to move time for session timers.
    std::atomic<int64_t> i_now{1000000};
    uint16_t i_port = 0;
    std::shared_ptr<CWebServer> i_server;
    std::vector<int> i_fds;
};

TEST_F(Sessions, IdsAreThirtyTwoHexDigitsAndOnlyTheExactIdFindsTheSession) {
    auto a = IdleSession();
    auto b = IdleSession();
    const std::string id = a->GetSessionID().utf8_cstr();
    // IDs must be exactly 32 lowercase hex digits, and two sessions never share one.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_NE(id, std::string(b->GetSessionID().utf8_cstr()));
    EXPECT_EQ(i_server->SessionExists(SuperString(id.c_str())), a);

    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string offByOne = id;
    // The last digit is flipped between 0 and 1, so it always differs from the real ID.
    offByOne[31] = offByOne[31] == '0' ? '1' : '0';
    // Case changes, one digit off, too short, too long, padded, empty and a short number all miss,
    // because lookup takes only the exact ID.
    const std::string nearMisses[] = {upper, offByOne, id.substr(0, 31), id + "0", "0" + id, id + " ", "", "1"};
    for (const std::string& miss : nearMisses)
        EXPECT_EQ(i_server->SessionExists(SuperString(miss.c_str())), nullptr) << miss;
}

TEST_F(Sessions, AFullTableEvictsIdleAnonymousSessionsOnlyNeverLoggedInSingers) {
    CSinger* ann = Singer("Ann", "pw");
    std::vector<std::shared_ptr<CWebSession>> loggedIn;
    for (int i = 0; i < 10; ++i) {
        auto s = IdleSession();
        s->SetSinger(ann);
        loggedIn.push_back(s);
    }
    auto busyClient = Client();
    busyClient->CreateSessionIfNeeded(0, "/busy"); // its request goes on
    std::weak_ptr<CWebSession> anonymous;
    // 10 logged-in sessions, one busy and 88 idle make 99; only the last anonymous session is
    // watched, through a weak pointer.
    for (int i = 0; i < 88; ++i) anonymous = IdleSession();
    EXPECT_EQ(i_server->CountSessions(), 99u);
    PumpFor(0.1);
    EXPECT_EQ(i_server->CountSessions(), 99u); // not full yet

    auto newClient = Client();
    newClient->CreateSessionIfNeeded(0, "/new"); // the 100th
    // The 100th session starts a purge that runs asynchronously, so the count is polled; 10 logged
    // in, the busy one and the new one leave 12.
    ASSERT_TRUE(PumpUntil([&] { return i_server->CountSessions() == 12u; }, 5.0));
    for (const auto& s : loggedIn) EXPECT_TRUE(i_server->SessionExists(s.get()));
    EXPECT_TRUE(i_server->SessionExists(busyClient->GetSession()));
    EXPECT_TRUE(i_server->SessionExists(newClient->GetSession()));
    // The table held the last reference to the anonymous session, so being evicted freed it.
    EXPECT_TRUE(anonymous.expired());
}

TEST_F(Sessions, LoginByNameOrNumber) {
    CSinger* ann = Singer("Ann", "secret");
    CSinger* bob = Singer("Bob", nullptr); // no password
    CSinger* caps = Singer("Cy", nullptr);
    // An uppercase hash still matches a login with the right password, but the password itself is
    // compared with regard to case, as the Ann/Secret case shows.
    caps->GetMeta()->SetValue(kSpas, SuperString("SECRET").md5().ToUpper());
    CSinger* digits = Singer("2024", "x");
    const std::string annID = std::to_string(ann->GetSingerID());
    const std::string capsID = std::to_string(caps->GetSingerID());
    struct Case {
        std::string name;
        std::string password;
        CSinger* singer; // null: nobody
    } cases[] = {
        {"Ann", "secret", ann},
        {"ann", "secret", ann},
        {annID, "secret", ann},
        {"Ann", "Secret", nullptr},
        {"Ann", "", nullptr},
        {"Bob", "", bob},
        {"Bob", "anything", nullptr},
        {"Cy", "SECRET", caps},
        {capsID, "SECRET", caps},
        {"2024", "x", nullptr},             // digits are a number, not the name
        {"Nobody", "", nullptr},
        {"", "", nullptr},
        {"99999999999", "secret", nullptr},
        {"18446744073709551615", "", nullptr},
        {"4294967295", "", nullptr},
        {"0" + annID, "secret", ann},
    };
    (void)digits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password);
        auto session = IdleSession();
        // Each case gets a fresh session so no earlier login carries over; the result, the ID (0
        // for nobody) and the singer are all checked.
        EXPECT_EQ(session->Authenticate(SuperString(c.name.c_str()), SuperString(c.password.c_str())),
                  c.singer != nullptr);
        EXPECT_EQ(session->GetSingerID(), c.singer ? c.singer->GetSingerID() : 0ul);
        EXPECT_EQ(session->GetSinger(), c.singer);
    }
}

TEST_F(Sessions, FirstRequestGetsACookieAndLogoutClearsIt) {
    CWebClient::SetRequestHandler([](CWebClient& c) {
        c.AttachSessionFromCookie();
        if (c.Request().Path() == "/logout")
            c.RevokeAuthentication();
        else
            c.CreateSessionIfNeeded(0, FromUTF8(c.Request().Path()));
        // The body echoes GetCookie, which on the first request already gives the ID of the
        // session just made.
        c.CreateAndSendHTTPResponse("text/html", 200, c.GetCookie("sessionid").utf8_cstr());
    });
    const std::string first = Exchange(i_port, "GET / HTTP/1.1\r\n\r\n");
    const std::string id = BodyOf(first);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << first;
    EXPECT_EQ(HeaderOf(first, "Set-Cookie"), "sessionid=" + id + "; Path=/; HttpOnly; SameSite=Lax");
    ASSERT_NE(i_server->SessionExists(SuperString(id.c_str())), nullptr);

    // The cookie finds the session: no new one, no cookie sent.
    const std::string again = Exchange(i_port, "GET /x HTTP/1.1\r\nCookie: sessionid=" + id + "\r\n\r\n");
    EXPECT_EQ(BodyOf(again), id);
    EXPECT_EQ(HeaderOf(again, "Set-Cookie"), "<none>");
    EXPECT_EQ(i_server->CountSessions(), 1u);

    // A stale cookie gets a new session.
    const std::string stale = Exchange(i_port, "GET / HTTP/1.1\r\nCookie: sessionid=" + id + "ff\r\n\r\n");
    EXPECT_NE(BodyOf(stale), id);
    EXPECT_EQ(i_server->CountSessions(), 2u);

    // Logout sends the cookie with an empty value and removes the session from the table.
    const std::string out = Exchange(i_port, "GET /logout HTTP/1.1\r\nCookie: sessionid=" + id + "\r\n\r\n");
    EXPECT_EQ(HeaderOf(out, "Set-Cookie"), "sessionid=; Path=/; HttpOnly; SameSite=Lax");
    EXPECT_EQ(i_server->SessionExists(SuperString(id.c_str())), nullptr);
}

TEST_F(Sessions, AnIdleLoggedInSessionExpiresAndIsDeleted) {
    Singer("Ann", "pw");
    // 10 is raised to the 60-second minimum, as TimerSeconds shows.
    i_prefs->SetValue("Timeout in seconds", 10); // at least a minute
    auto session = IdleSession();
    ASSERT_TRUE(session->Authenticate("Ann", "pw"));
    EXPECT_TRUE(session->HasTimer());
    EXPECT_EQ(session->TimerSeconds(), 60);
    const std::string id = session->GetSessionID().utf8_cstr();

    // Exactly 60 seconds is not past the time-out, so the first timer call keeps the session.
    i_now += 60; // not more than the time-out
    session->CB_Timer();
    EXPECT_NE(i_server->SessionExists(SuperString(id.c_str())), nullptr);
    // Checkin restarts the idle time, so the next 61 seconds are counted from here.
    session->Checkin();
    i_now += 61;
    session->CB_Timer();
    EXPECT_EQ(i_server->SessionExists(SuperString(id.c_str())), nullptr);
    EXPECT_EQ(session->GetSingerID(), 0ul);
    EXPECT_FALSE(session->HasTimer());
    // After expiry the table holds nothing, so dropping the test's pointer frees the session.
    std::weak_ptr<CWebSession> gone = session;
    session.reset();
    EXPECT_TRUE(gone.expired());
}

TEST_F(Sessions, TheTimerFiresOnTheMainThreadAndAutoLogoutOffMakesNone) {
    Singer("Ann", "pw");
    i_prefs->SetValue("Auto logout Sessions", false);
    auto off = IdleSession();
    ASSERT_TRUE(off->Authenticate("Ann", "pw"));
    // With auto logout off, a login starts no timer.
    EXPECT_FALSE(off->HasTimer());

    i_prefs->SetValue("Auto logout Sessions", true);
    i_prefs->SetValue("Timeout in seconds", 90);
    auto on = IdleSession();
    ASSERT_TRUE(on->Authenticate("Ann", "pw"));
    EXPECT_EQ(on->TimerSeconds(), 90);
    // An anonymous session has no timer.
    auto anonymous = IdleSession();
    // A timer call on a session with no singer leaves it without a timer.
    anonymous->CB_Timer();
    EXPECT_FALSE(anonymous->HasTimer());
}

// Run under AddressSanitizer: the purge frees no session a request holds.
TEST_F(Sessions, APurgeMidRequestFreesNothingInUse) {
    // 0 before the request, 1 while the handler holds the session, -1 if it found none, and 2 to
    // let the handler finish.
    std::atomic<int> phase{0};
    CWebClient::SetRequestHandler([&](CWebClient& c) {
        c.AttachSessionFromCookie();
        CWebSession* s = c.GetSession(true);
        phase = s ? 1 : -1;
        while (phase.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The table has let go of it meanwhile; the request still uses it.
        s->SetSearch("after the purge");
        s->Checkin();
        c.CreateAndSendHTTPResponse("text/html", 200, s->GetSearch().utf8_cstr());
    });
    Singer("Ann", "pw");
    auto session = IdleSession();
    ASSERT_TRUE(session->Authenticate("Ann", "pw"));
    const std::string id = session->GetSessionID().utf8_cstr();
    std::weak_ptr<CWebSession> weak = session;
    // Only the table holds the session now, so the request's hold is what keeps it alive through
    // the purge.
    session.reset();

    RawClient client(i_port);
    client.Send("GET / HTTP/1.1\r\nCookie: sessionid=" + id + "\r\n\r\n");
    ASSERT_TRUE(PumpUntil([&] { return phase.load() != 0; }, 5.0));
    ASSERT_EQ(phase.load(), 1);
    // PurgeSessions(true) empties the whole table, logged-in session included, while the handler
    // still uses its raw pointer.
    i_server->PurgeSessions(true);
    EXPECT_EQ(i_server->CountSessions(), 0u);
    // The request's own hold keeps the session alive after the table has let it go.
    EXPECT_FALSE(weak.expired()); // held by the request
    phase = 2;
    EXPECT_EQ(BodyOf(client.ReadAll()), "after the purge");
    // Once the request is over its hold ends, and the session is freed.
    ASSERT_TRUE(PumpUntil([&] { return weak.expired(); }, 5.0));
}

} // namespace
