#pragma once
// A one-signal semaphore whose waits keep the main thread's events flowing,
// the sleep, and time values.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "threads/CMutex.h"

// Wait arguments that are pump modes of the main thread, not slices.
enum : int {
    kWait_NoPump = 0x7ffffffb,
    kWait_PumpAll = 0x7ffffffc,
    kWait_HandleEvents = 0x7ffffffd,
    kWait_PostedAndTimers = 0x7ffffffe,
    kWait_Forever = 0x7fffffff,
};

class CSemaphore {
public:
    // The name is not kept.
    explicit CSemaphore(const char* name = nullptr);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;
    ~CSemaphore();

    // Clears the stored signal so that the next wait blocks.
    void FirstWait();
    // With `last`, every later wait passes and later signals do nothing until
    // ignore(false). Answers the creation error.
    int signal(bool last = false);
    void ignore(bool on);
    // Blocks until signalled; the slice (microseconds) only sets how often a
    // worker re-checks. 0x7ffffffb..0x7ffffffe are main-thread pump modes.
    int wait(int slice = kWait_Forever);
    // Worker threads only: one wait of at most `us` microseconds; -29296 on
    // time-out.
    int timed_wait(int us);

    int GetError() const { return i_err; }
    // Threads inside wait or timed_wait now.
    int WaiterCount();

private:
    int WaitSlice(long long sliceUs);

    std::mutex i_semMutex;
    int i_waitersN = 0; // threads inside wait or timed_wait
    bool i_deletingB = false;
    bool i_signaledB = true;
    std::condition_variable_any* i_semID = nullptr;
    int i_err = 0;
    CMutex_bool i_ignoreB;
};

// A time value: seconds and nanoseconds.
struct xtime {
    int64_t sec = 0;
    int32_t nsec = 0;
    xtime& operator+=(const xtime& other);
};

xtime xtime_current();
void delay_from(xtime& t, long long seconds, int microseconds, int nanoseconds);
xtime xdelay(long long seconds, int microseconds, int nanoseconds);

// Sleeps the calling thread; never pumps events, also on the main thread. A
// forced kill of the calling worker ends the sleep early.
void MPDelay(double seconds);
