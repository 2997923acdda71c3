// The request parser and the reply builder: a request is complete at its
// empty line or once its announced body is in, however its bytes were cut;
// the head and the body have their limits; a reply's fields and body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webserver/HTTPRequest.h"

namespace {

// Feeds the blocks one by one and answers the state after each.
std::vector<HTTPRequest::State> Feed(HTTPRequest& r, const std::vector<std::string>& blocks) {
    // One state per block, so the vector lines up index by index with a case's expected states.
    std::vector<HTTPRequest::State> states;
    for (const std::string& b : blocks) states.push_back(r.Append(b.data(), b.size()));
    return states;
}

using S = HTTPRequest::State;

// Each case feeds its blocks into a fresh parser. The states must match call by call, and Body
// must hold every byte after the head. In the "more body" case, 10 bytes arrive with the head and
// 20 after, and all 30 are kept although 20 were announced. "   3xyz" is read as 3, so the head
// alone stays collecting until "abc" arrives.
TEST(HTTPRequestParser, CompletenessWhateverTheCuts) {
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::vector<S> states;
        std::string body;
    } cases[] = {
        {"head cut inside the empty line",
         {"GET /a?b=1 HTTP/1.1\r\nHost: x\r\n\r", "\n"},
         {S::kCollecting, S::kComplete},
         ""},
        {"byte by byte",
         {"G", "ET / HTTP/1.1\r", "\n", "\r", "\n"},
         {S::kCollecting, S::kCollecting, S::kCollecting, S::kCollecting, S::kComplete},
         ""},
        {"body of 20 in two blocks of 10",
         {"POST /p HTTP/1.1\r\nContent-Length: 20\r\n\r\n", "aaaaaaaaaa", "bbbbbbbbbb"},
         {S::kCollecting, S::kCollecting, S::kComplete},
         "aaaaaaaaaabbbbbbbbbb"},
        {"more body than announced is kept whole",
         {"POST /p HTTP/1.1\r\nContent-Length: 20\r\n\r\n0123456789", "01234567890123456789"},
         {S::kCollecting, S::kComplete},
         "012345678901234567890123456789"},
        {"no length: complete at the head's end",
         {"POST /p HTTP/1.1\r\n\r\nf=1"},
         {S::kComplete},
         "f=1"},
        {"a length that is no number counts as none",
         {"POST /p HTTP/1.1\r\ncontent-length: abc\r\n\r\n"},
         {S::kComplete},
         ""},
        {"leading blanks and digits of the length",
         {"POST /p HTTP/1.1\r\nContent-Length:   3xyz\r\n\r\n", "abc"},
         {S::kCollecting, S::kComplete},
         "abc"},
        {"bare line feeds",
         {"GET / HTTP/1.0\nA: b\n\n"},
         {S::kComplete},
         ""},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's text, since every case runs in one test.
        SCOPED_TRACE(c.what);
        // A new parser per case, so nothing collected by one case leaks into the next.
        HTTPRequest r;
        EXPECT_EQ(Feed(r, c.blocks), c.states);
        EXPECT_EQ(r.Body(), c.body);
    }
}

// The method keeps its case ("post"). The URL is split at '?' into Path and Query with percent
// escapes left as sent. Field names match regardless of case, and values lose surrounding blanks
// ("  spaced  " becomes "spaced"). An absent field reads as empty and HasHeader is false.
TEST(HTTPRequestParser, RequestLineAndFieldsWithoutRegardToCase) {
    HTTPRequest r;
    const std::string text = "post /songs?x=%41&y HTTP/1.1\r\nCOOKIE: a=1\r\nX-Two:  spaced  \r\n\r\n";
    ASSERT_EQ(r.Append(text.data(), text.size()), S::kComplete);
    EXPECT_EQ(r.Method(), "post");
    EXPECT_EQ(r.URL(), "/songs?x=%41&y");
    EXPECT_EQ(r.Path(), "/songs");
    EXPECT_EQ(r.Query(), "x=%41&y");
    EXPECT_EQ(r.Version(), "HTTP/1.1");
    EXPECT_EQ(r.Header("cookie"), "a=1");
    EXPECT_EQ(r.Header("x-two"), "spaced");
    EXPECT_EQ(r.Header("missing"), "");
    EXPECT_FALSE(r.HasHeader("missing"));
}

// Each refusal pairs its state with a status: 431 for the head, 413 for the body, 400 for a
// malformed request line. A request still collecting reports 0.
TEST(HTTPRequestParser, LimitsAndMalformedRequestsAreRefusedWithTheirStatus) {
    // bigHead ends its head well past 16 KB. endless never sends its empty line, yet its 19-byte
    // prefix plus 16384 bytes already passes the limit, so it is refused without waiting for more.
    const std::string bigHead = "GET / HTTP/1.1\r\nX: " + std::string(17 * 1024, 'a') + "\r\n\r\n";
    const std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'a');
    struct Case {
        const char* what;
        std::string text;
        S state;
        int status;
    } cases[] = {
        {"17 KB head", bigHead, S::kHeadTooLarge, 431},
        {"a head that never ends past 16 KB", endless, S::kHeadTooLarge, 431},
        {"2 MB announced", "POST / HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n", S::kBodyTooLarge, 413},
        {"a length past 64 bits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         S::kBodyTooLarge, 413},
        {"1 MB exactly is allowed", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", S::kCollecting, 0},
        {"no URL", "GET\r\n\r\n", S::kBadRequest, 400},
        {"empty request line", "\r\n\r\n", S::kBadRequest, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HTTPRequest r;
        EXPECT_EQ(r.Append(c.text.data(), c.text.size()), c.state);
        // Read right after the single Append, so the status belongs to that call's outcome.
        EXPECT_EQ(r.RefusalStatus(), c.status);
    }
    // A head just within the limit is read.
    HTTPRequest fits;
    std::string head = "GET / HTTP/1.1\r\nX: ";
    // The prefix is 19 bytes, so 16384 - 19 - 4 = 16361 'b's plus the closing 4 bytes give exactly
    // 16384, which shows the limit is inclusive.
    head += std::string(16 * 1024 - head.size() - 4, 'b') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 16u * 1024);
    EXPECT_EQ(fits.Append(head.data(), head.size()), S::kComplete);
}

// Setting "set-cookie" after "Set-Cookie" replaces the value but keeps the first spelling and
// position. CR LF inside a value becomes two spaces, so the value cannot start a field of its own.
// Content-Length is added from the body's 8 bytes after the set fields. The status line carries
// 404 with the reason text OK.
TEST(HTTPResponseBuilder, StatusFieldsAndBody) {
    HTTPResponse r(404);
    r.SetHeader("Content-Type", "text/html");
    r.SetHeader("Set-Cookie", "a=1");
    r.SetHeader("set-cookie", "a=2\r\nInjected: yes");
    r.SetBody("<p>x</p>");
    EXPECT_EQ(r.Serialize(), "HTTP/1.1 404 OK\r\n"
                             "Content-Type: text/html\r\n"
                             "Set-Cookie: a=2  Injected: yes\r\n"
                             "Content-Length: 8\r\n"
                             "\r\n"
                             "<p>x</p>");
}

} // namespace
