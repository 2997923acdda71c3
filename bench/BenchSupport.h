#pragma once
// What the benchmarks that run the program's threads share: delivery of
// main-thread procedures to the application object, the process's CPU time
// (its own or its children's), a steady clock and the median of runs.

#include <QObject>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "threads/CMainThreadProc.h"

class Delivery : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return DeliverCustomEvent(event); }
};

// User and system seconds of RUSAGE_SELF (all threads) or RUSAGE_CHILDREN.
inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
