#pragma once
// A live application object and thread system for thread tests, and helpers
// to wait on the main thread while it keeps delivering work.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

// Pumps the main thread until `done` holds; false after `seconds`.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            return false;
        IdleDuration(0.005f, kWait_PumpAll);
    }
    return true;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plain thread set up as a preemptive thread of the system.
inline std::thread StartWorker(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        SetUpThread(0, false);
        body();
    });
}

// The application after start-up, with its thread system.
class ThreadSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        i_app = new CAppState;
        new CThreads; // owned by the application
        i_app->CompleteStartup();
        CThreads::SetKillTimeouts(0.3, 1.5);
    }
    void TearDown() override {
        delete i_app;
        CThreads::SetKillTimeouts(-1, -1);
        CThreads::SetLaunchHook(nullptr);
    }
    CThreads* Threads() { return i_app->i_threads; }

    CAppState* i_app = nullptr;
};
