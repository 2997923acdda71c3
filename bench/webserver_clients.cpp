// The web server under a crowd: 500 loopback clients at once, each sending
// its request in two blocks (the head cut in the middle, 1 ms apart) and
// reading the reply to the connection's end, for a file the page folder
// does not have (the 404 page). The server serves 256
// connections at once; the rest wait in the listen backlog. Prints the
// latency of a request (connect to close) at the median and the 95th
// percentile, and the errors (no connection, no or another reply, a reply
// not ended within 30 s). Goal: no errors. WEB_CLIENTS overrides the count;
// WEB_ROUNDS the rounds (default 3, the figures of the median round).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "prefs/CPreferences.h"
#include "threads/CMainThreadProc.h"
#include "webserver/CWebServer.h"

namespace {

struct Outcome {
    double seconds = 0;
    bool ok = false;
};

Outcome OneClient(uint16_t port) {
    Outcome out;
    const double start = Now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (fd >= 0) ::close(fd);
        return out;
    }
    const std::string first = "GET /nothing?playlist=3 HTTP/1.1\r\nHost: 127.0.";
    const std::string second = "0.1\r\nUser-Agent: bench\r\n\r\n";
    bool sent = ::send(fd, first.data(), first.size(), MSG_NOSIGNAL) == ssize_t(first.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sent = sent && ::send(fd, second.data(), second.size(), MSG_NOSIGNAL) == ssize_t(second.size());
    std::string reply;
    char buf[4096];
    bool closed = false;
    while (sent && Now() - start < 30.0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            closed = n == 0;
            break;
        }
        reply.append(buf, size_t(n));
    }
    ::close(fd);
    out.seconds = Now() - start;
    out.ok = closed && reply.rfind("HTTP/1.1 404 OK\r\n", 0) == 0;
    return out;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    const int clients = std::getenv("WEB_CLIENTS") ? std::atoi(std::getenv("WEB_CLIENTS")) : 500;
    const int rounds = std::getenv("WEB_ROUNDS") ? std::atoi(std::getenv("WEB_ROUNDS")) : 3;
    // Each client and each connection thread holds a descriptor.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &lim);

    const std::string home = MakeTempHome();
    BenchApp app(argc, argv);
    auto* prefs = new CPreferences;
    prefs->SetValue("Enable web server", true);
    CWebServer::SetListenAddress("127.0.0.1");
    if (!CWebServer::Start(0)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const uint16_t port = CWebServer::Get()->GetPort();

    struct Round {
        double p50, p95;
        int errors;
    };
    std::vector<Round> results;
    for (int r = 0; r < rounds; ++r) {
        std::vector<Outcome> outcomes(static_cast<size_t>(clients));
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (!go.load()) std::this_thread::yield();
                outcomes[size_t(i)] = OneClient(port);
            });
        while (ready.load() < clients) std::this_thread::yield();
        go = true;
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            for (auto& t : threads) t.join();
            joined = true;
        });
        while (!joined.load()) IdleDuration(0.01f, kWait_PumpAll);
        joiner.join();
        std::vector<double> seconds;
        int errors = 0;
        for (const Outcome& o : outcomes) {
            if (o.ok)
                seconds.push_back(o.seconds);
            else
                ++errors;
        }
        results.push_back({Percentile(seconds, 0.5) * 1000, Percentile(seconds, 0.95) * 1000, errors});
        std::printf("round %d: %d clients, p50 %.1f ms, p95 %.1f ms, errors %d\n", r + 1, clients,
                    results.back().p50, results.back().p95, errors);
    }
    std::sort(results.begin(), results.end(), [](const Round& a, const Round& b) { return a.p50 < b.p50; });
    const Round& median = results[results.size() / 2];
    int errors = 0;
    for (const Round& r : results) errors += r.errors;
    std::printf("webserver_clients: %d clients x %d rounds: median round p50 %.1f ms, p95 %.1f ms; errors %d "
                "(goal: 0)\n",
                clients, rounds, median.p50, median.p95, errors);
    CWebServer::Stop();
    delete prefs;
    std::filesystem::remove_all(home);
    return errors == 0 ? 0 : 1;
}
