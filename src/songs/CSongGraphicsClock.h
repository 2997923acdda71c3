#pragma once
// A playing song's graphics clock: 75 ticks a second of song time (the
// tempo scales the rate), each adding one sector's 4 packets to the song's
// pending count while the song plays. Its own thread keeps to the schedule
// counted from its start, so a late tick is made up, never lost, and the
// clock does not drift.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct CSongGraphicsFile;

class CSongGraphicsClock {
public:
    static constexpr double kTicksPerSecond = 75.0;
    static constexpr int kPacketsPerTick = 4;

    // Starts ticking; playing tells whether the song plays now (any thread).
    CSongGraphicsClock(CSongGraphicsFile* fileP, std::function<bool()> playing, float tempo);
    // Stops the thread and waits for it.
    ~CSongGraphicsClock();
    CSongGraphicsClock(const CSongGraphicsClock&) = delete;
    CSongGraphicsClock& operator=(const CSongGraphicsClock&) = delete;

    // The period of one tick in microseconds at that tempo (truncated); a
    // tempo of 0 or less counts as 1.
    static long PeriodMicroseconds(float tempo);
    // A new rate from now on.
    void SetTempo(float tempo);
    float GetTempo();

private:
    void Run();

    CSongGraphicsFile* i_fileP;
    std::function<bool()> i_playing;
    std::mutex i_mutex;
    std::condition_variable i_wake;
    float i_tempo;
    bool i_stopB = false;
    // Bumped by SetTempo: the schedule starts again from that moment.
    unsigned i_epoch = 0;
    std::thread i_thread;
};
