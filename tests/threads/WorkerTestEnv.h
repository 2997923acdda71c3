#pragma once
// The thread system of a test program (the main thread's identity comes from
// the test main): an application object with its thread system, delivery of
// main-thread procedures posted to the Qt application object, and pumping
// helpers.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "threads/CAlertPresenter.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

class CustomEventFilter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return DeliverCustomEvent(event); }
};

class WorkerTestEnv : public ::testing::Environment {
public:
    explicit WorkerTestEnv(bool completeStartup = true) : i_completeStartupB(completeStartup) {}

    void SetUp() override {
        // The test program's main has already given the main thread its
        // identity; doing it twice is the misuse the thread system reports.
        QCoreApplication::instance()->installEventFilter(&i_filter);
        i_appP = new CAppState;
        new CThreads;
        if (i_completeStartupB) i_appP->CompleteStartup();
    }
    void TearDown() override {
        delete i_appP;
        QCoreApplication::instance()->removeEventFilter(&i_filter);
    }

private:
    bool i_completeStartupB;
    CAppState* i_appP = nullptr;
    CustomEventFilter i_filter;
};

// Pumps the main thread's posted procedures and timers until `done` holds;
// false when it still does not after `seconds`.
template <class Pred>
bool PumpUntil(Pred done, double seconds = 10.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        IdleDuration(0.005f, kWait_PostedAndTimers);
    }
    return true;
}

// Pumps for a while without a condition: only to show that something does
// not happen.
inline void PumpFor(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) IdleDuration(0.005f, kWait_PostedAndTimers);
}

// Records the alerts shown on the main thread.
class RecordingPresenter : public CAlertPresenter {
public:
    RecordingPresenter() { i_previousP = SetAlertPresenter(this); }
    ~RecordingPresenter() override { SetAlertPresenter(i_previousP); }
    void ShowMessage(const char* text, const char* explanation) override {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_shown.push_back(std::string(text ? text : "") +
                          (explanation ? std::string("|") + explanation : ""));
        i_onMainB = i_onMainB && IsMainThread();
    }
    std::vector<std::string> Shown() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_shown;
    }
    size_t Count() { return Shown().size(); }
    bool AllOnMain() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_onMainB;
    }

private:
    CAlertPresenter* i_previousP;
    std::mutex i_mutex;
    std::vector<std::string> i_shown;
    bool i_onMainB = true;
};
