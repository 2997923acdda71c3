#pragma once
// The whole application controller, started in a temporary home (and
// runtime folder), with a song library double in place of the library it
// made. The log is read back from the program's real log file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CApp.h"
#include "files/FileTestHome.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "storage/SDB_SaveXML.h"
#include "support/TempLogFolder.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CT_Preemptive.h"

using SteadyTime = std::chrono::steady_clock::time_point;

// The song library as the shell sees it, with what it reports set by the
// test and what the shell asks of it recorded.
class LibraryDouble : public CSongDatabase {
public:
    struct StopCall {
        bool now;
        bool fade;
        bool shutdown; // IsShutdown() when it was asked
    };

    bool IsPlaying(const CSong*) override { return i_playingB; }
    void Stop(bool now, bool fade) override {
        i_stops.push_back({now, fade, gApp && gApp->IsShutdown()});
        i_playingB = false;
    }
    bool IsRipping() override { return i_rippingB; }
    void PurgeCache(int reasons) override { i_purges.push_back(reasons); }
    void DiscEvent(int kind, short volume) override { i_discEvents.emplace_back(kind, volume); }
    void SaveXML(bool wait, int kind, CSinger* singer, CPlayList* playlist) override {
        i_saves.push_back(std::chrono::steady_clock::now());
        if (i_saveCountP) ++*i_saveCountP;
        // This library has no lists to write: the save only clears the mark,
        // as a real one does once it has written them.
        (void)wait, (void)kind, (void)singer, (void)playlist;
        i_dirtyReasonB = false;
        i_dirtyB = false;
    }

    bool i_playingB = false;
    bool i_rippingB = false;
    std::vector<StopCall> i_stops;
    std::vector<int> i_purges;
    std::vector<std::pair<int, short>> i_discEvents;
    std::vector<SteadyTime> i_saves;
    // Counts saves where the test can read them after the double is gone.
    int* i_saveCountP = nullptr;
};

// Puts a library double in the place of the controller's library. The
// library the start made may still be writing its lists and singers on
// workers, which look it up by its address and settle on the main thread:
// it goes once they are done, as at a quit.
inline LibraryDouble* UseLibraryDouble(CApp& app) {
    CSongDatabase* old = app.i_db;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (IsSaving(old, true, nullptr, nullptr) && std::chrono::steady_clock::now() < until)
        QtLetTimersFire(0.02, false, false);
    EXPECT_FALSE(IsSaving(old, true, nullptr, nullptr)) << "the first library's saves never ended";
    auto* double_ = new LibraryDouble;
    app.i_db = double_;
    CSongDatabase::Set(double_);
    delete old;
    return double_;
}

// Work on a worker thread of the thread system.
class Worker : public CT_Preemptive {
public:
    explicit Worker(std::function<void()> work) : i_work(std::move(work)) {}
    int operator()(int) override {
        i_work();
        return 0;
    }

private:
    std::function<void()> i_work;
};

// Lets the main thread's events and timers run for a while.
inline void RunEventsFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) QtLetTimersFire(0.02, false, false);
}

// Runs events until the condition holds; false after `seconds`.
template <class F>
bool RunEventsUntil(F&& condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QtLetTimersFire(0.02, false, false);
    }
    return true;
}

// The program's log file, from the point where a reader was made.
class LogReader {
public:
    LogReader() : i_offset(ReadFileText(UseTempLogFolder()).size()) {}
    std::string Text() const { return ReadFileText(UseTempLogFolder()).substr(i_offset); }
    int Count(const std::string& needle) const {
        const std::string text = Text();
        int n = 0;
        for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
        return n;
    }

private:
    size_t i_offset;
};

// A started controller of type App (CApp or a subclass) in a temporary home.
template <class App = CApp>
class AppHomeT : public FileTestHome {
protected:
    void SetUp() override {
        // The log file is opened where the test program keeps it, before the
        // home moves.
        Log("---- a new application");
        FileTestHome::SetUp();
        Put("XDG_RUNTIME_DIR", i_root);
        InstallAppHooks();
        i_app = std::make_unique<App>();
        i_library = UseLibraryDouble(*i_app);
    }
    void TearDown() override {
        i_library = nullptr;
        i_app.reset();
        FileTestHome::TearDown();
    }

    std::unique_ptr<App> i_app;
    LibraryDouble* i_library = nullptr;
};

using AppHome = AppHomeT<CApp>;

// The controller started over a resources folder of the test's own, which
// FillResources fills before the start.
class AppHomeWithResources : public AppHome {
protected:
    virtual void FillResources(const std::string& folder) = 0;
    void SetUp() override {
        char pattern[] = "/tmp/sonvi-resources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        i_resources = pattern;
        FillResources(i_resources);
        Put("SONVI_RESOURCES", i_resources);
        AppHome::SetUp();
    }
    void TearDown() override {
        AppHome::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(i_resources, ignored);
    }
    std::string i_resources;
};
