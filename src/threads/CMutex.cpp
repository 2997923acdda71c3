/*
 * Out-of-line parts of the recursive futex lock: the sleeping path, try_lock, reporting for a
 * broken lock, and the locked counter operations. Status codes become text for alerts, and a lock
 * whose lock attempt failed reports instead of being entered, guarded against reporting
 * recursively on one thread.
 */
#include "threads/CMutex.h"

#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

const char* MP_ErrToString(int err) {
    switch (err) {
    case -29275:
        return "kMPIterationEndErr";
    case -29276:
        return "kMPPrivilegedErr";
    case -29288:
        return "kMPProcessCreatedErr";
    case -29289:
        return "kMPProcessTerminatedErr";
    case -29290:
        return "kMPTaskCreatedErr";
    case -29291:
        return "kMPTaskBlockedErr";
    case -29292:
        return "kMPTaskStoppedErr";
    case -29293:
        return "kMPBlueBlockingErr";
    case -29294:
        return "kUnknown";
    case -29295:
        return "kMPDeletedErr";
    case -29296:
        return "kMPTimeoutErr";
    case -29297:
        return "kMPTaskAbortedErr";
    case -29298:
        return "kMPInsufficientResourcesErr";
    case -29299:
        return "kMPInvalidIDErr";
    default:
        return "Unknown";
    }
}

// The text comes from UnixErrToStr; a null result prints as Unknown.
void MP_ReportErr(const char* label, int err) {
    if (err == 0) return;
    SuperString text;
    const char* errText = UnixErrToStr(err);
    text.ssprintf("%s: %s", label, errText ? errText : "Unknown");
    ReportThreadAlert(text.c_str());
}

// An uncreated lock is left alone; otherwise the destructor enters once more and expects that to
// be the only entry, which waits out any other holder first.
CMutex::~CMutex() {
    if (i_createErr) return;
    enter();
    if (!i_lockErr) {
        SS_ASSERT(i_countS == 1);
        exit();
    }
}

void CMutex::ReportLockErr() {
    // The report itself takes locks that may be the broken one.
    thread_local bool reporting = false;
    if (reporting) return;
    reporting = true;
    MP_ReportErr("Very bad juju entering a critical region", i_lockErr);
    MT_CrashPlease crash(nullptr);
    reporting = false;
}

void CMutex::EnterBroken() {
    if (i_createErr) return;
    ReportLockErr();
}

// A song holds dozens of locks; each byte here is some 2 MB per 100,000 songs.
static_assert(sizeof(CMutex) <= 24, "a lock is three words at most");

void CMutex::EnterWait(uint32_t me) {
    // Marked as waited for before sleeping, so that the holder's exit wakes
    // a sleeper; whoever takes it from here keeps the mark, since others
    // may still sleep.
    uint32_t state = i_state.load(std::memory_order_relaxed);
    // Example: A holds (1); B swaps in 2, gets 1 and sleeps; A's exit swaps in 0, sees 2 and wakes
    // one; B swaps in 2, gets 0 and owns the lock with the mark kept.
    if (state != kHeldWithWaiters) state = i_state.exchange(kHeldWithWaiters, std::memory_order_acquire);
    while (state != kFree) {
        // Sleeps only while the word is still kHeldWithWaiters; a spurious wake just loops to
        // another exchange.
        i_state.wait(kHeldWithWaiters, std::memory_order_relaxed);
        state = i_state.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
    i_owner.store(me, std::memory_order_relaxed);
    i_countS = 1;
}

void CMutex::WakeOne() {
    i_state.notify_one();
}

void CMutex::StrayExit() {
    AssertAlert("i_countS > 0", __FILE__, __LINE__);
}

// Never sleeps: a failed lock reports and answers false, the holder's re-entry only counts, and a
// lock held elsewhere answers false at once.
bool CMutex::try_lock() {
    if (i_createErr) return false;
    if (i_lockErr) {
        ReportLockErr();
        return false;
    }
    const uint32_t me = CurrentThreadNumber();
    if (i_owner.load(std::memory_order_relaxed) == me) {
        ++i_countS;
        return true;
    }
    uint32_t free = kFree;
    if (!i_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    i_owner.store(me, std::memory_order_relaxed);
    i_countS = 1;
    return true;
}

unsigned long CMutex_size_t::inc(unsigned long n) {
    ScMutex lock(this);
    if (IsBroken()) return 0;
    return i_value += n;
}

unsigned long CMutex_size_t::dec() {
    ScMutex lock(this);
    if (IsBroken()) return 0;
    return --i_value;
}

void CMutex_size_t::wait(unsigned long value, int mode) {
    while (Get() != value) IdleDuration(0.25f, mode);
}
