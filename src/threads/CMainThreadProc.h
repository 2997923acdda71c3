#pragma once
// Work handed from any thread to the main thread, and the main thread's
// event pumping.

#include <QEvent>

#include "threads/CSemaphore.h"

enum CMT_CallType : int {
    kCMT_Async = 0,
    kCMT_Sync = 1,
    kCMT_Post = 2, // always posted, also on the main thread
};

class CMainThreadProc {
public:
    explicit CMainThreadProc(const char* name = "CMainThreadProc", bool isStatic = false);
    CMainThreadProc(const CMainThreadProc&) = delete;
    CMainThreadProc& operator=(const CMainThreadProc&) = delete;
    virtual ~CMainThreadProc();

    // Deletes the object unless it is static.
    virtual void Dispose();
    virtual long call_fork_preemptive(bool syncB = false);
    virtual void call(CMT_CallType type = kCMT_Async);
    // Runs the work and then the completion; exceptions are swallowed.
    virtual void main_thread_call();
    virtual void post();
    // The work, run on the main thread.
    virtual void operator()() = 0;
    virtual void completion();

    static void Invoke(CMainThreadProc* proc);

    CSemaphore i_sem;
    bool i_syncB = false;
    bool i_staticB;
    bool i_useMainQueB = false;
};

constexpr unsigned kEventApplication_CallProc = 0x43616c6c; // 'Call'
constexpr QEvent::Type kCustomEventType = QEvent::Type(1000);
static_assert(int(QEvent::User) == 1000);

// The application event that carries a main-thread procedure.
class QCustomEvent : public QEvent {
public:
    QCustomEvent(unsigned kind, void* data);

    static void post(unsigned kind, void* data);
    bool call();
    static void flush();

    unsigned i_eventKind;
    CMainThreadProc* i_dataP;
};

// The delivery of type-1000 events, which carry main-thread procedures
// posted to the Qt application object: whoever makes that object calls it
// from its event() (the program's QSonvi, the tests' main) or from an event
// filter. True when the event was one.
bool DeliverCustomEvent(QEvent* event);

// Waits on the main thread while pumping by `mode`; a plain sleep on a worker.
void IdleDuration(float seconds, int mode);
// One bounded run of the main thread's event loop: what is pending, for at
// most `seconds`; with waitForMore, first sleeps until an event comes (at
// most `seconds`). Never inside a timer fork.
void QtLetTimersFire(double seconds, bool allowUserInput, bool waitForMore);
void DoEventAvail();
void Carbon_DoEventAvail();
class CTimerSince;
// Lets timers fire once unless more than 5 s have passed since `since`; true
// when they have, so long loops stop pumping.
bool QtFireTimersUnlessExpired(CTimerSince& since);

struct CT_QueElement;

// Runs a queue element's work on the main thread and returns once it has
// run. Made on the caller's stack: it never deletes itself.
class CT_QueMainThread : CMainThreadProc {
public:
    explicit CT_QueMainThread(CT_QueElement* element);
    // The element's status from call(false).
    int GetResult() const { return i_result; }

private:
    void post() override;
    void operator()() override;

    CT_QueElement* i_elementP;
    int i_result = 0;
};
