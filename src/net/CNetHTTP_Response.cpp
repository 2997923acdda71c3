#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/HugePageHeap.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "net/CNetHTTP.h"
#include "platform/http/HTTPReadStream.h"
#include "platform/http/HTTPRunLoop.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"
#include "threads/ThreadTimers.h"

namespace {

// Spelled with its prefix so that a shutdown waits for the timer to close
// its stream; the prefix goes once the stream is closed.
constexpr const char kStreamTimeoutName[] = "No Kill: Stream Timeout";
constexpr size_t kNoKillPrefixLen = sizeof("No Kill: ") - 1;

// Runs a function on the main thread and waits for it; at once there.
void RunOnMainAndWait(std::function<void()> work) {
    if (IsMainThread()) {
        work();
        return;
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    class Proc : public CMainThreadProc {
    public:
        Proc(std::function<void()> w, std::shared_ptr<Shared> s)
            : CMainThreadProc("RunOnMainAndWait"), i_work(std::move(w)), i_shared(std::move(s)) {}
        void operator()() override {
            i_work();
            std::lock_guard lock(i_shared->mutex);
            i_shared->done = true;
            i_shared->cv.notify_all();
        }

    private:
        std::function<void()> i_work;
        std::shared_ptr<Shared> i_shared;
    };
    (new Proc(std::move(work), shared))->call(kCMT_Post);
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return shared->done; });
}

} // namespace

long long CNetHTTP::ParseContentLength(const SuperString& text) {
    const std::string bytes = ToUTF8(text);
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
    unsigned long long n = 0;
    bool any = false;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        const unsigned digit = unsigned(bytes[i] - '0');
        if (n > (0x7fffffffffffffffULL - digit) / 10) return 0;
        n = n * 10 + digit;
        any = true;
    }
    return any ? (long long)n : 0;
}

void CNetHTTP::CB_S_ReadStream(HTTPReadStream* stream, unsigned event, void* info) {
    static_cast<CNetHTTP*>(info)->CB_CNetHTTP_ReadStream(stream, event);
}

void CNetHTTP::CB_CNetHTTP_ReadStream(HTTPReadStream* stream, unsigned event) {
    if (i_termination.load() != kNetEnd_Running) return;
    const bool quitting = gApp && gApp->IsShutdown();
    // The time-out counts from the last event; the timer looks at this.
    if (!quitting) i_lastEventT = Now();

    const bool bytes = event == HTTPReadStream::kEvent_HasBytesAvailable;
    const bool error = event == HTTPReadStream::kEvent_ErrorOccurred;
    const bool end = event == HTTPReadStream::kEvent_EndEncountered;
    if (!bytes && !error && !end) {
        if (i_loggingB) Logf("no bytes, but not end. event type: %d\n", int(event));
        if (!quitting) return;
    }
    if (quitting) {
        EndFromStream(event);
        return;
    }

    bool ended = false;
    unsigned long long final = event;
    if (error) i_streamErr = stream->GetError();

    if (i_download_sizeL.Get() == 0) {
        int status = 0;
        HTTPHeaderFields fields;
        // Once status, fields and their size check are in, a download
        // without a size does not copy them again at each event.
        const bool taken = i_status != 0 && i_got_headerB && i_headerDict.GetCount() != 0;
        const bool haveHeader = taken || stream->CopyResponseHeader(&status, &fields);
        if (error) {
            const int code = stream->GetError();
            if (code != 0 && i_status == 0) {
                if (code == kHTTPStreamErr_CertificateInvalid || code == kHTTPStreamErr_TLSProtocol) {
                    i_status = 495;
                    i_errCode.Set(kNetErr_Certificate);
                } else {
                    i_status = 500;
                    i_errCode.Set(code);
                }
                if (i_loggingB) Logf("strange http error: %d (stack code %d)\n", code, stream->GetStackCode());
            }
        }
        if (haveHeader) {
            if (i_status == 0) {
                i_status = status;
                if (status >= 400) {
                    i_errCode.Set(status == 404 ? kNetErr_HTTP404 : kNetErr_HTTPError);
                    final = kNetEnd_Error;
                    ended = true;
                }
            }
            if (i_headerDict.GetCount() == 0) {
                for (const auto& [name, value] : fields) i_headerDict.AddField(FromUTF8(name), FromUTF8(value));
                if (i_loggingB) {
                    LogNet(SuperString("no header yet: getting now ") + i_url);
                    CCFLog()(i_headerDict.Get());
                }
            }
            if (!error && !ended && !i_got_headerB) {
                if (i_loggingB) Log("bytesAvailB && !i_got_headerB");
                i_got_headerB = true;
                SuperString length = i_headerDict.GetAs_SString("Content-Length");
                if (length.empty()) length = i_headerDict.GetAs_SString("X-Dropbox-Content-Length");
                long long size = ParseContentLength(length);
                if (size == 0) size = i_expected_sizeL;
                if (size != 0) i_download_sizeL.Set(size);
                if (i_loggingB) Logf("i_download_sizeL = %lld\n", size);
            }
            if (!i_ignore_sizeB && bytes && final != kNetEnd_Error && i_download_sizeL.Get() == 0) {
                if (i_loggingB) CCFLog()(i_headerDict.Get());
                Logf("$$$ Did not get download size in headers.  Status: %d\n", i_status.load());
                i_status = 500;
                i_errCode.Set(kNetErr_NoSize);
                final = kNetEnd_Error;
                ended = true;
            }
        }
    }

    if (bytes && !ended) {
        const long n = stream->Read(i_buf, kNetReadSize);
        if (n > 0) {
            i_que.push_back(i_buf, (unsigned long)n);
            i_bytes_readL.inc((unsigned long)n);
            i_sem.signal();
            if (i_loggingB && i_url.EndsWith(".xml") && n <= 1023) {
                i_buf[n] = 0;
                Log(reinterpret_cast<const char*>(i_buf), false);
            }
        } else if (n < 0) {
            final = kNetEnd_Error;
        }
    }
    if (end) {
        if (i_loggingB) Log("finished reading stream");
        ended = true;
    }
    if (final == kNetEnd_Error) {
        if (i_loggingB) Log("kCFStreamEventErrorOccurred");
        ended = true;
    }
    if (ended) EndFromStream(final);
}

void CNetHTTP::EndFromStream(unsigned long long final) {
    // An abort that came first keeps its end.
    unsigned long long running = kNetEnd_Running;
    if (!i_termination.compare_exchange_strong(running, final)) return;
    if (final == kNetEnd_Error) ReportErrors();
    FireTimerNow();
    // A main thread waiting for the end hands the timer its turn at once
    // rather than at its next poll.
    i_sem.signal();
}

void CNetHTTP::WaitForSignal() {
    i_sem.wait(kWait_Forever);
    if (IsMainThread() && i_termination.load() != kNetEnd_Running && !i_doneB.Get())
        IdleDuration(0, kWait_PostedAndTimers);
}

void CNetHTTP::FireTimerNow() {
    SetForkTimerFireInterval(i_timerID.load(), 0);
}

void CNetHTTP::Completion(unsigned long long termination) {
    if (i_loggingB) Log("net completion called");
    switch (termination) {
    case kNetEnd_Error:
        switch (i_status.load()) {
        case 200:
            if (i_loggingB) Log("WTF error is not an error");
            // The counts judge an error end that came after a size (see
            // DownloadCompleted); without a size only the stream's error
            // can tell that the body was cut short.
            i_errCode.Set(i_download_sizeL.Get() == 0 ? i_streamErr.load() : 0);
            break;
        case 302:
            i_errCode.Set(kNetErr_Status302);
            break;
        case 400:
        case 403:
        case 404:
            i_errCode.Set(kNetErr_HTTPError);
            break;
        case 495:
            i_errCode.Set(kNetErr_Certificate);
            break;
        case 500:
            break;
        default:
            Logf("Strange web status code: %d\n", i_status.load());
            i_errCode.Set(kNetErr_StrangeStatus);
            break;
        }
        break;
    case kNetEnd_End: {
        const unsigned long size = i_que.size();
        if (i_use_leftoversB && size % 4 != 0) {
            static const unsigned char kZeros[4] = {0, 0, 0, 0};
            const SInt16 pad = SInt16(4 - size % 4);
            i_que.push_back(kZeros, (unsigned long)pad);
            if (i_ignore_sizeB || i_leftoversS <= 0) {
                i_leftoversS = pad;
            } else if (i_leftoversS != pad) {
                Logf("i thought i'd have %d left over, but i really have %d left over\n", int(i_leftoversS),
                     int(pad));
                i_leftoversS = pad;
            }
        }
        i_expected_sizeL = 0;
        break;
    }
    case kNetEnd_Running:
        i_errCode.Set(kNetErr_TimedOut);
        break;
    case kNetEnd_Aborted:
        i_errCode.Set(kNetErr_Aborted);
        break;
    default:
        break;
    }
    i_doneB.Set(true);
    i_sem.signal();
}

int CNetHTTP::WaitForStart() {
    // The conditions are looked at before each wait: a request that ended
    // before the call has no signal left for it. An error counts once the
    // request is done: until its completion the code may still be mapped.
    while (!i_doneB.Get() && i_download_sizeL.Get() == 0) WaitForSignal();
    return int(i_errCode.Get());
}

int CNetHTTP::WaitForEnd(const SuperString& verb1, const SuperString& verb2) {
    return WaitForEnd(verb1, verb2, nullptr);
}

int CNetHTTP::WaitForEnd(const SuperString& verb1, const SuperString& verb2, std::vector<unsigned char>* drain) {
    if (const int err = WaitForStart()) return err;
    // Bytes taken out as they come are held once, not in the queue and then
    // again in the caller's buffer.
    auto take = [&] {
        const unsigned long n = i_que.size();
        if (!drain || n == 0) return;
        if (drain->empty()) {
            const long long size = i_download_sizeL.Get();
            // A size is the server's word: it may reserve a quarter gigabyte
            // at the most, and the buffer grows past that as bytes come.
            const size_t reserve = size_t(std::clamp<long long>(size + 4, 0, 256ll << 20));
            drain->reserve(std::max<size_t>(reserve, n));
            AdviseHugePages(drain->data(), drain->capacity());
        }
        const size_t had = drain->size();
        drain->resize(had + n);
        i_que.pull_front(drain->data() + had, n);
    };
    int result = 0;
    if (verb1.empty()) {
        while (!i_doneB.Get()) {
            WaitForSignal();
            take();
        }
    } else {
        DeleteTask();
        ScTask_SelfContained task(verb1, verb2, (unsigned long)std::max<long long>(0, i_download_sizeL.Get()));
        task.Inc();
        while (!i_doneB.Get()) {
            WaitForSignal();
            take();
            // Everything that came, whether taken out or still queued.
            if ((result = task.Inc(drain ? (unsigned long)drain->size() : i_que.size())) != 0) break;
        }
    }
    // The end's padding, and what came before the last wake.
    take();
    if (result) return result;
    if ((result = int(i_errCode.Get())) != 0) return result;
    return DownloadCompleted(0);
}

int CNetHTTP::DownloadCompleted(int err) {
    if (err == kNetErr_Aborted || i_cur_method == SuperString("HEAD")) return 0;
    // An error end is never a success by itself: its own error, else the
    // counts (a 200 cut short).
    if (i_termination.load() == kNetEnd_Error)
        if (const int own = int(i_errCode.Get())) return own;
    const long long size = i_download_sizeL.Get();
    if (i_ignore_sizeB && size == 0) return 0;
    if ((unsigned long long)size == (unsigned long long)i_bytes_readL.Get()) return 0;
    i_termination = kNetEnd_Error;
    i_errCode.Set(kNetErr_ShortDownload);
    if (i_report_errB) ReportErrors();
    return kNetErr_ShortDownload;
}

void CNetHTTP::abort() {
    i_termination = kNetEnd_Aborted;
    FireTimerNow();
}

void CNetHTTP::RequestTermination(CT_Timer* timer, unsigned long long code) {
    i_termination = code;
    if (code == kNetEnd_Error) ReportErrors();
    if (timer) timer->SetFireInterval(0);
}

APP_TimerForkData* CNetHTTP::GetTimer() {
    const long id = i_timerID.load();
    if (!id || !gApp || !gApp->i_threads) return nullptr;
    return gApp->i_threads->Fork_GetTimer(id);
}

void CNetHTTP::ReportErrors() {
    switch (i_termination.load()) {
    case kNetEnd_Error: {
        const long err = i_errCode.Get();
        SuperString message;
        if (err == kNetErr_HTTP404 || err == kNetErr_HTTPError || err == kNetErr_ShortDownload ||
            err == kNetErr_Certificate) {
            if (const char* text = MacErrToStr(int(err))) message = FromUTF8(text);
        } else if (err == kNetErr_NoSize) {
            message = SSLocalize("Sonvi was unable to get size of download.", "error string");
        }
        if (message.empty()) break;
        SuperString title = SSLocalize("Error", "prepended on a message to indicate failure state");
        title.append_cstr(": ");
        title.append(message);
        title.append_cstr(". (");
        if (i_verb1.empty()) {
            title.append(i_url);
        } else {
            title.append(i_verb1);
            if (!i_verb2.empty()) {
                title.append_cstr(", ");
                title.append(i_verb2);
            }
        }
        title.append_cstr(")");
        PostAlert(title.utf8_cstr(), nullptr);
        i_errCode.Set(kNetErr_AlreadyReported);
        break;
    }
    case kNetEnd_Running:
        PostAlert(SSLocalize("Download session timed out").utf8_cstr(), nullptr);
        break;
    default:
        break;
    }
}

void CNetHTTP::DeleteTask() {
    if (CPW_TaskRec* task = i_taskP) {
        i_taskP = nullptr;
        task->Delete();
    }
}

void CNetHTTP::Kill() {
    if (i_timerID.load() == 0) {
        if (i_loggingB) Log("There was no NET thread to kill");
        return;
    }
    Log("There was a live thread");
    // The timer lives on the main thread: only there can it be closed and
    // killed without racing its own firing.
    RunOnMainAndWait([this] {
        const long id = i_timerID.exchange(0);
        if (!id || !gApp || !gApp->i_threads) return;
        if (auto* timer = dynamic_cast<CNet_Timer_StreamTimedOut*>(gApp->i_threads->Fork_GetTimer(id)))
            timer->CloseStream();
        gApp->i_threads->Kill(id);
    });
}

CNetHTTP::~CNetHTTP() {
    DeleteTask();
    i_errCode.Set(kNetErr_Aborted);
    i_doneB.Set(true);
    if (i_loggingB) LogNet(SuperString("Deleting HTTP for: ") + i_url);
    Kill();
    i_que.clear();
    i_bytes_readL.Set(0);
}

// ---------------------------------------------------------------------------

CNet_Timer_StreamTimedOut::CNet_Timer_StreamTimedOut(CNetHTTP* http, std::shared_ptr<HTTPReadStream> stream,
                                                     std::shared_ptr<HTTPRunLoop> loop, double seconds)
    : CT_Timer(kStreamTimeoutName, seconds), i_httpP(http), i_stream(std::move(stream)), i_loop(std::move(loop)),
      i_timeout(seconds) {}

CNet_Timer_StreamTimedOut::~CNet_Timer_StreamTimedOut() = default;

int CNet_Timer_StreamTimedOut::operator()() {
    if (i_httpP->i_termination.load() == kNetEnd_Running && !(gApp && gApp->IsShutdown())) {
        // Events came since the timer was set: it waits out the rest.
        const double quiet = CNetHTTP::Now() - i_httpP->i_lastEventT.load();
        if (quiet < i_timeout) {
            SetFireInterval(std::max(i_timeout - quiet, 0.001));
            return kTimer_KeepFiringNoAfter;
        }
    }
    CloseStream();
    return kTimer_StopQuietly;
}

void CNet_Timer_StreamTimedOut::CloseStream() {
    if (i_stream) {
        // Returns once a callback running on the request's thread is done:
        // from here on nothing there touches the request.
        i_stream->Close();
        i_stream.reset();
    }
    if (i_loop) {
        i_loop->Stop();
        i_loop.reset();
    }
    i_timerName = kStreamTimeoutName + kNoKillPrefixLen;
}

int CNet_Timer_StreamTimedOut::CB_TimerCompletion(int) {
    i_httpP->Completion(i_httpP->i_termination.load());
    // Only now: a request whose timer is still known is not deleted before
    // its destructor has met the timer on the main thread, and so never
    // while its completion runs.
    i_httpP->i_timerID = 0;
    return 0;
}

int CNetHTTP_Disposer::operator()(int status) {
    delete i_httpP;
    return status;
}
