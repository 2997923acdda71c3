#pragma once
// The run-loop thread of an HTTP request. Every request gets a thread of its
// own, "CNetHTTPClient_RunLoop": the sending thread makes a client on its
// stack, whose thread opens the request and then runs the request's run
// loop until the request's time-out timer stops it. The shared client with
// a permanent thread is not used in this program: only its checks remain.

#include <atomic>
#include <functional>

#include "foundation/CCFDictionary.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"
#include "threads/CT_Preemptive.h"

class CNetHTTPClient {
public:
    // Both given: a client whose thread sends the request of dictP (its
    // "this_CNetHTTP") and stores the send's result in *io_errP before the
    // constructor returns. Both null: the shared client, which this program
    // does not have (a failed check).
    CNetHTTPClient(short* io_errP, CCFDictionary* dictP);
    CNetHTTPClient(const CNetHTTPClient&) = delete;
    CNetHTTPClient& operator=(const CNetHTTPClient&) = delete;
    ~CNetHTTPClient();

    // The shared client: none here, so a failed check and null.
    static CNetHTTPClient* Get(bool create);
    // Always true: every request has a thread of its own.
    static bool OnePerThread() { return true; }
    // Whether the calling thread is some request's run-loop thread.
    static bool IsMyThread();

    // Tests make the thread's first step fail: called on the new thread
    // before the send, it may throw as the send would.
    static void SetSendHook(std::function<void()> hook);
    static void RunSendHook();

private:
    bool i_is_singletonB;
    static CMutexT<CNetHTTPClient*> s_serverP;
};

// The thread's work object; the thread system deletes it after its thread.
class CNetHTTPClient_RunLoop : public CT_Preemptive {
public:
    CNetHTTPClient_RunLoop(short* io_errP, CCFDictionary* dictP);
    ~CNetHTTPClient_RunLoop() override;

    int operator()(int status) override;

    CSemaphore i_started{"CNetHTTPClient_RunLoop started"};
    // Set with the signal of i_started, for a creator that polls.
    std::atomic<bool> i_startedB{false};
    CSemaphore i_running{"CNetHTTPClient_RunLoop runningB"};

private:
    short* i_errP;
    CCFDictionary i_request;
};

inline constexpr const char* kNetClientThreadName = "CNetHTTPClient_RunLoop";
