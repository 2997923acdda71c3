/*
 * Builds a libcurl easy handle from a Message and carries the transfer's results back to the
 * client. Create checks the URL, method and header text before it sets the options; the handle
 * points into the stream's own body and header list, and all three are freed with the stream.
 * While the run loop drives the handle, CB_S_Header feeds the response header and watches each
 * hop's scheme, CB_S_Write hands body bytes to the client through Read, and Finished maps curl's
 * code to the end event or the error event.
 */
#include "platform/http/HTTPReadStream.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/http/HTTPRunLoop.h"

namespace {

// Create copies this into each new handle under the lock, so a later change reaches only the
// streams made after it.
std::mutex s_trustMutex;
std::string s_testTrust;

void GlobalInit() {
    static std::once_flag once;
    // curl_global_init must run before any handle is made; call_once runs it once for the process,
    // even when threads race to the first stream.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// A line break would end the header line and start one of the sender's
// choosing.
bool IsSafeHeaderText(const std::string& text) {
    // The explicit length of 3 puts the zero byte in the set; as a C string, the set would end
    // before it.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool HasField(const HTTPHeaderFields& fields, const char* name) {
    const std::string wanted = Lower(name);
    // Header names are compared without case, so "content-type" counts as "Content-Type".
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return Lower(f.first) == wanted; });
}

int MapCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kHTTPStreamErr_UnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return kHTTPStreamErr_BadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kHTTPStreamErr_CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return kHTTPStreamErr_CannotConnectToHost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return kHTTPStreamErr_BadServerResponse;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return kHTTPStreamErr_ConnectionLost;
    case CURLE_OPERATION_TIMEDOUT:
        return kHTTPStreamErr_TimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return kHTTPStreamErr_TooManyRedirects;
    case CURLE_OUT_OF_MEMORY:
        return kHTTPStreamErr_OutOfMemory;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return kHTTPStreamErr_CertificateInvalid;
    case CURLE_SSL_CONNECT_ERROR:
        return kHTTPStreamErr_TLSProtocol;
    default:
        return kHTTPStreamErr_IO;
    }
}

} // namespace

void HTTPReadStream::SetTrustedCertificateForTests(const std::string& pem) {
    std::lock_guard lock(s_trustMutex);
    s_testTrust = pem;
}

bool HTTPReadStream::CheckURL(const std::string& url, std::string* scheme, std::string* host) {
    GlobalInit();
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool ok = false;
    // No flags: a URL without a scheme is refused, and so are spaces.
    if (url.find('\0') == std::string::npos && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* schemeText = nullptr;
        char* hostText = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &schemeText, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &hostText, 0) == CURLUE_OK) {
            const std::string s = Lower(schemeText);
            // The scheme counts in any case; an empty host is refused.
            ok = (s == "http" || s == "https") && hostText[0] != '\0';
            if (ok && scheme) *scheme = s;
            if (ok && host) *host = hostText;
        }
        curl_free(schemeText);
        curl_free(hostText);
    }
    curl_url_cleanup(parsed);
    return ok;
}

std::shared_ptr<HTTPReadStream> HTTPReadStream::Create(const Message& message) {
    GlobalInit();
    std::string scheme;
    if (!CheckURL(message.url, &scheme)) return nullptr;
    // A colon in a name would end the name early and turn the rest into part of the value.
    for (const auto& [name, value] : message.headers)
        if (name.empty() || name.find(':') != std::string::npos || !IsSafeHeaderText(name) ||
            !IsSafeHeaderText(value))
            return nullptr;
    // A blank in the method would add words to the request line.
    if (message.method.empty() || !IsSafeHeaderText(message.method) ||
        message.method.find(' ') != std::string::npos)
        return nullptr;

    std::shared_ptr<HTTPReadStream> stream(new HTTPReadStream);
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    stream->i_easy = easy;
    stream->i_body = message.body;

    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) {
            list = grown;
            return true;
        }
        return false;
    };
    bool ok = true;
    for (const auto& [name, value] : message.headers)
        // An empty value is written "Name;": "Name:" would take the field out.
        ok = ok && add(value.empty() ? name + ";" : name + ": " + value);
    // Nothing but the caller's fields and the transport's own: no implied
    // form type for a body, no "Expect: 100-continue" wait.
    if (!HasField(message.headers, "Content-Type")) ok = ok && add("Content-Type:");
    if (!HasField(message.headers, "Expect")) ok = ok && add("Expect:");
    // The list is stored before the check so that the destructor frees a partial list when an
    // append failed.
    stream->i_headerList = list;
    if (!ok) return nullptr;

    curl_easy_setopt(easy, CURLOPT_URL, message.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, stream.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may not take an https request to plain http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // The 17th redirect ends the transfer with kHTTPStreamErr_TooManyRedirects.
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The receive buffer of the curl tool: a large download takes a sixth
    // of the reads of the 16 KB default.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 100L * 1024);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard lock(s_trustMutex);
        if (!s_testTrust.empty()) {
            // CURL_BLOB_COPY makes curl keep its own copy, so s_testTrust may change once the lock
            // is let go.
            curl_blob trust{s_testTrust.data(), s_testTrust.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trust);
        }
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HTTPReadStream::CB_S_Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, stream.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HTTPReadStream::CB_S_Header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, stream.get());

    if (message.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (message.method == "GET" && !message.hasBody) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // The body is sent from i_body with an explicit size, so zero bytes inside it go out too,
        // and an empty body sends a length of 0.
        if (message.hasBody || message.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(stream->i_body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, stream->i_body.data());
        }
        // Other methods keep curl's handling of the body and replace only the word on the request
        // line: a PUT with a body goes out with that body under "PUT", and a DELETE without one
        // goes out as a bare "DELETE".
        if (message.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, message.method.c_str());
    }
    return stream;
}

HTTPReadStream::~HTTPReadStream() {
    // Never inside a multi handle by now: the loop lets a stream go before
    // its last reference, or its own end removed it.
    if (i_easy) curl_easy_cleanup(static_cast<CURL*>(i_easy));
    if (i_headerList) curl_slist_free_all(static_cast<curl_slist*>(i_headerList));
}

bool HTTPReadStream::SetClient(unsigned events, ClientCallback callback, void* info) {
    // The same recursive mutex is held while the client is called, so a call from another thread
    // waits for a running callback to return, and a call from inside the callback goes through.
    std::lock_guard lock(i_clientMutex);
    i_callback = callback;
    i_info = callback ? info : nullptr;
    i_events = callback ? events : 0;
    return true;
}

void HTTPReadStream::Schedule(const std::shared_ptr<HTTPRunLoop>& loop) {
    i_loop = loop;
}

bool HTTPReadStream::Open() {
    // Refused without a live loop or once closed. Add keeps a stream in the loop's list only once,
    // and WakeUp ends the loop's wait so the request starts without waiting out the poll.
    std::shared_ptr<HTTPRunLoop> loop = i_loop.lock();
    if (!loop || i_closeB) return false;
    i_openB = true;
    loop->Add(shared_from_this());
    loop->WakeUp();
    return true;
}

void HTTPReadStream::Close() {
    // The flag is set first, so the loop, Received and Deliver stop calling the client even before
    // SetClient gets the mutex.
    i_closeB = true;
    SetClient(0, nullptr, nullptr);
    if (std::shared_ptr<HTTPRunLoop> loop = i_loop.lock()) loop->WakeUp();
}

long HTTPReadStream::Read(unsigned char* buffer, long max) {
    if (i_error.load()) return -1;
    // i_pending is set only while Received runs, so outside a bytes event there is nothing to
    // read.
    if (max <= 0 || !i_pending) return 0;
    const size_t n = std::min(i_pendingSize, size_t(max));
    std::memcpy(buffer, i_pending, n);
    // Advancing the window lets a client take a chunk in several reads: 100 bytes read 40 at a
    // time answer 40, 40, then 20.
    i_pending += n;
    i_pendingSize -= n;
    return long(n);
}

bool HTTPReadStream::CopyResponseHeader(int* status, HTTPHeaderFields* fields) {
    std::lock_guard lock(i_headerMutex);
    if (!i_header.IsComplete()) return false;
    if (status) *status = i_header.Status();
    if (fields) *fields = i_header.Fields();
    return true;
}

size_t HTTPReadStream::CB_S_Write(char* data, size_t size, size_t count, void* info) {
    // Received always answers the full size, because curl ends the transfer on any other count.
    return static_cast<HTTPReadStream*>(info)->Received(data, size * count);
}

size_t HTTPReadStream::CB_S_Header(char* data, size_t size, size_t count, void* info) {
    auto* stream = static_cast<HTTPReadStream*>(info);
    std::string line(data, size * count);
    if (line.compare(0, 5, "HTTP/") == 0) {
        // Each hop's answer starts with its status line; the URL it came
        // from is the hop's.
        char* url = nullptr;
        curl_easy_getinfo(static_cast<CURL*>(stream->i_easy), CURLINFO_EFFECTIVE_URL, &url);
        const std::string scheme = url ? Lower(std::string(url).substr(0, std::string(url).find(':'))) : "";
        if (scheme == "https") stream->i_secureHopB = true;
        if (scheme == "http" && stream->i_secureHopB) {
            stream->i_downgradeB = true;
            return 0; // ends the transfer
        }
    }
    std::lock_guard lock(stream->i_headerMutex);
    stream->i_header.AddLine(line);
    return size * count;
}

size_t HTTPReadStream::Received(const char* data, size_t size) {
    std::lock_guard lock(i_clientMutex);
    i_pending = data;
    i_pendingSize = size;
    // A client reads in pieces of its own size: the event comes again while
    // it takes bytes. What it leaves is dropped, as it no longer wants them.
    while (i_pendingSize > 0 && !i_closeB && i_callback && (i_events & kEvent_HasBytesAvailable)) {
        const size_t before = i_pendingSize;
        i_callback(this, kEvent_HasBytesAvailable, i_info);
        if (i_pendingSize == before) break;
    }
    i_pending = nullptr;
    i_pendingSize = 0;
    return size;
}

void HTTPReadStream::Finished(int curlCode) {
    i_finishedB = true;
    // A refused downgrade shows up as curl's write error, so it is reported as
    // kHTTPStreamErr_UnsupportedURL instead; a handle the loop could not start (CURLE_FAILED_INIT)
    // maps to kHTTPStreamErr_IO.
    const int err = i_downgradeB ? kHTTPStreamErr_UnsupportedURL : MapCurlCode(CURLcode(curlCode));
    i_stackCode = curlCode;
    // The error is stored before the event, so GetError and Read in the client's callback already
    // see it.
    i_error = err;
    Deliver(err ? kEvent_ErrorOccurred : kEvent_EndEncountered);
}

void HTTPReadStream::Deliver(unsigned event) {
    std::lock_guard lock(i_clientMutex);
    if (!i_closeB && i_callback && (i_events & event)) i_callback(this, event, i_info);
}
