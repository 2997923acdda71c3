#include "net/CNetHTTPClient.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "foundation/AssertAlert.h"
#include "net/CNetHTTP.h"
#include "platform/http/HTTPRunLoop.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/ThreadTimers.h"

CMutexT<CNetHTTPClient*> CNetHTTPClient::s_serverP{nullptr};

namespace {

std::mutex s_sendHookMutex;
std::function<void()> s_sendHook;

} // namespace

CNetHTTPClient::CNetHTTPClient(short* io_errP, CCFDictionary* dictP) : i_is_singletonB(io_errP == nullptr) {
    if (i_is_singletonB) {
        // Every request has its own thread here: a shared client is a slip.
        if (i_is_singletonB != !OnePerThread())
            AssertAlert("i_is_singletonB == !CNetHTTPClient::OnePerThread()", __FILE__, __LINE__);
        if (!dictP) return;
    }
    if (!dictP) {
        AssertAlert("dictP0", __FILE__, __LINE__);
        *io_errP = kNetErr_NotMade;
        return;
    }
    if (!io_errP) {
        AssertAlert("io_errP0", __FILE__, __LINE__);
        return;
    }
    auto* work = new CNetHTTPClient_RunLoop(io_errP, dictP);
    if (!work->call(kNetClientThreadName)) {
        // No thread: the caller learns it as the send's failure.
        delete work;
        *io_errP = short(kExc_Thread);
        return;
    }
    if (IsMainThread() && gApp && !gApp->IsStartup()) {
        // The first step asks the main thread to start the request's timer:
        // the main thread does so at once instead of at its next poll.
        while (!work->i_startedB.load()) {
            IdleDuration(0, kWait_PostedAndTimers);
            if (!work->i_startedB.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    work->i_started.wait(kWait_Forever);
    // The creator's last use of the work object.
    work->i_running.signal();
}

CNetHTTPClient::~CNetHTTPClient() = default;

CNetHTTPClient* CNetHTTPClient::Get(bool) {
    // The shared client is made only when requests share one thread, which
    // they never do here.
    CNetHTTPClient* client = s_serverP.Get();
    if (!client) AssertAlert("s_serverP.Get()", __FILE__, __LINE__);
    return client;
}

bool CNetHTTPClient::IsMyThread() {
    return CurThreadName() == SuperString(kNetClientThreadName);
}

void CNetHTTPClient::SetSendHook(std::function<void()> hook) {
    std::lock_guard lock(s_sendHookMutex);
    s_sendHook = std::move(hook);
}

void CNetHTTPClient::RunSendHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(s_sendHookMutex);
        hook = s_sendHook;
    }
    if (hook) hook();
}

CNetHTTPClient_RunLoop::CNetHTTPClient_RunLoop(short* io_errP, CCFDictionary* dictP)
    : i_errP(io_errP), i_request(dictP->Get(), true) {
    i_started.FirstWait();
    i_running.FirstWait();
}

CNetHTTPClient_RunLoop::~CNetHTTPClient_RunLoop() {
    // A wait that still comes returns at once.
    i_started.signal(true);
}

int CNetHTTPClient_RunLoop::operator()(int) {
    auto* http = reinterpret_cast<CNetHTTP*>(i_request.GetAs_Ptr("this_CNetHTTP"));
    int status = kNetErr_NotMade;
    if (!http) {
        AssertAlert("httpP", __FILE__, __LINE__);
    } else {
        status = CallMapped([&] {
            CNetHTTPClient::RunSendHook();
            return int(http->SendMessage(i_request));
        });
        // A send that threw may have left its stream and timer: nothing may
        // end the request later when its sender has been told it failed.
        if (status) http->Kill();
    }
    *i_errP = short(status);
    i_startedB = true;
    i_started.signal();
    // Until the creator is done with this object.
    i_running.wait(kWait_Forever);
    // A request that failed to open left nothing to run.
    if (status == 0) HTTPRunLoop::GetCurrent()->Run();
    return 0;
}
