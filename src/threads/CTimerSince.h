#pragma once
// A start time and the seconds since it, on the steady clock.

#include <chrono>

class CTimerSince {
public:
    CTimerSince() : i_start(std::chrono::steady_clock::now()) {}
    explicit CTimerSince(std::chrono::steady_clock::time_point start) : i_start(start) {}
    void Reset() { i_start = std::chrono::steady_clock::now(); }
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - i_start).count();
    }

private:
    std::chrono::steady_clock::time_point i_start;
};
