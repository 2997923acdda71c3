#pragma once
// An HTTP/1.1 request read as a stream, over libcurl's easy interface, in
// the shape the request code expects of the platform's HTTP streams: the
// request message goes out as it is, the response header comes before the
// body, and the client hears of bytes, errors and the end through a
// callback on the thread of the run loop the stream is scheduled on. Only
// http and https are spoken; TLS peers are always verified; redirects are
// followed, but never from https to http; bodies are never decompressed.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/HTTPResponseHeader.h"

class HTTPRunLoop;

// Stream errors, in the platform's numbering: the two TLS codes the request
// code knows, and the URL-loading codes for the rest.
enum : int {
    kHTTPStreamErr_TLSProtocol = -9800,         // the TLS handshake failed
    kHTTPStreamErr_CertificateInvalid = -9838,  // the peer's certificate was not trusted
    kHTTPStreamErr_BadURL = -1000,
    kHTTPStreamErr_TimedOut = -1001,
    kHTTPStreamErr_UnsupportedURL = -1002,      // also a redirect to a refused scheme
    kHTTPStreamErr_CannotFindHost = -1003,
    kHTTPStreamErr_CannotConnectToHost = -1004,
    kHTTPStreamErr_ConnectionLost = -1005,      // also a body cut short of its length
    kHTTPStreamErr_TooManyRedirects = -1007,
    kHTTPStreamErr_BadServerResponse = -1011,
    kHTTPStreamErr_OutOfMemory = -108,
    kHTTPStreamErr_IO = -36,
};

class HTTPReadStream : public std::enable_shared_from_this<HTTPReadStream> {
public:
    // The events, as bits.
    enum Event : unsigned {
        kEvent_None = 0,
        kEvent_OpenCompleted = 1,
        kEvent_HasBytesAvailable = 2,
        kEvent_ErrorOccurred = 8,
        kEvent_EndEncountered = 16,
    };
    using ClientCallback = void (*)(HTTPReadStream* stream, unsigned event, void* info);

    struct Message {
        std::string method = "GET";
        std::string url; // already escaped
        HTTPHeaderFields headers;
        bool hasBody = false;
        std::string body;
    };

    // Checks a URL the way the stream will read it: an absolute http or
    // https URL; false for anything else. Scheme and host are handed back
    // when asked.
    static bool CheckURL(const std::string& url, std::string* scheme = nullptr, std::string* host = nullptr);

    // Null when the message cannot be sent: a URL CheckURL refuses, a
    // header name or value holding a line break or a zero byte, or no
    // handle from the stack.
    static std::shared_ptr<HTTPReadStream> Create(const Message& message);

    HTTPReadStream(const HTTPReadStream&) = delete;
    HTTPReadStream& operator=(const HTTPReadStream&) = delete;
    ~HTTPReadStream();

    // Any thread. A null callback removes the client; the call returns only
    // once a callback running on the loop's thread has returned, so that
    // the client is never called again after it.
    bool SetClient(unsigned events, ClientCallback callback, void* info);
    // Before Open, on the loop's thread.
    void Schedule(const std::shared_ptr<HTTPRunLoop>& loop);
    // The request goes out at the loop's next turn. False without a loop.
    bool Open();
    // Any thread: no event is delivered any more and the loop lets the
    // transfer go at its next turn.
    void Close();

    // In the client's callback of a bytes-available event: copies at most
    // max of the bytes that came and answers their number (0 when there are
    // none); -1 once the stream failed.
    long Read(unsigned char* buffer, long max);
    // The status and fields of the last response header that came (a
    // redirect's own header is replaced by the next); false before any.
    // On the loop's thread, or after the end.
    bool CopyResponseHeader(int* status, HTTPHeaderFields* fields);
    // The stream's error once it failed, else 0.
    int GetError() const { return i_error.load(); }

    // Tests trust a server of their own: its certificate (PEM) becomes the
    // one trusted authority of the streams made afterwards; an empty text
    // gives the system's authorities back. Verification itself stays on.
    static void SetTrustedCertificateForTests(const std::string& pem);

    // The number of the stack's code, for logs.
    int GetStackCode() const { return i_stackCode.load(); }

private:
    friend class HTTPRunLoop;
    HTTPReadStream() = default;

    static size_t CB_S_Write(char* data, size_t size, size_t count, void* info);
    static size_t CB_S_Header(char* data, size_t size, size_t count, void* info);
    size_t Received(const char* data, size_t size);
    // Loop thread: curl finished the transfer with that code.
    void Finished(int curlCode);
    // Calls the client with an event it asked for, unless closed.
    void Deliver(unsigned event);

    void* i_easy = nullptr;        // CURL*
    void* i_headerList = nullptr;  // curl_slist*
    std::string i_body;            // sent from here: curl does not copy it
    // The loop holds its streams while they run, not the other way round.
    std::weak_ptr<HTTPRunLoop> i_loop;

    std::recursive_mutex i_clientMutex; // held while the client is called
    ClientCallback i_callback = nullptr;
    void* i_info = nullptr;
    unsigned i_events = 0;

    std::atomic<bool> i_openB{false};
    std::atomic<bool> i_closeB{false};
    bool i_inMultiB = false; // loop thread only
    bool i_finishedB = false;
    // Loop thread: a hop of the redirect chain was https, and a later one
    // came back over plain http (refused, as the first hop's scheme alone
    // bounds the redirects curl itself allows).
    bool i_secureHopB = false;
    bool i_downgradeB = false;

    // The bytes of the write callback not yet read, while it runs.
    const char* i_pending = nullptr;
    size_t i_pendingSize = 0;

    // The response header being read, and the last complete one.
    std::mutex i_headerMutex;
    HTTPResponseHeader i_header;

    std::atomic<int> i_error{0};
    std::atomic<int> i_stackCode{0};
};
