/*
 * Runs a song's graphics clock on its own thread, started by the constructor, which adds
 * kPacketsPerTick to the file's pending count on each tick while the playing callback returns
 * true. One mutex and condition variable link that thread to the rest: SetTempo bumps an epoch
 * that restarts the schedule, and the destructor sets a stop flag, wakes the thread and joins it.
 */
#include "songs/CSongGraphicsClock.h"

#include <chrono>

#include "songs/CSongGraphicsFile.h"

CSongGraphicsClock::CSongGraphicsClock(CSongGraphicsFile* fileP, std::function<bool()> playing, float tempo)
    : i_fileP(fileP), i_playing(std::move(playing)), i_tempo(tempo > 0 ? tempo : 1.0f) {
    // Started in the body, once every member the thread reads has been set.
    i_thread = std::thread([this] { Run(); });
}

CSongGraphicsClock::~CSongGraphicsClock() {
    {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_stopB = true;
    }
    i_wake.notify_all();
    i_thread.join();
}

long CSongGraphicsClock::PeriodMicroseconds(float tempo) {
    if (!(tempo > 0)) tempo = 1.0f;
    // At tempo 1: 1000000 / 75 = 13333 microseconds; at tempo 2: 6666.
    return static_cast<long>(1000000.0 / (kTicksPerSecond * double(tempo)));
}

void CSongGraphicsClock::SetTempo(float tempo) {
    {
        std::lock_guard<std::mutex> lock(i_mutex);
        if (tempo <= 0 || tempo == i_tempo) return;
        i_tempo = tempo;
        ++i_epoch;
    }
    i_wake.notify_all();
}

float CSongGraphicsClock::GetTempo() {
    std::lock_guard<std::mutex> lock(i_mutex);
    return i_tempo;
}

void CSongGraphicsClock::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(i_mutex);
    while (!i_stopB) {
        const unsigned epoch = i_epoch;
        const auto start = Clock::now();
        const std::chrono::microseconds period(PeriodMicroseconds(i_tempo));
        for (long tick = 1; !i_stopB && epoch == i_epoch; ++tick) {
            const auto due = start + period * tick;
            // A due time already past returns at once, so late ticks are caught up one after
            // another.
            if (i_wake.wait_until(lock, due, [&] { return i_stopB || epoch != i_epoch; })) break;
            lock.unlock();
            if (i_playing()) i_fileP->i_pendingPackets += kPacketsPerTick;
            lock.lock();
        }
    }
}
