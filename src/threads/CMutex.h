#pragma once
// The recursive lock with an entry count that every subsystem uses.

#include <mutex>

class CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    virtual ~CMutex() = default;

    void enter() {
        i_mutex.lock();
        ++i_countS;
    }
    void exit() {
        --i_countS;
        i_mutex.unlock();
    }
    // Non-zero when the lock could not be made or a lock attempt failed.
    int GetError() const { return i_createErr ? i_createErr : i_lockErr; }

private:
    short i_countS = 0;
    std::recursive_mutex i_mutex;
    int i_createErr = 0;
    int i_lockErr = 0;
};

// Scope lock over a CMutex that may be null.
class ScMutex {
public:
    explicit ScMutex(CMutex* mutex) : i_mutexP(mutex) {
        if (i_mutexP) i_mutexP->enter();
    }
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
