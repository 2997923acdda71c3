#pragma once
// The recursive lock with an entry count, the values kept beside their own
// lock, and the scope lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

#include "foundation/SuperString.h"

// Platform multiprocessing status codes the primitives report.
constexpr int kMPIterationEndErr = -29275;
constexpr int kMPPrivilegedErr = -29276;
constexpr int kMPProcessCreatedErr = -29288;
constexpr int kMPProcessTerminatedErr = -29289;
constexpr int kMPTaskCreatedErr = -29290;
constexpr int kMPTaskBlockedErr = -29291;
constexpr int kMPTaskStoppedErr = -29292;
constexpr int kMPBlueBlockingErr = -29293;
constexpr int kMPDeletedErr = -29295;
constexpr int kMPTimeoutErr = -29296;
constexpr int kMPTaskAbortedErr = -29297;
constexpr int kMPInsufficientResourcesErr = -29298;
constexpr int kMPInvalidIDErr = -29299;

// A wait ended by a forced kill of its thread.
constexpr int kThreadInterruptedErr = -3203;

// The name of a multiprocessing status code; "Unknown" for any other code.
const char* MP_ErrToString(int err);

// Posts "label: error text" as an alert; nothing for a code of 0.
void MP_ReportErr(const char* label, int err);
// Posts an alert of the thread layer (logged when alerts cannot be had).
void ReportThreadAlert(const char* text);

// The calling thread's number: small, never 0, never reused while the
// program runs.
inline std::atomic<uint32_t> g_lastThreadNumber{0};
inline thread_local uint32_t t_threadNumber = 0;
inline uint32_t CurrentThreadNumber() {
    uint32_t number = t_threadNumber;
    if (number == 0) number = t_threadNumber = g_lastThreadNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    return number;
}

class CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    virtual ~CMutex();

    // The argument has no effect; kept for callers that pass one.
    // Songs and their values hold dozens of these each and take them for
    // every read: the lock is one word inside the object (a futex), a
    // thread entering again only counts, and the whole is 24 bytes.
    void enter(bool = false) {
        if (i_createErr || i_lockErr) {
            EnterBroken();
            return;
        }
        const uint32_t me = CurrentThreadNumber();
        if (i_owner.load(std::memory_order_relaxed) == me) {
            ++i_countS;
            return;
        }
        uint32_t free = kFree;
        if (!i_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            EnterWait(me);
            return;
        }
        i_owner.store(me, std::memory_order_relaxed);
        i_countS = 1;
    }
    void exit() {
        if (IsBroken()) return;
        // Only the holder may leave; anyone else would unlock a lock it does
        // not hold.
        if (i_owner.load(std::memory_order_relaxed) != CurrentThreadNumber() || i_countS <= 0) {
            StrayExit();
            return;
        }
        if (--i_countS == 0) {
            i_owner.store(0, std::memory_order_relaxed);
            if (i_state.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) WakeOne();
        }
    }
    bool try_lock();

    // Non-zero when the lock could not be made or a lock attempt failed.
    int GetError() const { return i_createErr ? i_createErr : i_lockErr; }
    bool IsBroken() const { return GetError() != 0; }
    // Entries not yet matched by exit; meaningful to the holder only.
    short GetCount() const { return i_countS; }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kHeldWithWaiters = 2;

    // The holder's thread number while there is one; only a thread's own
    // number can match it.
    std::atomic<uint32_t> i_owner{0};
    std::atomic<uint32_t> i_state{kFree};

protected:
    short i_countS = 0;
    // Multiprocessing status codes, which all fit.
    short i_createErr = 0;
    short i_lockErr = 0;

private:
    void ReportLockErr();
    void EnterBroken();
    // The lock is held by another thread: wait for it.
    void EnterWait(uint32_t me);
    void WakeOne();
    void StrayExit();
};

// Scope lock over a CMutex that may be null.
class ScMutex {
public:
    explicit ScMutex(CMutex* mutex) : i_mutexP(mutex) {
        if (i_mutexP) i_mutexP->enter();
    }
    explicit ScMutex(CMutex& mutex) : ScMutex(&mutex) {}
    ScMutex(const ScMutex&) = delete;
    ScMutex& operator=(const ScMutex&) = delete;
    ~ScMutex() { release(); }
    void release() {
        if (i_mutexP) i_mutexP->exit();
        i_mutexP = nullptr;
    }

private:
    CMutex* i_mutexP;
};

template <class T>
struct CMutexT_Fallback {
    static T get() { return T(0); }
};
template <>
struct CMutexT_Fallback<SuperString> {
    static SuperString get() { return SuperString("0"); }
};

// A value read and written only under its own lock.
template <class T>
class CMutexT : public CMutex {
public:
    CMutexT() : i_value(CMutexT_Fallback<T>::get()) {}
    explicit CMutexT(const T& value) : i_value(value) {}

    virtual T FallbackValue() const { return CMutexT_Fallback<T>::get(); }

    T Get() {
        ScMutex lock(this);
        if (IsBroken()) return FallbackValue();
        return i_value;
    }
    void Set(const T& value) {
        ScMutex lock(this);
        if (!IsBroken()) i_value = value;
    }

protected:
    T i_value;
};

using CMutex_bool = CMutexT<bool>;

// A counter changed under its lock; a broken lock leaves it alone.
template <class T>
class CMutexT_IncDec : public CMutexT<T> {
public:
    using CMutexT<T>::CMutexT;
    T increment(T by = 1) {
        ScMutex lock(this);
        if (this->IsBroken()) return this->FallbackValue();
        return this->i_value += by;
    }
    T decrement(T by = 1) {
        ScMutex lock(this);
        if (this->IsBroken()) return this->FallbackValue();
        return this->i_value -= by;
    }
    T operator++() { return increment(); }
    T operator--() { return decrement(); }
};

class CMutex_size_t : public CMutexT<unsigned long> {
public:
    using CMutexT<unsigned long>::CMutexT;
    // The new value; 0 when the lock is broken.
    unsigned long inc(unsigned long n = 1);
    unsigned long dec();
    // Reads until the value is exactly `value`, idling 0.25 s in `mode`
    // between reads; no time-out.
    void wait(unsigned long value, int mode);
};

// Starts empty; only a broken lock answers the fallback "0".
class CMutex_SString : public CMutexT<SuperString> {
public:
    CMutex_SString() : CMutexT<SuperString>(SuperString()) {}
    explicit CMutex_SString(const SuperString& value) : CMutexT<SuperString>(value) {}
};
