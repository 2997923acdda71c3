// The HTTP client against a loopback server in the same process: 256 MB
// through Download_UCharVec from the main thread, beside the curl tool
// fetching the same body (to /dev/null) in the same run; and 1,000 small
// requests in a row, each a thread, a stream and a main-thread timer of its
// own. Figures: seconds, min and median of five runs (of three runs of the
// 1,000 requests, per request). Goals: the 256 MB within twice curl's time;
// at most 5 ms a small request.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "net/CNetHTTP.h"
#include "support/LoopbackHTTPServer.h"

namespace {

constexpr size_t kBigBytes = 256u << 20;
constexpr size_t kChunk = 1u << 20;

bool Fetch(const std::string& url, size_t expected) {
    CNetHTTP http(CFSTR("GET"));
    CCFDictionary request;
    request.SetValue("url", url.c_str());
    std::vector<unsigned char> bytes;
    return http.Download_UCharVec(request, &bytes) == 0 && bytes.size() == expected;
}

void Report(const char* name, const std::vector<double>& runs, double scale, const char* unit) {
    std::printf("%-40s min %9.4f %s  median %9.4f %s  (%zu runs)\n", name,
                *std::min_element(runs.begin(), runs.end()) * scale, unit, Median(runs) * scale, unit, runs.size());
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    const std::string home = MakeTempHome();
    BenchApp app(argc, argv);

    LoopbackHTTPServer server;
    const std::string chunk(kChunk, 'k');
    server.On("/big", [&](const LoopbackHTTPServer::Request&, LoopbackHTTPServer::Connection& c) {
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBytes) + "\r\n\r\n")) return;
        for (size_t sent = 0; sent < kBigBytes; sent += kChunk)
            if (!c.Send(chunk)) return;
    });
    server.On("/small", [](const LoopbackHTTPServer::Request&, LoopbackHTTPServer::Connection& c) {
        c.Reply(200, "ok");
    });

    std::vector<double> sonvi;
    std::vector<double> tool;
    for (int run = 0; run < 5; ++run) {
        double start = Now();
        if (!Fetch(server.URL("/big"), kBigBytes)) {
            std::fprintf(stderr, "the 256 MB download failed\n");
            return 1;
        }
        sonvi.push_back(Now() - start);
        QProcess curl;
        start = Now();
        curl.start("curl", {"-s", "-o", "/dev/null", QString::fromStdString(server.URL("/big"))});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
            std::fprintf(stderr, "the curl tool failed\n");
            return 1;
        }
        tool.push_back(Now() - start);
    }
    Report("256 MB, Download_UCharVec", sonvi, 1, "s ");
    Report("256 MB, curl tool", tool, 1, "s ");
    std::printf("%-40s %9.2f (goal: at most 2)\n", "ratio of the medians", Median(sonvi) / Median(tool));

    std::vector<double> small;
    for (int run = 0; run < 3; ++run) {
        const double start = Now();
        for (int i = 0; i < 1000; ++i)
            if (!Fetch(server.URL("/small"), 2)) {
                std::fprintf(stderr, "small request %d failed\n", i);
                return 1;
            }
        small.push_back((Now() - start) / 1000);
    }
    Report("1,000 small requests, each", small, 1000, "ms");
    std::printf("%-40s (goal: at most 5 ms)\n", "");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
