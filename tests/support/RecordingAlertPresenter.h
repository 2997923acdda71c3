#pragma once
// Records the alerts that reach the main thread instead of showing them.

#include <mutex>
#include <string>
#include <vector>

#include "threads/CAlertPresenter.h"

class RecordingAlertPresenter : public CAlertPresenter {
public:
    struct Alert {
        std::string text;
        std::string explanation;
    };

    RecordingAlertPresenter() : i_previous(SetAlertPresenter(this)) {}
    ~RecordingAlertPresenter() override { SetAlertPresenter(i_previous); }

    void ShowMessage(const char* text, const char* explanation) override {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_alerts.push_back({text ? text : "", explanation ? explanation : ""});
    }

    std::vector<Alert> alerts() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_alerts;
    }

private:
    CAlertPresenter* i_previous;
    std::mutex i_mutex;
    std::vector<Alert> i_alerts;
};

// Whether any alert shown so far names the failed check.
inline bool Asserted(RecordingAlertPresenter& alerts, const std::string& condition) {
    for (const auto& alert : alerts.alerts())
        if (alert.text.find("Assert Fail: " + condition + ",") != std::string::npos) return true;
    return false;
}
