// A response header read line by line as the server sent it.

#include <gtest/gtest.h>

#include "platform/http/HTTPResponseHeader.h"

namespace {

// Hands each line to AddLine in the given order, blank terminators included, as a reader would
// receive them.
HTTPResponseHeader Read(std::initializer_list<const char*> lines) {
    HTTPResponseHeader header;
    for (const char* line : lines) header.AddLine(line);
    return header;
}

TEST(HTTPResponseHeader, TheLastCompleteResponseCounts) {
    struct Case {
        const char* name;
        HTTPResponseHeader header;
        bool complete;
        int status;
        HTTPHeaderFields fields;
    };
    // A blank line closes a response, and the last closed one supplies the status and fields. So
    // the redirect's Location is dropped, and after "100 Continue" the unterminated 200 does not
    // count. Values lose trailing blanks and a folded line joins with one space. Lines before the
    // status line, without a name or colon, or after the end are ignored. An out-of-range status
    // reads as 0.
    const Case cases[] = {
        {"plain", Read({"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "X-A:b \r\n", "\r\n"}), true, 200,
         {{"Content-Length", "5"}, {"X-A", "b"}}},
        {"redirect then answer",
         Read({"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "\r\n"}), true, 404,
         {}},
        {"interim answer", Read({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "A: 1\r\n"}), true, 100,
         {}},
        {"folded", Read({"HTTP/1.1 200 OK\n", "A: one\n", "  two\n", "\n"}), true, 200, {{"A", "one two"}}},
        {"trailers and junk ignored",
         Read({"junk: before\r\n", "HTTP/1.1 200 OK\r\n", ": no name\r\n", "no colon\r\n", "\r\n", "Trailer: t\r\n"}),
         true, 200, {}},
        {"unfinished", Read({"HTTP/1.1 200 OK\r\n", "A: 1\r\n"}), false, 0, {}},
        {"bad status", Read({"HTTP/1.1 99999 Huge\r\n", "\r\n"}), true, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.header.IsComplete(), c.complete) << c.name;
        EXPECT_EQ(c.header.Status(), c.status) << c.name;
        EXPECT_EQ(c.header.Fields(), c.fields) << c.name;
    }
}

} // namespace
