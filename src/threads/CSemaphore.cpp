/*
 * Builds the semaphore from a signal flag and a condition variable under one mutex: signal sets
 * the flag and wakes one waiter, and a successful wait takes the flag. Waits run in slices through
 * WaitSlice. Between slices a worker sleeps 10 ms and the main thread pumps events. A stop request
 * on a waiting worker's stop token ends the wait as an interruption. The destructor wakes all
 * waiters and blocks until none remain.
 */
#include "threads/CSemaphore.h"

#include <chrono>
#include <cmath>
#include <optional>

#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

using Clock = std::chrono::steady_clock;
// A forever or negative slice becomes one day: wait repeats it after each time-out, while
// timed_wait answers a time-out after that single day.
constexpr long long kOneDayUs = 86400LL * 1000000LL;
// The sleep between a worker's slices, and the destructor's poll interval when a worker runs it.
constexpr long long kWorkerRecheckUs = 10000;
// The main thread polls; a short slice keeps the poll from spinning while
// a signal still wakes it at once.
constexpr long long kMainPollUs = 1000;

bool IsPumpMode(int arg) {
    return arg >= kWait_NoPump && arg <= kWait_PostedAndTimers;
}

// Sleeps until the deadline; a worker being killed by force wakes early and
// throws CThreadInterrupted.
void SleepUntil(Clock::time_point deadline) {
    std::stop_token stop = CurThreadStopToken();
    if (!stop.stop_possible()) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool interrupted = false;
    {
        // Registered outside the lock: a kill already requested runs the
        // callback at once, on this thread.
        std::stop_callback wake(stop, [&] {
            std::lock_guard lock(mutex);
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        // The callback notifies under this same mutex, so a stop cannot fall between the predicate
        // check and the wait.
        cv.wait_until(lock, deadline, [&] { return stop.stop_requested(); });
        interrupted = stop.stop_requested();
    }
    if (interrupted) throw CThreadInterrupted();
}

} // namespace

CSemaphore::CSemaphore(const char*) {
    try {
        i_semID = new std::condition_variable_any;
    } catch (...) {
        // With i_err set, signal, wait and timed_wait return it at once and the destructor does
        // nothing.
        i_err = kMPInsufficientResourcesErr;
    }
}

CSemaphore::~CSemaphore() {
    if (i_err) return;
    // Waiters still inside are woken and leave with -29295 before the
    // condition goes away.
    std::unique_lock lock(i_semMutex);
    i_deletingB = true;
    i_semID->notify_all();
    while (i_waitersN > 0) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(IsPreemptiveThread() ? kWorkerRecheckUs : 100));
        lock.lock();
    }
    delete i_semID;
    i_semID = nullptr;
}

int CSemaphore::WaiterCount() {
    std::lock_guard lock(i_semMutex);
    return i_waitersN;
}

void CSemaphore::FirstWait() {
    std::lock_guard lock(i_semMutex);
    i_signaledB = false;
}

int CSemaphore::signal(bool last) {
    // Once ignore is on, signals are dropped. With `last`, this call still stores its own signal,
    // and only later ones are dropped.
    if (i_ignoreB.Get()) return i_err;
    if (last) i_ignoreB.Set(true);
    if (i_err) return i_err;
    std::lock_guard lock(i_semMutex);
    // A flag, not a count: two signals before any wait let only one wait through.
    i_signaledB = true;
    if (!i_semID) {
        SS_ASSERT(i_semID);
        return i_err;
    }
    i_semID->notify_one();
    return i_err;
}

void CSemaphore::ignore(bool on) {
    if (on) {
        signal(true);
        return;
    }
    i_ignoreB.Set(false);
    // The signal-then-wait pair uses up the stored signal, so unless another waiter takes it
    // first, the next wait blocks.
    signal();
    wait();
}

int CSemaphore::WaitSlice(long long sliceUs) {
    std::stop_token stop = CurThreadStopToken();
    auto wakeOnKill = [this] {
        std::lock_guard lock(i_semMutex);
        if (i_semID) i_semID->notify_all();
    };
    // The callback is made and destroyed outside the lock: it takes the lock
    // itself, and a kill already requested runs it at once on this thread.
    std::optional<std::stop_callback<decltype(wakeOnKill)>> wake;
    if (stop.stop_possible()) wake.emplace(stop, wakeOnKill);

    // This is the answer when the slice ends with no signal, deletion or stop. Below, deletion
    // outranks a stop, and a stop outranks a signal.
    int status = kMPTimeoutErr;
    bool interrupted = false;
    {
        std::unique_lock lock(i_semMutex);
        if (!i_semID || i_deletingB) return kMPDeletedErr;
        auto deadline = Clock::now() + std::chrono::microseconds(sliceUs);
        i_semID->wait_until(lock, deadline,
                            [&] { return i_signaledB || i_deletingB || stop.stop_requested(); });
        // A thread being killed leaves the stored signal to the others.
        if (i_deletingB) {
            status = kMPDeletedErr;
        } else if (stop.stop_requested()) {
            interrupted = true;
        } else if (i_signaledB) {
            i_signaledB = false;
            status = 0;
        }
    }
    wake.reset();
    if (interrupted) throw CThreadInterrupted();
    return status;
}

int CSemaphore::wait(int slice) {
    if (i_ignoreB.Get()) return i_err;
    if (i_err) return i_err;

    const bool worker = IsPreemptiveThread();
    int mode = kWait_PumpAll;
    long long sliceUs = 0;
    // Example: on a worker, 5000 waits 5 ms per slice with a 10 ms sleep between slices, and
    // kWait_Forever or -1 gives one-day slices. A pump mode or 0 leaves the slice at 0, so the
    // worker polls every 10 ms. On the main thread, every argument that is not a pump mode means
    // kWait_PumpAll with 1 ms slices.
    if (IsPumpMode(slice))
        mode = slice;
    else if (worker)
        sliceUs = slice == kWait_Forever || slice < 0 ? kOneDayUs : slice;
    if (!worker && sliceUs == 0) sliceUs = kMainPollUs;

    {
        std::lock_guard lock(i_semMutex);
        // Counted before the loop and uncounted after it, so the destructor waits until this
        // thread has left.
        ++i_waitersN;
    }
    int status = 0;
    try {
        for (;;) {
            status = WaitSlice(sliceUs);
            if (status != kMPTimeoutErr) break;
            if (worker) {
                SleepUntil(Clock::now() + std::chrono::microseconds(kWorkerRecheckUs));
            } else {
                // Before start-up is over the main thread must not run events.
                int passMode = (gApp && gApp->IsStartup()) ? kWait_NoPump : mode;
                IdleDuration(0, passMode);
            }
        }
    } catch (CThreadInterrupted&) {
        status = kThreadInterruptedErr;
    } catch (int err) {
        // A thrown 0 counts as success. Any other throw ends the wait with
        // kMPInsufficientResourcesErr.
        status = err == 0 ? 0 : kMPInsufficientResourcesErr;
    } catch (...) {
        status = kMPInsufficientResourcesErr;
    }
    std::lock_guard lock(i_semMutex);
    --i_waitersN;
    return status;
}

int CSemaphore::timed_wait(int us) {
    SS_ASSERT(!IsMainThread());
    if (i_ignoreB.Get()) return i_err;
    if (i_err) return i_err;
    {
        std::lock_guard lock(i_semMutex);
        ++i_waitersN;
    }
    int status = 0;
    try {
        status = WaitSlice(us == kWait_Forever || us < 0 ? kOneDayUs : us);
    } catch (CThreadInterrupted&) {
        status = kThreadInterruptedErr;
    } catch (int err) {
        status = err == 0 ? 0 : kMPInsufficientResourcesErr;
    } catch (...) {
        status = kMPInsufficientResourcesErr;
    }
    std::lock_guard lock(i_semMutex);
    --i_waitersN;
    return status;
}

xtime& xtime::operator+=(const xtime& other) {
    sec += other.sec;
    long long ns = (long long)nsec + other.nsec;
    // Example: nanosecond parts of 0.6e9 and 0.7e9 sum to 1.3e9, which carries one second and
    // leaves 0.3e9.
    if (ns > 1000000000LL) {
        sec += ns / 1000000000LL;
        ns %= 1000000000LL;
    }
    nsec = (int32_t)ns;
    return *this;
}

xtime xtime_current() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    xtime t;
    t.sec = us / 1000000;
    t.nsec = (int32_t)((us % 1000000) * 1000);
    return t;
}

void delay_from(xtime& t, long long seconds, int microseconds, int nanoseconds) {
    xtime d;
    d.sec = seconds;
    // Example: 1 500 000 microseconds and 0 nanoseconds give 1.5e9 ns, which folds into one extra
    // second and 0.5e9 ns before the sum.
    long long ns = (long long)microseconds * 1000 + nanoseconds;
    d.sec += ns / 1000000000LL;
    d.nsec = (int32_t)(ns % 1000000000LL);
    t += d;
}

xtime xdelay(long long seconds, int microseconds, int nanoseconds) {
    xtime t = xtime_current();
    delay_from(t, seconds, microseconds, nanoseconds);
    return t;
}

void MPDelay(double seconds) {
    // Zero, negative and NaN durations return at once. Example: 2.25 s becomes 2 s plus 250 000 µs
    // on the steady clock.
    if (!(seconds > 0)) return;
    double whole = std::floor(seconds);
    auto deadline = Clock::now() + std::chrono::seconds((long long)whole) +
                    std::chrono::microseconds(std::llround((seconds - whole) * 1e6));
    SleepUntil(deadline);
}
