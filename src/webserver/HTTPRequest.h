#pragma once
// One HTTP request assembled from the bytes of a connection as they come:
// the head is complete at its empty line, header names are found without
// regard to case, and the body is what came after the head. The head and
// the announced body have limits; a request past them is refused with the
// status to answer.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HTTPRequest {
public:
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;

    enum State {
        kCollecting,  // more bytes are needed
        kComplete,    // the head (and the announced body) are here
        kHeadTooLarge,   // 431
        kBodyTooLarge,   // 413
        kBadRequest,     // 400: no request line, no URL
    };

    // Adds bytes and answers the state. Once the request is complete or
    // refused, later bytes are kept in the body (complete) or ignored.
    State Append(const char* bytes, size_t n);
    State GetState() const { return i_state; }
    bool HeaderComplete() const { return i_headEnd != std::string::npos; }

    const std::string& Method() const { return i_method; }
    // The request target as sent: path and query, not decoded.
    const std::string& URL() const { return i_url; }
    // The target up to its "?"; the query after it (empty without one).
    std::string Path() const;
    std::string Query() const;
    const std::string& Version() const { return i_version; }
    // The first field of the name, without regard to case; empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return i_headers; }
    // The body received so far.
    std::string Body() const;
    // The announced body length: the leading decimal number of the field
    // (C conversion), 0 without one.
    long long ContentLength() const;
    // Every byte received.
    const std::string& Raw() const { return i_bytes; }

    // The status of a refused request's reply (431, 413, 400), 0 otherwise.
    int RefusalStatus() const;

private:
    State ParseHead();

    std::string i_bytes;
    size_t i_headEnd = std::string::npos; // offset of the body
    State i_state = kCollecting;
    std::string i_method;
    std::string i_url;
    std::string i_version;
    std::vector<std::pair<std::string, std::string>> i_headers;
};

// A reply: status line "HTTP/1.1 <status> <reason>", the fields in the order
// set (a field set again is replaced), an empty line and the body.
class HTTPResponse {
public:
    explicit HTTPResponse(int status, std::string reason = "OK") : i_status(status), i_reason(std::move(reason)) {}
    void SetHeader(const std::string& name, const std::string& value);
    void SetBody(std::string body) { i_body = std::move(body); }
    int Status() const { return i_status; }
    const std::string& Body() const { return i_body; }
    std::string Header(std::string_view name) const;
    std::string Serialize() const;

private:
    int i_status;
    std::string i_reason;
    std::vector<std::pair<std::string, std::string>> i_headers;
    std::string i_body;
};

// Equal without regard to ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);
