#pragma once
// What the HTTP client's tests share: the thread system (requests run on
// threads of their own and end through a main-thread timer), a temporary
// home with a preference store (the time-out is a preference), the alerts
// the main thread shows, and a loopback server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/FileTestHome.h"
#include "foundation/CCFDictionary.h"
#include "net/CNetHTTP.h"
#include "prefs/CPreferences.h"
#include "support/LoopbackHTTPServer.h"
#include "threads/CThreads.h"
#include "threads/WorkerTestEnv.h"

class NetTest : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        // Loopback only, whatever the machine's proxy settings.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            unsetenv(name);
        i_prefs = new CPreferences;
        i_baseForks = Forks();
    }
    void TearDown() override {
        // Alerts still queued are shown to this test's presenter, not the next.
        PumpFor(0.05);
        delete i_prefs;
        FileTestHome::TearDown();
    }

    void SetTimeout(int seconds) { i_prefs->SetValue("freedb server timeout (seconds)", seconds); }

    static size_t Forks() { return gApp->i_threads->i_forkMap.size(); }
    // Every thread and timer of the requests has gone.
    bool RequestsGone() {
        return PumpUntil([&] { return Forks() == i_baseForks; }, 20.0);
    }

    struct Result {
        int err = 0;
        std::string body;
    };
    // A GET of url into a byte vector that starts as "x".
    static Result Get(const std::string& url, bool ignoreSize = false) {
        CNetHTTP http(CFSTR("GET"));
        CCFDictionary request;
        request.SetValue("url", url.c_str());
        if (ignoreSize) request.SetValue("ignore_size", true);
        std::vector<unsigned char> bytes{'x'};
        Result r;
        r.err = http.Download_UCharVec(request, &bytes);
        r.body.assign(bytes.begin(), bytes.end());
        return r;
    }

    RecordingPresenter i_alerts;
    CPreferences* i_prefs = nullptr;
    size_t i_baseForks = 0;
};
