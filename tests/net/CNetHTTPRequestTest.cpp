// The request as the server receives it: method, target, fields and body
// for each form of the request dictionary; the encoding helpers; the URL
// checks.

#include <gtest/gtest.h>

#include <functional>

#include "NetTestEnv.h"
#include "foundation/Log.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"

namespace {

// Registers the same worker environment as the other net test files; the pointer is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using RequestTest = NetTest;

// Builds a dictionary whose keys follow the order of pairs and returns a copy, which callers wrap
// in a CCFDictionary.
CFMutableDictionaryRef Fields(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    CCFDictionary dict;
    for (const auto& [k, v] : pairs) dict.SetValue(k, v);
    return dict.Copy();
}

TEST_F(RequestTest, TheServerReceivesEachFormAsWritten) {
    LoopbackHTTPServer server;
    // The server route is "/a%2520b" because the client escapes the '%' of "/a%20b" again.
    for (const char* path : {"/f", "/k", "/path", "/a%2520b", "/b"})
        server.On(path, [](const LoopbackHTTPServer::Request&, LoopbackHTTPServer::Connection& c) { c.Reply(200, "ok"); });
    struct Case {
        const char* name;
        std::function<void(CCFDictionary&)> fill;
        const char* method;
        std::string target;
        const char* contentType;
        const char* body;
    };
    // Two rows show rules: a second query is appended after another '?' rather than joined with
    // '&', and an empty body leaves the request a GET while any other body makes it a POST with no
    // Content-Type.
    const Case cases[] = {
        {"form", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/f").c_str());
             CCFDictionary form(Fields({{"a", "1 2"}}));
             d.SetValue("form_urlencoded", form.Get());
         }, "POST", "/f", "application/x-www-form-urlencoded", "a=1%202"},
        // Reserved characters stay inside their value.
        {"form reserved", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/f").c_str());
             CCFDictionary form(Fields({{"a", "a&b=c+d"}, {"p", "50%"}}));
             d.SetValue("form_urlencoded", form.Get());
         }, "POST", "/f", "application/x-www-form-urlencoded", "a=a%26b%3Dc%2Bd&p=50%25"},
        {"keep-alive", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/k").c_str());
             CCFDictionary headers(Fields({{"Connection", "keep-alive"}, {"X-Who", "me"}}));
             d.SetValue("headers", headers.Get());
         }, "GET", "/k", "", ""},
        {"query", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/path").c_str());
             CCFDictionary query;
             query.SetValue("q", 5);
             d.SetValue("urlencode", query.Get());
         }, "GET", "/path?q=5", "", ""},
        {"query after a query", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/path?x=1").c_str());
             CCFDictionary query;
             query.SetValue("q", 5);
             d.SetValue("urlencode", query.Get());
         }, "GET", "/path?x=1?q=5", "", ""},
        {"escaped again", [&](CCFDictionary& d) { d.SetValue("url", server.URL("/a%20b").c_str()); }, "GET",
         "/a%2520b", "", ""},
        {"empty body", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/b").c_str());
             d.SetValue("body", "");
         }, "GET", "/b", "", ""},
        {"body", [&](CCFDictionary& d) {
             d.SetValue("url", server.URL("/b").c_str());
             d.SetValue("body", "{\"x\": 1}");
         }, "POST", "/b", "", "{\"x\": 1}"},
    };
    for (const Case& c : cases) {
        // A fresh object per row, because a body once sent would turn a later GET on the same
        // object into a POST.
        CNetHTTP http(CFSTR("GET"));
        CCFDictionary request;
        c.fill(request);
        SuperString text;
        EXPECT_EQ(http.Download_String(request, &text), 0) << c.name;
        EXPECT_EQ(text, SuperString("ok")) << c.name;
        const std::vector<LoopbackHTTPServer::Request> got = server.Requests();
        ASSERT_FALSE(got.empty());
        // Rows run one after another, so the last request the server saw belongs to this row.
        const LoopbackHTTPServer::Request& r = got.back();
        EXPECT_EQ(r.method, c.method) << c.name;
        EXPECT_EQ(r.target, c.target) << c.name;
        EXPECT_EQ(r.Header("Content-Type"), c.contentType) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        // Every row, keep-alive included, must reach the server with one Connection: close and no
        // Expect field.
        EXPECT_EQ(r.HeaderCount("Connection"), 1u) << c.name;
        EXPECT_EQ(r.Header("Connection"), "close") << c.name;
        EXPECT_EQ(r.HeaderCount("Expect"), 0u) << c.name;
    }
    // Index 2 is the keep-alive row: the caller's other fields still go through.
    EXPECT_EQ(server.Requests()[2].Header("X-Who"), "me");
    // One request per row, so nothing was retried or sent twice.
    EXPECT_EQ(server.RequestCount(), std::size(cases));
}

TEST_F(RequestTest, AFormPutsItsTypeIntoTheCallersHeaders) {
    LoopbackHTTPServer server;
    server.On("/f", [](const LoopbackHTTPServer::Request&, LoopbackHTTPServer::Connection& c) { c.Reply(200, "ok"); });
    CNetHTTP http(CFSTR("GET"));
    CCFDictionary request;
    request.SetValue("url", server.URL("/f").c_str());
    CCFDictionary form(Fields({{"a", "1"}}));
    request.SetValue("form_urlencoded", form.Get());
    SuperString text;
    ASSERT_EQ(http.Download_String(request, &text), 0);
    // The request had no headers before the send; the client added a headers dictionary holding
    // the form's type.
    CCFDictionary headers(const_cast<CFMutableDictionaryRef>(request.GetAs_Dict("headers")), true);
    EXPECT_EQ(headers.GetAs_SString("Content-Type"), SuperString("application/x-www-form-urlencoded"));
    // A body once sent makes the object a POST for its later sends too.
    CCFDictionary again;
    again.SetValue("url", server.URL("/f").c_str());
    ASSERT_EQ(http.Download_String(again, &text), 0);
    EXPECT_EQ(server.Requests().back().method, "POST");
}

TEST_F(RequestTest, ASpaceUnescapedIsABadURLAndTheRequestEndsAtOnce) {
    CNetHTTP http(CFSTR("GET"));
    short err = 0;
    // Capture collects the log so the message about the bad URL can be checked.
    const std::string log = Capture([&] { err = http.SendMessage("http://127.0.0.1:1/a b", 80, nullptr, nullptr, false); });
    EXPECT_EQ(err, -2131);
    EXPECT_NE(log.find("Bad URL: <<http://127.0.0.1:1/a b>>"), std::string::npos) << log;
    // Nothing is left to wait for.
    EXPECT_EQ(http.WaitForStart(), -2131);
    EXPECT_EQ(http.WaitForEnd(SuperString(), SuperString()), -2131);
    EXPECT_TRUE(RequestsGone());
}

TEST_F(RequestTest, OnlyHTTPAndHTTPSAreSpoken) {
    // Each URL is refused before any connection, including a relative path with no scheme.
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/", "/relative"}) {
        CNetHTTP http(CFSTR("GET"));
        EXPECT_EQ(http.SendMessage(url, 80, nullptr, nullptr, true), -2131) << url;
        EXPECT_EQ(http.WaitForEnd(SuperString(), SuperString()), -2131) << url;
    }
    EXPECT_TRUE(RequestsGone());
}

TEST_F(RequestTest, AHeaderWithALineBreakIsRefused) {
    LoopbackHTTPServer server;
    CNetHTTP http(CFSTR("GET"));
    CCFDictionary headers(Fields({{"X-A", "1\r\nX-Injected: yes"}}));
    // A value holding CRLF fails the send with 1, and the server sees no request.
    EXPECT_EQ(http.SendMessage(server.URL("/x").c_str(), 80, headers.Get(), nullptr, true), 1);
    EXPECT_EQ(http.WaitForEnd(SuperString(), SuperString()), 1);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(UrlEncoding, FieldsAreJoinedInTheirOrderAndEncodedOneByOne) {
    CCFDictionary fields;
    fields.SetValue("b", "x y");
    fields.SetValue("a", 12);
    fields.SetValue("mail", "me+you@host");
    // Fields keep insertion order, numbers are written as text, and '+' and '@' are escaped;
    // passing false adds a leading '?'.
    EXPECT_EQ(CNetHTTP::UrlEncodedStr(fields.Get(), true), SuperString("b=x%20y&a=12&mail=me%2Byou%40host"));
    EXPECT_EQ(CNetHTTP::UrlEncodedStr(fields.Get(), false), SuperString("?b=x%20y&a=12&mail=me%2Byou%40host"));
    CCFDictionary none;
    // An empty dictionary yields an empty string, without a '?' either.
    EXPECT_EQ(CNetHTTP::UrlEncodedStr(none.Get(), false), SuperString());
}

TEST(UrlEncoding, ParsingDecodesValuesAndTheLaterKeyWins) {
    // The leading '?' is skipped. "a" appears twice and the later "x+y%2B" wins, with '+' read as
    // a space and %2B as '+', giving "x y+". "b=" and a bare "c" both give empty values, so three
    // keys remain.
    CCFDictionary dict(const_cast<CFMutableDictionaryRef>(CNetHTTP::CopyUrlEncodeStrAsDict("?a=1&b=&c&a=x+y%2B")));
    EXPECT_EQ(dict.GetCount(), 3);
    EXPECT_EQ(dict.GetAs_SString("a"), SuperString("x y+"));
    EXPECT_TRUE(dict.ContainsKey("b"));
    EXPECT_EQ(dict.GetAs_SString("b"), SuperString());
    EXPECT_TRUE(dict.ContainsKey("c"));
    EXPECT_EQ(dict.GetAs_SString("c"), SuperString());

    // Percent escapes decode to bytes, so the two %C3%A9 pairs become two UTF-8 characters.
    const std::map<SuperString, SuperString> map = CNetHTTP::CopyUrlEncodeStrAsMap("n=%C3%A9t%C3%A9&bad=%zz%4");
    EXPECT_EQ(map.at("n"), FromUTF8("\xC3\xA9t\xC3\xA9"));
    // A broken escape stays as it came.
    EXPECT_EQ(map.at("bad"), SuperString("%zz%4"));
    // An empty string parses to an empty dictionary.
    CCFDictionary empty(const_cast<CFMutableDictionaryRef>(CNetHTTP::CopyUrlEncodeStrAsDict("")));
    EXPECT_EQ(empty.GetCount(), 0);
}

} // namespace
