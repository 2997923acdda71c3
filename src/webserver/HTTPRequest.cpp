/*
 * Assembles an HTTP request incrementally. Append adds each block to i_bytes, looks for the empty
 * line that ends the head, and then has ParseHead split out the request line and header fields
 * once. After that, it compares the bytes past the head with Content-Length. Refusals are sticky
 * states that RefusalStatus maps to 431, 413 or 400. HTTPResponse keeps its fields in order and
 * writes them with a computed Content-Length. EqualNoCase serves every header lookup.
 */
#include "webserver/HTTPRequest.h"

#include <cctype>
#include <cstdlib>

// Characters pass through unsigned char before tolower, so bytes above 127 are not handed over as
// negative values. Strings of different lengths fail at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// Spaces and tabs are removed at the front; spaces, tabs and CR at the back, so a CRLF line also
// loses its CR.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The end of the head: after the first empty line (CRLF CRLF, or a bare LF
// LF from a lenient client); npos while there is none.
size_t FindHeadEnd(const std::string& bytes, size_t from) {
    // For "GET / HTTP/1.1\r\n\r\n", the last LF has '\r' and '\n' before it, so the result is i+1,
    // which is the full length and the start of the body.
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        if (i >= 1 && bytes[i - 1] == '\n') return i + 1;
        if (i >= 2 && bytes[i - 1] == '\r' && bytes[i - 2] == '\n') return i + 1;
    }
    return std::string::npos;
}

} // namespace

HTTPRequest::State HTTPRequest::Append(const char* bytes, size_t n) {
    // Refused states are final: later bytes are neither stored nor parsed.
    if (i_state == kHeadTooLarge || i_state == kBodyTooLarge || i_state == kBadRequest) return i_state;
    const size_t before = i_bytes.size();
    i_bytes.append(bytes, n);
    // Once complete, extra bytes are stored, and so show up in Body, but nothing is parsed again.
    if (i_state == kComplete) return i_state;
    if (!HeaderComplete()) {
        // Search from a little before the new bytes: the empty line may
        // straddle two blocks.
        const size_t end = FindHeadEnd(i_bytes, before >= 3 ? before - 3 : 0);
        if (end == std::string::npos) {
            // Without an empty line, more than 16 KiB gives 431. Below that, the request keeps
            // collecting.
            if (i_bytes.size() > kMaxHeadBytes) i_state = kHeadTooLarge;
            return i_state;
        }
        // An empty line found only beyond the limit is refused just the same.
        if (end > kMaxHeadBytes) return i_state = kHeadTooLarge;
        i_headEnd = end;
        i_state = ParseHead();
        if (i_state != kCollecting) return i_state;
    }
    const long long length = ContentLength();
    // For example, with Content-Length 10 and the head ending at 100, 105 bytes stay kCollecting
    // and 110 become kComplete. A length of 0 or less completes at once.
    if (length > 0 && static_cast<long long>(i_bytes.size() - i_headEnd) < length) return i_state = kCollecting;
    return i_state = kComplete;
}

HTTPRequest::State HTTPRequest::ParseHead() {
    std::string_view head(i_bytes.data(), i_headEnd);
    // The head always ends in LF, so the first line is cut at its LF.
    size_t lineEnd = head.find('\n');
    std::string_view line = Trim(head.substr(0, lineEnd));
    // The request line: method, target, version, one blank apart.
    const size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos || sp1 == 0) return kBadRequest;
    i_method = std::string(line.substr(0, sp1));
    std::string_view rest = Trim(line.substr(sp1 + 1));
    const size_t sp2 = rest.find(' ');
    // For "GET /a?b=1 HTTP/1.1", this gives method GET, URL "/a?b=1" and version "HTTP/1.1". With
    // no second blank, the URL is the rest of the line and the version is empty.
    i_url = std::string(rest.substr(0, sp2));
    i_version = sp2 == std::string_view::npos ? std::string() : std::string(Trim(rest.substr(sp2 + 1)));
    if (i_url.empty()) return kBadRequest;
    size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 1;
    while (pos < head.size()) {
        size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view field = head.substr(pos, end - pos);
        pos = end + 1;
        if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
        // An empty field is the blank line that ends the head, so parsing stops there.
        if (field.empty()) break;
        const size_t colon = field.find(':');
        // A line without a colon or with an empty name is skipped instead of refusing the request.
        if (colon == std::string_view::npos || colon == 0) continue;
        i_headers.emplace_back(std::string(Trim(field.substr(0, colon))), std::string(Trim(field.substr(colon + 1))));
    }
    // The announced length is checked as soon as the head is parsed, so a body over 1 MiB is
    // refused with 413 before it arrives.
    if (ContentLength() > static_cast<long long>(kMaxBodyBytes)) return kBodyTooLarge;
    return kCollecting;
}

// Without a '?', find gives npos and substr returns the whole URL.
std::string HTTPRequest::Path() const { return i_url.substr(0, i_url.find('?')); }

std::string HTTPRequest::Query() const {
    const size_t q = i_url.find('?');
    return q == std::string::npos ? std::string() : i_url.substr(q + 1);
}

std::string HTTPRequest::Header(std::string_view name) const {
    for (const auto& [k, v] : i_headers)
        if (EqualNoCase(k, name)) return v;
    return {};
}

bool HTTPRequest::HasHeader(std::string_view name) const {
    for (const auto& kv : i_headers)
        if (EqualNoCase(kv.first, name)) return true;
    return false;
}

std::string HTTPRequest::Body() const {
    if (!HeaderComplete()) return {};
    // Everything after the head, including bytes appended after the request became complete.
    return i_bytes.substr(i_headEnd);
}

long long HTTPRequest::ContentLength() const {
    const std::string text = Header("Content-Length");
    if (text.empty()) return 0;
    // Digits after optional blanks and sign; anything else is 0. A number
    // too large for the type saturates, which the body limit refuses.
    errno = 0;
    // "12abc" gives 12, "abc" gives 0 and "-5" gives -5, which Append treats like no body.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return n;
}

int HTTPRequest::RefusalStatus() const {
    switch (i_state) {
    case kHeadTooLarge: return 431;
    case kBodyTooLarge: return 413;
    case kBadRequest: return 400;
    default: return 0;
    }
}

void HTTPResponse::SetHeader(const std::string& name, const std::string& value) {
    for (auto& kv : i_headers)
        if (EqualNoCase(kv.first, name)) {
            kv.second = value;
            return;
        }
    i_headers.emplace_back(name, value);
}

std::string HTTPResponse::Header(std::string_view name) const {
    for (const auto& [k, v] : i_headers)
        if (EqualNoCase(k, name)) return v;
    return {};
}

std::string HTTPResponse::Serialize() const {
    std::string out = "HTTP/1.1 " + std::to_string(i_status) + " " + i_reason + "\r\n";
    for (const auto& [k, v] : i_headers) {
        // A field never carries a line break into the reply.
        std::string value = v;
        for (char& c : value)
            if (c == '\r' || c == '\n') c = ' ';
        out += k + ": " + value + "\r\n";
    }
    // The length is always written last, computed from the body as it is.
    out += "Content-Length: " + std::to_string(i_body.size()) + "\r\n\r\n";
    out += i_body;
    return out;
}
