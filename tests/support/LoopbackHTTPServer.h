#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests and benchmarks, scripted per
// path: each handler writes the raw response itself, so that it can stall,
// cut a body short or reset the connection. Every request received is kept
// as a table. With tls it speaks TLS with a self-signed certificate made at
// start, which no client trusts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackHTTPServer {
public:
    // One parsed request: method and target come from the request line, and headers keep their
    // order, duplicates and names as sent.
    struct Request {
        std::string method;
        std::string target; // as sent: path and query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string threadName; // not used by the server; tests may fill it

        // The first field of that name, in any case; "" when missing.
        std::string Header(const std::string& name) const {
            for (const auto& [k, v] : headers)
                if (Same(k, name)) return v;
            return "";
        }
        // How many fields of that name came.
        size_t HeaderCount(const std::string& name) const {
            return size_t(std::count_if(headers.begin(), headers.end(), [&](const auto& f) { return Same(f.first, name); }));
        }
        // Compares case-insensitively once the lengths match, so "content-length" matches
        // "Content-Length".
        static bool Same(const std::string& a, const std::string& b) {
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return tolower(x) == tolower(y); });
        }
    };

    // The handler's view of one accepted socket; it lives on the worker's stack for the length of
    // Serve, which closes it afterwards in Finish.
    class Connection {
    public:
        // False once the peer is gone.
        bool Send(const std::string& bytes) {
            // Loops because send and SSL_write may take only part of the bytes; MSG_NOSIGNAL makes
            // a write to a closed peer return an error instead of raising SIGPIPE.
            size_t done = 0;
            while (done < bytes.size()) {
                const long n = i_ssl ? SSL_write(i_ssl, bytes.data() + done, int(bytes.size() - done))
                                     : ::send(i_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return false;
                done += size_t(n);
            }
            return true;
        }
        // A plain response with a body and the given extra header lines
        // (each ending in "\r\n"); Content-Length unless withLength is false.
        bool Reply(int status, const std::string& body, const std::string& extra = "", bool withLength = true) {
            // For Reply(200, "abc") the bytes are "HTTP/1.1 200 OK\r\n", the extra lines,
            // "Content-Length: 3\r\n", "Connection: close\r\n\r\n" and "abc"; without withLength
            // the client finds the body's end only when the connection closes.
            std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + extra;
            if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            return Send(head + body);
        }
        // Resets the connection: the peer sees a reset, not an end.
        void Reset() {
            // A linger of zero seconds makes close discard unsent data and send a reset; the flag
            // keeps Finish from shutting down first, which would send an orderly end instead.
            linger l{1, 0};
            setsockopt(i_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            i_resetB = true;
        }
        // Waits until the server stops or the seconds pass; false when stopped.
        bool Sleep(double seconds) {
            // wait_for with a predicate returns the predicate's value, so the result is true only
            // when the time ran out before the destructor set the stopping flag.
            std::unique_lock lock(i_server->i_mutex);
            return !i_server->i_cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                            [&] { return i_server->i_stoppingB; });
        }

    private:
        friend class LoopbackHTTPServer;
        static const char* Reason(int status) {
            switch (status) {
            case 200:
                return "OK";
            case 206:
                return "Partial Content";
            case 302:
                return "Found";
            case 404:
                return "Not Found";
            default:
                return "Status";
            }
        }
        // Set by Serve before the handler runs; i_ssl stays null without TLS.
        LoopbackHTTPServer* i_server = nullptr;
        int i_fd = -1;
        SSL* i_ssl = nullptr;
        bool i_resetB = false;
    };

    using Handler = std::function<void(const Request&, Connection&)>;

    // Port 0 lets the kernel pick a free port, read back with getsockname; the acceptor thread
    // starts last, once i_port and i_ctx are set.
    explicit LoopbackHTTPServer(bool tls = false) {
        if (tls) MakeTLS();
        i_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(i_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(i_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(i_listen, 128);
        socklen_t length = sizeof address;
        getsockname(i_listen, reinterpret_cast<sockaddr*>(&address), &length);
        i_port = ntohs(address.sin_port);
        i_acceptor = std::thread([this] { Accept(); });
    }

    // Order matters: the flag and notify end any handler's Sleep, and shutdown on the listening
    // socket makes the blocked accept4 fail, so Accept sees the flag and returns. Only then are
    // the workers taken out under the lock and joined without it, since a finishing worker may
    // still take the lock. The TLS context is freed after every worker that uses it has ended.
    ~LoopbackHTTPServer() {
        {
            std::lock_guard lock(i_mutex);
            i_stoppingB = true;
        }
        i_cv.notify_all();
        ::shutdown(i_listen, SHUT_RDWR);
        i_acceptor.join();
        ::close(i_listen);
        std::vector<std::unique_ptr<Worker>> workers;
        {
            std::lock_guard lock(i_mutex);
            workers.swap(i_workers);
        }
        for (auto& w : workers) w->thread.join();
        if (i_ctx) SSL_CTX_free(i_ctx);
    }

    // Answers requests whose path (the target before "?") is path.
    void On(const std::string& path, Handler handler) {
        std::lock_guard lock(i_mutex);
        // Replaces any earlier handler for the same path; it may be called while the server runs.
        i_handlers[path] = std::move(handler);
    }

    int Port() const { return i_port; }
    // The TLS server's certificate, PEM; empty without TLS.
    const std::string& CertificatePEM() const { return i_certPEM; }
    std::string URL(const std::string& target) const {
        return std::string(i_ctx ? "https" : "http") + "://127.0.0.1:" + std::to_string(i_port) + target;
    }
    // Returns a copy, so the caller reads it without the lock while workers keep adding.
    std::vector<Request> Requests() {
        std::lock_guard lock(i_mutex);
        return i_requests;
    }
    size_t RequestCount() {
        std::lock_guard lock(i_mutex);
        return i_requests.size();
    }

private:
    void MakeTLS() {
        i_ctx = SSL_CTX_new(TLS_server_method());
        // A fresh P-256 key and a self-issued X.509 v3 certificate (version field 2), valid from
        // now for an hour and signed with that same key.
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        // Its own authority, for 127.0.0.1: a client given it as trusted
        // accepts the server.
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(cert, key, EVP_sha256());
        // The PEM text is copied out of the memory BIO before the BIO is freed.
        BIO* pem = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(pem, cert);
        char* bytes = nullptr;
        const long size = BIO_get_mem_data(pem, &bytes);
        i_certPEM.assign(bytes, size_t(size));
        BIO_free(pem);
        // The context keeps its own references to certificate and key, so the local ones are
        // released.
        SSL_CTX_use_certificate(i_ctx, cert);
        SSL_CTX_use_PrivateKey(i_ctx, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    // Runs until the destructor sets i_stoppingB; a failed accept4 is retried unless the server is
    // stopping, and a connection that arrives after the flag is closed unserved.
    void Accept() {
        for (;;) {
            const int fd = ::accept4(i_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                std::lock_guard lock(i_mutex);
                if (i_stoppingB) return;
                continue;
            }
            std::lock_guard lock(i_mutex);
            if (i_stoppingB) {
                ::close(fd);
                return;
            }
            // Threads of connections served are joined as new ones come.
            for (auto it = i_workers.begin(); it != i_workers.end();) {
                if ((*it)->done) {
                    (*it)->thread.join();
                    it = i_workers.erase(it);
                } else {
                    ++it;
                }
            }
            // The worker lives in a unique_ptr so that w stays valid when i_workers grows; the
            // thread sets done as its last step, after which Accept may join it.
            auto worker = std::make_unique<Worker>();
            Worker* w = worker.get();
            w->thread = std::thread([this, fd, w] {
                Serve(fd);
                w->done = true;
            });
            i_workers.push_back(std::move(worker));
        }
    }

    // Reads from the connection, at most 10 s in all: a test never hangs here.
    long Receive(int fd, SSL* ssl, char* buffer, size_t size) {
        pollfd p{fd, POLLIN, 0};
        // Bytes already decrypted inside the SSL object leave the socket unreadable, so poll is
        // skipped while SSL_pending reports some; otherwise a socket quiet for 10 s gives -1.
        if (!ssl || SSL_pending(ssl) == 0)
            if (::poll(&p, 1, 10000) <= 0) return -1;
        return ssl ? SSL_read(ssl, buffer, int(size)) : ::recv(fd, buffer, size, 0);
    }

    void Serve(int fd) {
        int one = 1;
        // TCP_NODELAY sends each small write at once, so a handler that writes part of a response
        // and then stalls shows that part to the client.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection connection;
        connection.i_server = this;
        connection.i_fd = fd;
        if (i_ctx) {
            connection.i_ssl = SSL_new(i_ctx);
            SSL_set_fd(connection.i_ssl, fd);
            // A failed handshake, as with a client that rejects the certificate, closes the socket
            // with no request recorded.
            if (SSL_accept(connection.i_ssl) <= 0) {
                SSL_free(connection.i_ssl);
                ::close(fd);
                return;
            }
        }
        std::string data;
        char buffer[16384];
        size_t headEnd = std::string::npos;
        // Reads until the blank line that ends the head; a peer that closes or stays silent before
        // then leaves no request recorded and calls no handler.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const long n = Receive(fd, connection.i_ssl, buffer, sizeof buffer);
            if (n <= 0) return Finish(connection);
            data.append(buffer, size_t(n));
        }
        Request request;
        std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1", s1 is 3 and s2 is 10, giving method "GET" and target
        // "/a?b=1".
        const size_t s1 = first.find(' ');
        const size_t s2 = first.find(' ', s1 + 1);
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        // Each pass takes the text between this CRLF and the next as one header line; lines
        // without a colon are dropped and leading spaces are cut from the value.
        while (lineEnd != std::string::npos) {
            const size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos
                                                                                        : next - lineEnd - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                request.headers.emplace_back(line.substr(0, colon), value);
            }
            lineEnd = next;
        }
        // Bytes read past the head already belong to the body. A missing Content-Length reads as 0
        // through strtoul, so the body is then only what came with the head; a close or timeout
        // stops reading early and leaves a short body.
        request.body = data.substr(headEnd + 4);
        const size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
        while (request.body.size() < length) {
            const long n = Receive(fd, connection.i_ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            request.body.append(buffer, size_t(n));
        }
        // The handler is copied out under the lock and called without it, because a handler may
        // call Sleep, which takes the same mutex.
        Handler handler;
        {
            std::lock_guard lock(i_mutex);
            i_requests.push_back(request);
            // Target "/a?b=1" looks up "/a"; with no "?" find returns npos and the whole target is
            // the path.
            const std::string path = request.target.substr(0, request.target.find('?'));
            auto it = i_handlers.find(path);
            if (it != i_handlers.end()) handler = it->second;
        }
        if (handler)
            handler(request, connection);
        else
            connection.Reply(404, "not here");
        Finish(connection);
    }

    void Finish(Connection& connection) {
        if (connection.i_ssl) {
            // After a Reset both the TLS close notify and the half-close are skipped, so close
            // sends the reset; otherwise SHUT_WR gives the client an orderly end of stream.
            if (!connection.i_resetB) SSL_shutdown(connection.i_ssl);
            SSL_free(connection.i_ssl);
        }
        if (!connection.i_resetB) ::shutdown(connection.i_fd, SHUT_WR);
        ::close(connection.i_fd);
    }

    struct Worker {
        std::thread thread;
        // Atomic because the worker thread writes it while Accept reads it under a lock the worker
        // does not hold.
        std::atomic<bool> done{false};
    };

    int i_listen = -1;
    int i_port = 0;
    // Non-null only when the server was made with tls; URL and Serve pick https and the handshake
    // from it.
    SSL_CTX* i_ctx = nullptr;
    std::string i_certPEM;
    std::thread i_acceptor;
    std::mutex i_mutex;
    std::condition_variable i_cv;
    bool i_stoppingB = false;
    std::vector<std::unique_ptr<Worker>> i_workers;
    std::map<std::string, Handler> i_handlers;
    std::vector<Request> i_requests;
};
