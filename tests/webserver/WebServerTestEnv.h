#pragma once
// What the web server's tests share: a library with a venue in a temporary
// home (logins look singers up there), the alerts the main thread shows, a
// DNS-SD backend the test answers for, a server listening on 127.0.0.1 at a
// port the kernel picks, and a raw-socket client that sends a request in
// blocks with pauses and reads the reply to the connection's end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/LibraryTestSupport.h"
#include "net/CFBonjour.h"
#include "platform/dnssd/DNSSDBackend.h"
#include "playlists/VenueTestHome.h"
#include "threads/WorkerTestEnv.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebServer.h"
#include "webserver/CWebSession.h"

// Registrations the server asks for, answered with a status the test sets.
struct RecordingDNSSD : dnssd::Backend {
    struct Op : dnssd::Operation {
        RecordingDNSSD* owner;
        std::string name;
        uint16_t port;
        Op(RecordingDNSSD* o, std::string n, uint16_t p) : owner(o), name(std::move(n)), port(p) {}
        int SetClient(std::function<void(const dnssd::Reply&)>) override { return owner->clientErr; }
        int Start(double) override { return owner->startErr; }
        dnssd::Reply Describe() const override {
            dnssd::Reply r;
            r.name = name;
            return r;
        }
    };
    std::unique_ptr<dnssd::Operation> Create(dnssd::Kind, const std::string&, const std::string& type,
                                             const std::string& name, uint16_t port) override {
        std::lock_guard<std::mutex> lock(mutex);
        registered.push_back(type + "|" + name + "|" + std::to_string(port));
        return std::make_unique<Op>(this, name, port);
    }
    std::vector<std::string> Registered() {
        std::lock_guard<std::mutex> lock(mutex);
        return registered;
    }
    std::mutex mutex;
    std::vector<std::string> registered;
    int clientErr = 0;
    int startErr = 0;
};

// One connection to the server, driven byte by byte.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        i_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        i_connectedB = ::connect(i_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return i_connectedB; }
    void Close() {
        if (i_fd >= 0) ::close(i_fd);
        i_fd = -1;
    }
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(i_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Each block after a pause, the main thread's events going on.
    void SendBlocks(const std::vector<std::string>& blocks, double pause) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i) PumpFor(pause);
            Send(blocks[i]);
        }
    }
    // Some bytes arrived within seconds (the main thread pumping meanwhile).
    bool Readable(double seconds) {
        bool ready = false;
        PumpUntil(
            [&] {
                pollfd p{i_fd, POLLIN, 0};
                ready = ::poll(&p, 1, 0) > 0;
                return ready;
            },
            seconds);
        return ready;
    }
    // Everything up to the connection's end; i_closedB tells whether the end
    // came within seconds.
    std::string ReadAll(double seconds = 10.0) {
        std::string out;
        i_closedB = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char buf[65536];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{i_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                const ssize_t n = ::recv(i_fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    i_closedB = true;
                    break;
                }
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            IdleDuration(0.005f, kWait_PostedAndTimers);
        }
        return out;
    }
    bool i_closedB = false;

private:
    int i_fd = -1;
    bool i_connectedB = false;
};

// The status line and one header field of a reply.
inline std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
inline std::string HeaderOf(const std::string& reply, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return "<none>";
    const size_t begin = at + key.size();
    return reply.substr(begin, reply.find("\r\n", begin) - begin);
}
inline std::string BodyOf(const std::string& reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

class WebServerTest : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        i_previousDNSSD = dnssd::Backend::Install(&i_dnssd);
        CWebServer::SetListenAddress("127.0.0.1");
        i_prefs->SetValue("Web server port number", 0);
        i_prefs->SetValue("Enable web server", true);
    }
    void TearDown() override {
        CWebServer::Stop();
        CWebClient::SetRequestHandler(nullptr);
        CWebClient::SetLoginPageSender(nullptr);
        CWebSession::SetClock(nullptr);
        dnssd::Backend::Install(i_previousDNSSD);
        PumpFor(0.05);
        VenueTestHome::TearDown();
    }
    // Starts the server on a port the kernel picks.
    uint16_t StartServer() {
        EXPECT_TRUE(CWebServer::Start(0));
        CWebServer* server = CWebServer::Get();
        return server ? server->GetPort() : 0;
    }
    // One request, sent whole, and its reply.
    std::string Exchange(uint16_t port, const std::string& request, double seconds = 10.0) {
        RawClient c(port);
        EXPECT_TRUE(c.Connected());
        c.Send(request);
        return c.ReadAll(seconds);
    }

    RecordingPresenter i_alerts;
    RecordingDNSSD i_dnssd;
    dnssd::Backend* i_previousDNSSD = nullptr;
};
