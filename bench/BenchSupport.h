#pragma once
// What the benchmarks that run the program's threads share: delivery of
// main-thread procedures to the application object, the process's CPU time
// (its own or its children's), a steady clock and the median of runs.

#include <QCoreApplication>
#include <QObject>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

class Delivery : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return DeliverCustomEvent(event); }
};

// The application object with main-thread delivery and a thread system whose
// start-up has completed, as the program has them once it runs; or, with
// completeStartup false, still within its start-up, where the program loads
// its library (the caller completes it).
class BenchApp {
public:
    // makeState, when given, makes the application state (a subclass that
    // answers as the program's own does).
    BenchApp(int& argc, char** argv, bool completeStartup = true, CAppState* (*makeState)() = nullptr)
        : i_preallocated(Preallocate()), i_app(argc, argv) {
        i_app.installEventFilter(&i_delivery);
        state = makeState ? makeState() : new CAppState;
        new CThreads;
        if (completeStartup) state->CompleteStartup();
    }
    CAppState* state = nullptr;

private:
    static bool Preallocate() {
        CThreads::Preallocate();
        return true;
    }
    bool i_preallocated;
    Delivery i_delivery;
    QCoreApplication i_app;
};

// User and system seconds of RUSAGE_SELF (all threads) or RUSAGE_CHILDREN.
inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's peak resident memory in MB (VmHWM), 0 when unknown.
inline double PeakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A fresh temporary folder made the process's home, with the XDG folders
// inside it, so a benchmark's library and preferences touch nothing of the
// user's; empty when the folder cannot be made.
inline void SetHome(const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        setenv(name, (home + "/" + name).c_str(), 1);
}

inline std::string MakeTempHome() {
    char pattern[] = "/tmp/sonvi-bench-XXXXXX";
    if (!mkdtemp(pattern)) return {};
    const std::string home = pattern;
    SetHome(home);
    return home;
}

// The folder BENCH_HOME names, made the home as above and kept after the run,
// so that a library a benchmark took many minutes to write is written once
// and loaded by each later run (kept tells it was given); without it, a fresh
// temporary home. Empty when the folder cannot be made.
inline std::string MakeBenchHome(bool* kept) {
    const char* given = std::getenv("BENCH_HOME");
    *kept = given && *given;
    if (!*kept) return MakeTempHome();
    std::error_code error;
    std::filesystem::create_directories(given, error);
    if (error) return {};
    SetHome(given);
    return given;
}

// Whether the library a kept home holds was written whole by an earlier run;
// Written marks it so once it is.
inline bool LibraryWritten(const std::string& home) {
    return std::filesystem::exists(home + "/.bench-library-written");
}

inline void MarkLibraryWritten(const std::string& home) {
    std::ofstream(home + "/.bench-library-written") << "written\n";
}
