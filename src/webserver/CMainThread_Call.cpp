/*
 * Runs a piece of work on the main thread: inline when the caller is not a preemptive thread, else
 * wrapped in a main-thread proc called with kCMT_Sync.
 */
#include "webserver/CMainThread_Call.h"

#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {
class CallProc : public CMainThreadProc {
public:
    CallProc(const std::function<void()>& work, const char* name) : CMainThreadProc(name, false), i_work(work) {}
    void operator()() override { i_work(); }

private:
    const std::function<void()>& i_work;
};
} // namespace

void CMainThread_Call(const std::function<void()>& work, const char* name) {
    if (!IsPreemptiveThread()) {
        work();
        return;
    }
    (new CallProc(work, name))->call(kCMT_Sync);
}
