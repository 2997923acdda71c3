// The singers' pages over the real server with curl: the path table, file
// and page replies and their placeholders, logins and sign-ups, the list
// paths and the error reply; and hostile requests: paths out of the page
// folder, markup in names, password digests, guessed passwords.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include "WebPagesTestEnv.h"
#include "support/FileEnvironment.h"
#include "playlists/PlaylistTestSupport.h"
#include "webserver/CLoginThrottle.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Fields = std::vector<std::pair<std::string, std::string>>;

class Pages : public WebPagesTest {};

TEST_F(Pages, CurlTableOfPathsFilesAndPlaceholders) {
    i_prefs->SetValue("Timeout in seconds", 30);
    Start();
    WriteFileBytes(i_pages + "/loginscreen.html", "a={auto_logout} t={timeout} T={TIMEOUT} s={singer}");
    WriteFileBytes(i_pages + "/page.htm", "keeps {timeout}");
    WriteFileBytes(i_pages + "/readme.txt", "plain {timeout}");
    WriteFileBytes(i_pages + "/media/sonvi_512.png", "PNGBYTES");
    WriteFileBytes(i_pages + "/nothing.css", "p { x: {timeout} }");
    const std::string gif = ReadFileBytes(i_pages + "/media/SmallestEQ.gif");
    ASSERT_GT(gif.size(), 6u);
    ASSERT_EQ(gif.substr(0, 6), "GIF89a");

    struct Case {
        const char* path;
        const char* status;
        const char* type;
        std::string body;
    };
    const Case cases[] = {
        {"/nothing", "HTTP/1.1 404 OK", "text/html", k404Page},
        {"/MAIN", "HTTP/1.1 404 OK", "text/html", k404Page},
        // The login page goes without its placeholders filled in.
        {"/", "HTTP/1.1 200 OK", "text/html", "a={auto_logout} t={timeout} T={TIMEOUT} s={singer}"},
        {"/logout", "HTTP/1.1 200 OK", "text/html", "a={auto_logout} t={timeout} T={TIMEOUT} s={singer}"},
        // As a file it gets the two keys, the time-out at least 60.
        {"/loginscreen.html", "HTTP/1.1 200 OK", "text/html; Charset=UTF-8", "a=true t=60 T=60 s={singer}"},
        {"/a/b/c/SmallestEQ.gif", "HTTP/1.1 200 OK", "image/gif", gif},
        {"/x/sonvi_512.png", "HTTP/1.1 200 OK", "image/x-png", "PNGBYTES"},
        {"/missing.gif", "HTTP/1.1 404 OK", "text/html", k404Page},
        {"/readme.txt", "HTTP/1.1 200 OK", "text/html", "plain {timeout}"},
        {"/page.htm", "HTTP/1.1 200 OK", "text/html", "keeps {timeout}"},
        {"/nothing.css", "HTTP/1.1 200 OK", "text/css; Charset=UTF-8", "p { x: 60 }"},
        {"/help", "HTTP/1.1 200 OK", "text/html", ReadFileBytes(i_pages + "/helpscreen.html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CurlReply r = Get(c.path);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(r.Header("Content-Type"), c.type);
        EXPECT_EQ(r.Body(), c.body);
    }
    // The root and logout tell the browser to forget its session.
    EXPECT_EQ(Get("/").Cookie(), "");
    // main.js carries the two keys as script strings.
    const CurlReply js = Get("/main.js");
    EXPECT_EQ(js.Header("Content-Type"), "text/javascript; Charset=UTF-8");
    EXPECT_NE(js.Body().find("var AUTO_LOGOUT = \"true\" === \"true\";"), std::string::npos);
    EXPECT_NE(js.Body().find("parseInt(\"60\", 10)"), std::string::npos);
    // The keep-alive gets no reply at all: curl's "empty reply".
    EXPECT_EQ(Get("/ping").exit, 52);
}

TEST_F(Pages, SessionsLoginsAndSignUps) {
    CSinger* ann = Singer("Ann", "pw");
    ASSERT_TRUE(ann);
    Start();
    // A cookie naming no session gets a new one.
    const std::string fresh = Get("/nothing", "0123456789abcdef0123456789abcdef").Cookie();
    EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9a-f]{32}"))) << fresh;

    // By her number, and the main page names her.
    const CurlReply byNumber = Post("/main", {{"singer", std::to_string(ann->GetSingerID())}, {"password", "pw"}});
    EXPECT_EQ(byNumber.Header("Content-Type"), "text/html; Charset=UTF-8");
    EXPECT_NE(byNumber.Body().find("<span id=\"singer-name\">Ann</span>"), std::string::npos);
    const std::string session = byNumber.Cookie();
    ASSERT_EQ(session.size(), 32u);
    // Her own name in other letters keeps the session.
    const CurlReply again = Post("/main", {{"singer", "aNN"}}, session);
    EXPECT_NE(again.Body().find(">Ann</span>"), std::string::npos);
    EXPECT_EQ(again.Cookie(), "<none>");

    // A wrong password: the login page and a cleared cookie.
    const CurlReply wrong = Post("/main", {{"singer", "Ann"}, {"password", "nope"}});
    EXPECT_EQ(wrong.Body(), ReadFileBytes(i_pages + "/loginscreen.html"));
    EXPECT_EQ(wrong.Cookie(), "");
    // Another name logs the browser out before it tries: the old id names
    // no session afterwards.
    EXPECT_EQ(Post("/main", {{"singer", "Nobody"}, {"password", "pw"}}, session).Cookie(), "");
    EXPECT_EQ(Post("/playlists", {}, session).Cookie().size(), 32u);

    // Sign-up: the empty form, each refusal with its text, then success.
    struct Case {
        Fields fields;
        const char* error;
    };
    const Case refusals[] = {
        {{}, ""},
        {{{"submit", "1"}, {"singername", "  "}, {"password", "a"}, {"confirm", "a"}}, "No singer name specified."},
        {{{"submit", "1"}, {"singername", "ann"}, {"password", "a"}, {"confirm", "a"}},
         "Singer name already taken. Please choose another."},
        {{{"submit", "1"}, {"singername", "Bea"}, {"password", "abc"}, {"confirm", "abd"}},
         "Passwords don&#39;t match."},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.error);
        const CurlReply r = Post("/newsinger", c.fields);
        EXPECT_EQ(r.Status(), "HTTP/1.1 200 OK");
        EXPECT_NE(r.Body().find(std::string("<p id=\"error\" class=\"error\">") + c.error + "</p>"),
                  std::string::npos);
        // The passwords never come back.
        EXPECT_NE(r.Body().find("name=\"password\" type=\"password\" value=\"\""), std::string::npos);
        EXPECT_EQ(r.Body().find("abc"), std::string::npos);
    }
    const size_t singers = i_db->i_singerMap.size();
    EXPECT_EQ(singers, 1u);
    const CurlReply made =
        Post("/newsinger", {{"submit", "1"}, {"singername", " Bea "}, {"password", "Secret"}, {"confirm", "SECRET"}});
    EXPECT_NE(made.Body().find("<span id=\"singer-name\">Bea</span>"), std::string::npos);
    ASSERT_EQ(made.Cookie().size(), 32u);
    CSinger* bea = i_db->GetSingerByName("Bea");
    ASSERT_TRUE(bea);
    EXPECT_EQ(std::string(bea->GetMetaString(kSpas).utf8_cstr()), SuperString("Secret").md5().utf8_cstr());
    // The new session is hers, and her password logs her in.
    EXPECT_NE(Post("/main", {}, made.Cookie()).Body().find(">Bea</span>"), std::string::npos);
    EXPECT_FALSE(Login("Bea", "Secret").empty());
}

TEST_F(Pages, ListAndSearchReplies) {
    CSinger* ann = Singer("Ann", "pw");
    ASSERT_TRUE(ann);
    Start();
    struct Case {
        const char* path;
        Fields fields;
        int exit;
        const char* inBody; // a text the body holds; empty for no body
        const char* type;
    };
    const Case cases[] = {
        {"/search", {{"search", ""}}, 0, "<error_id>2</error_id><error_desc>Please enter a search term.</error_desc>",
         "text/xml; Charset=UTF-8"},
        {"/search", {{"search", "42"}}, 52, "", ""},
        {"/search", {{"search", "Song ID: 7"}}, 52, "", ""},
        {"/search", {{"search", "my sOnG iD: 7"}}, 52, "", ""},
        {"/playlists", {}, 0, "<key>Playlist Type</key>", "text/html"},
        {"/songs", {{"playlist", "999999"}}, 52, "", ""},
        {"/songs", {{"playlist", std::to_string(i_library->GetID())}}, 0, "<key>Playlist Items</key>", "text/html"},
        // No rotation list in this venue: no reply.
        {"/rotation", {}, 52, "", ""},
        // The actions are not served yet.
        {"/drop", {{"playlist", "1"}, {"song", "1"}}, 52, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.fields.empty() ? "" : c.fields[0].second));
        const CurlReply r = Post(c.path, c.fields);
        EXPECT_EQ(r.exit, c.exit);
        if (c.exit != 0) continue;
        EXPECT_EQ(r.Header("Content-Type"), c.type);
        EXPECT_NE(r.Body().find(c.inBody), std::string::npos) << r.Body().substr(0, 400);
    }
    // Without a login the list of all sources; with one, her own lists.
    EXPECT_TRUE(std::regex_search(Post("/playlists", {}).Body(),
                                  std::regex("<key>Playlist Type</key>\\s*<integer>16</integer>")));
    const std::string session = Login("Ann", "pw");
    ASSERT_FALSE(session.empty());
    EXPECT_TRUE(std::regex_search(Post("/playlists", {}, session).Body(),
                                  std::regex("<key>Playlist Type</key>\\s*<integer>14</integer>")));
    // A logged-in singer may read any list; without a login only the one
    // the phones search.
    CPlayList* other = NewList(kSourceDB_PLAYLIST, "Other");
    const Fields otherList = {{"playlist", std::to_string(other->GetID())}};
    EXPECT_EQ(Post("/songs", otherList).exit, 52);
    EXPECT_EQ(Post("/songs", otherList, session).exit, 0);
    // No export leaves its temporary file behind.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(i_home + "/.cache", ignored))
        EXPECT_NE(entry.path().filename(), "temp.txt") << entry.path();
}

// The file reply called directly, over a socket pair: the key map's order,
// values escaped by the file's kind, pictures from the media folder.
TEST_F(Pages, FileRepliesFillPlaceholdersInKeyOrderEscapedByKind) {
    Start();
    WriteFileBytes(i_pages + "/t.html", "<p>{SINGER}|{b}|{a}</p>");
    WriteFileBytes(i_pages + "/t.js", "var s = \"{singer}\";");
    WriteFileBytes(i_pages + "/t.xml", "<e>{singer}</e>");
    WriteFileBytes(i_pages + "/media/icon.ico", "ICO");
    WriteFileBytes(i_pages + "/x.gif", "not in media");
    CWS_KeyMap keys;
    // "a" brings in "{b}", which comes later and is filled in; "b" brings in
    // its own placeholder, which stays.
    keys["a"] = "{b}";
    keys["b"] = "x{b}";
    keys["singer"] = "<A&B \"q\">";
    const struct {
        const char* path;
        const char* type;
        std::string body;
    } cases[] = {
        {"server/t.html", "text/html; Charset=UTF-8", "<p>&lt;A&amp;B &quot;q&quot;&gt;|x{b}|x{b}</p>"},
        {"server/t.js", "text/javascript; Charset=UTF-8", "var s = \"\\u003cA\\u0026B \\u0022q\\u0022\\u003e\";"},
        {"server/t.xml", "text/xml; Charset=UTF-8", "<e>&lt;A&amp;B &quot;q&quot;&gt;</e>"},
        {"server/a/b/c/icon.ico", "image/vnd.microsoft.icon", "ICO"},
        {"server/x.gif", "text/html", k404Page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        {
            CWebClient client(fds[0], CWebServer::GetShared());
            client.SendHTTPFile(c.path, &keys);
        }
        std::string reply;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
        ::close(fds[1]);
        EXPECT_EQ(HeaderOf(reply, "Content-Type"), c.type);
        EXPECT_EQ(BodyOf(reply), c.body);
    }
}

// A list deleted while phones are reading it: each request either gets the
// whole list or no reply, and the deletion waits for the exports that hold
// the list (run under AddressSanitizer, a read of the freed list fails).
TEST_F(Pages, AListDeletedWhilePhonesReadItWaitsForTheirExports) {
    ASSERT_TRUE(Singer("Ann", "pw"));
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Going");
    for (int i = 0; i < 2000; ++i) AddSongItem(list, AddSong(("Song " + std::to_string(i)).c_str(), "Artist"));
    i_made.erase(std::find(i_made.begin(), i_made.end(), list));
    Start();
    const std::string session = Login("Ann", "pw");
    ASSERT_FALSE(session.empty());
    const std::string id = std::to_string(list->GetID());
    std::vector<std::unique_ptr<QProcess>> phones;
    for (int i = 0; i < 6; ++i) {
        auto phone = std::make_unique<QProcess>();
        phone->start("curl", {"-s", "-i", "--max-time", "30", "-H", QString::fromStdString("Cookie: sessionid=" + session),
                              "-d", QString::fromStdString("playlist=" + id),
                              QString::fromStdString("http://127.0.0.1:" + std::to_string(i_port) + "/songs")});
        phones.push_back(std::move(phone));
    }
    PumpFor(0.05);
    delete_CPlayLstP(list);
    for (auto& phone : phones) {
        ASSERT_TRUE(PumpUntil([&] { return phone->state() == QProcess::NotRunning || phone->waitForFinished(5); }, 40));
        const std::string reply = phone->readAllStandardOutput().toStdString();
        const int exit = phone->exitCode();
        EXPECT_TRUE(exit == 52 || (exit == 0 && reply.find("</plist>") != std::string::npos)) << exit << reply.substr(0, 300);
    }
    EXPECT_EQ(Post("/songs", {{"playlist", id}}, session).exit, 52);
}

// ---- Hostile requests

TEST_F(Pages, HostilePathsGetThe404Page) {
    Start();
    WriteFileBytes(i_pages + "/x", "inside");
    WriteFileBytes(i_home + "/.config/Sonvi/secret.txt", "secret");
    std::filesystem::create_symlink(i_home + "/.config/Sonvi/secret.txt", i_pages + "/link.html");
    // The control: the file is there to be read by its own name.
    EXPECT_EQ(Get("/x").Body(), "inside");
    const struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{"--path-as-is"}, "/../../etc/passwd"},
        {{"--path-as-is"}, "/../secret.txt"},
        {{}, "/%2e%2e/secret.txt"},
        {{}, "/%2e%2e/%2e%2e/etc/passwd"},
        {{"--path-as-is"}, "/media/../x"},
        {{"--path-as-is"}, "/./x"},
        {{}, "/..%5csecret.txt"},
        {{"--path-as-is"}, "/..\\secret.txt"},
        {{}, "/link.html"},
        {{}, "/" + std::string(600, 'x')},
        {{}, "//x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        const CurlReply r = Curl(c.args, c.path);
        EXPECT_EQ(r.Status(), "HTTP/1.1 404 OK");
        EXPECT_EQ(r.Body(), k404Page);
    }
    // A NUL in the path, which curl will not send.
    const std::string raw = Exchange(i_port, std::string("GET /x\0.gif HTTP/1.1\r\n\r\n", 24));
    EXPECT_EQ(StatusLine(raw), "HTTP/1.1 404 OK");
    EXPECT_EQ(BodyOf(raw), k404Page);
}

TEST_F(Pages, MarkupInNamesIsEscapedAndNoListCarriesPasswordDigests) {
    const char* evil = "<script>alert(1)</script>";
    CSinger* singer = Singer(evil, "pw");
    ASSERT_TRUE(singer);
    Start();
    const CurlReply page = Post("/main", {{"singer", evil}, {"password", "pw"}});
    EXPECT_NE(page.Body().find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(page.Body().find(evil), std::string::npos);
    // The sign-up form sends the name back escaped.
    const CurlReply form =
        Post("/newsinger", {{"submit", "1"}, {"singername", evil}, {"password", "a"}, {"confirm", "a"}});
    EXPECT_EQ(form.Body().find(evil), std::string::npos);
    EXPECT_NE(form.Body().find("value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""), std::string::npos);
    for (const char* path : {"/singers", "/playlists"}) {
        SCOPED_TRACE(path);
        const CurlReply list = Post(path, {});
        EXPECT_EQ(list.exit, 0);
        EXPECT_EQ(list.Body().find("<script>"), std::string::npos);
        EXPECT_EQ(list.Body().find("Spas"), std::string::npos);
        EXPECT_EQ(list.Body().find(SuperString("pw").md5().utf8_cstr()), std::string::npos);
    }
}

TEST_F(Pages, FiveWrongPasswordsLockTheAddressOutForAMinute) {
    // Outlives the test's body: the server's threads read it until TearDown.
    static std::atomic<int64_t> now{5000000};
    CWebSession::SetClock([] { return now.load(); });
    ASSERT_TRUE(Singer("Ann", "pw"));
    Start();
    EXPECT_FALSE(Login("Ann", "pw").empty());
    for (int i = 0; i < 5; ++i) {
        now += 5;
        EXPECT_TRUE(Login("Ann", "wrong").empty());
    }
    now += 1;
    EXPECT_TRUE(Login("Ann", "pw").empty());
    now += 58;
    EXPECT_TRUE(Login("Ann", "pw").empty());
    now += 2;
    EXPECT_FALSE(Login("Ann", "pw").empty());
}

// The throttle's arithmetic: failures counted within a minute, refusals
// for a minute, addresses apart.
TEST(LoginThrottle, FailuresWithinTheWindowRefuseForAMinute) {
    CLoginThrottle t;
    const struct {
        const char* address;
        int64_t at;
        bool fail; // record a failure, else only ask
        bool allowed;
    } steps[] = {
        {"a", 0, true, true},   {"a", 10, true, true},   {"a", 20, true, true},  {"a", 30, true, true},
        // The fifth within 60 s: refused from then on.
        {"a", 40, true, false}, {"b", 41, false, true},  {"a", 99, false, false}, {"a", 100, false, true},
        // Failures spread wider than the window never add up to five.
        {"c", 0, true, true},   {"c", 30, true, true},   {"c", 60, true, true},  {"c", 90, true, true},
        {"c", 120, true, true}, {"c", 150, true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.address) + " " + std::to_string(s.at));
        if (s.fail) t.Failed(s.address, s.at);
        EXPECT_EQ(t.Allowed(s.address, s.at), s.allowed);
    }
}

} // namespace
