#pragma once
// One HTTP request and its response. The caller describes the request in a
// request dictionary and sends it; the request is opened on a thread of its
// own ("CNetHTTPClient_RunLoop"), whose stream callback puts the response
// into the byte queue. A time-out timer on the main thread ("No Kill: Stream
// Timeout") closes the stream when the request ends, or when nothing came
// for the time-out, and completes the request. Callers block in WaitForStart
// or WaitForEnd (the main thread keeps handling events there) or hand the
// request to a folder download's completion.
//
// The keys of the request dictionary:
//   "url" text (required), "escape" bool (true), "port" integer (80, not
//   used for the connection), "body" text, "form_urlencoded" dictionary,
//   "urlencode" dictionary, "headers" dictionary of texts, "verb1" and
//   "verb2" texts, "use_leftovers" (present), "ignore_size" bool, and for
//   folder downloads "dest_folder", "file_name", "completion".

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SuperString.h"
#include "net/CCFHeaderDict.h"
#include "net/CMutex_UCharQue.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"
#include "threads/CT_Preemptive.h"
#include "threads/CT_Timer.h"

class APP_TimerForkData;
class CPW_TaskRec;
class CSpooler;
class HTTPReadStream;
class HTTPRunLoop;

// The HTTP client's status codes.
enum : int {
    kNetErr_AlreadyReported = -1,
    kNetErr_NotMade = 1,          // the request, its body or its stream could not be made
    kNetErr_HTTP404 = 305,        // "Bad URL"
    kNetErr_HTTPError = -30365,   // any other status of 400 or more
    kNetErr_Certificate = -1200,
    kNetErr_NoSize = -9063,
    kNetErr_ShortDownload = -2149,
    kNetErr_BadURL = -2131,
    kNetErr_Status302 = -2132,
    kNetErr_StrangeStatus = -925,
    kNetErr_TimedOut = -30393,
    kNetErr_Aborted = -128,
    kNetErr_NoData = -3162,
};

// How a request ended (i_termination).
enum : unsigned long long {
    kNetEnd_Error = 8,
    kNetEnd_End = 16,
    kNetEnd_Running = 32,
    kNetEnd_Aborted = 64,
};

// Reads at most this much at each event: the buffer's spare byte takes the
// zero that ends a chunk logged as text.
constexpr long kNetReadSize = 8191;

class CNetHTTP {
public:
    // "GET", "HEAD" or "POST"; throws 1 when a dictionary cannot be made.
    explicit CNetHTTP(CFStringRef method);
    CNetHTTP(const CNetHTTP&) = delete;
    CNetHTTP& operator=(const CNetHTTP&) = delete;
    // Any thread: a running request is closed first. On a worker the
    // time-out timer is killed on the main thread, which this waits for.
    ~CNetHTTP();

    // The reset at the start of every send.
    void realloc();

    // Sends what the dictionary describes; 0 when the stream was opened.
    // The caller's "headers" gains the form's type for a form body.
    short SendMessage(CCFDictionary& request);
    // The low-level send: the URL and the body as UTF-8. Off a request
    // thread the request moves to one of its own and this returns once it
    // is open there (or failed). A send that fails has ended the request:
    // its waits return the code at once.
    short SendMessage(const char* url, long port, CFDictionaryRef headers, const char* body, bool escape);

    // key=value pairs joined by "&", each key and value percent-encoded
    // (everything but letters, digits and "-._~"); a query (isForm false)
    // starts with "?". Integers are written in decimal.
    static SuperString UrlEncodedStr(CFDictionaryRef fields, bool isForm);
    // +1. Parses key=value pairs joined by "&" (one leading "?" dropped);
    // values are decoded ("+" is a space), keys kept as they are; a later
    // key replaces an earlier one.
    static CFDictionaryRef CopyUrlEncodeStrAsDict(const SuperString& text);
    static std::map<SuperString, SuperString> CopyUrlEncodeStrAsMap(const SuperString& text);

    bool IsLogging() const { return i_loggingB; }
    // Also switches the application's "Log Networking".
    void SetLogging(bool on);

    // ---- The response.
    // A Content-Length as sent: its leading decimal digits, up to 63 bits;
    // 0 for none or more.
    static long long ParseContentLength(const SuperString& text);
    // The stream's events, on the request's thread.
    void CB_CNetHTTP_ReadStream(HTTPReadStream* stream, unsigned event);
    static void CB_S_ReadStream(HTTPReadStream* stream, unsigned event, void* info);
    // Sets the final error, marks the request done and wakes its waiters.
    void Completion(unsigned long long termination);
    // Until the size is known, the request ended or an error came; the error.
    int WaitForStart();
    // Until the request ended; with verb1 a progress row shows meanwhile.
    int WaitForEnd(const SuperString& verb1, const SuperString& verb2);
    // The same, moving the bytes into drain as they come (with the end's
    // padding); the queue is left empty.
    int WaitForEnd(const SuperString& verb1, const SuperString& verb2, std::vector<unsigned char>* drain);
    // The byte count against the announced size: 0 or -2149 (shown once).
    int DownloadCompleted(int err);
    // Ends the request as aborted (-128). Any thread.
    void abort();
    // Ends the request with code, reporting first for an error (8); the
    // timer given is made to fire at once. Any thread.
    void RequestTermination(CT_Timer* timer, unsigned long long code);
    // The time-out timer, or null; main thread only (it may end meanwhile
    // elsewhere).
    APP_TimerForkData* GetTimer();
    // Queues the one alert of the request's error.
    void ReportErrors();
    void DeleteTask();
    // Closes a running stream and kills its timer at once, without the
    // completion.
    void Kill();

    // ---- Downloads.
    // The whole body into the vector (left as it was on an error); -3162
    // for a body of no bytes.
    int Download_UCharVec(CCFDictionary& request, std::vector<unsigned char>* bytes);
    // The body as UTF-8 text, up to a first zero byte.
    int Download_String(CCFDictionary& request, SuperString* text);
    int Download_String(const SuperString& url, SuperString* text, bool ignoreSize);
    // Throws the error.
    static SuperString Download_String(const SuperString& url, bool ignoreSize);
    // The data block is empty on an error; -108 thrown when it cannot be made.
    int Download_CFData(const SuperString& url, CCFData* data, bool ignoreSize);
    // The size a HEAD request announces; 0 when unknown.
    static UInt64 GetSize(const SuperString& url);
    // The resource's date in layout 0; "" with the error in *errP, or
    // thrown when errP is null.
    static SuperString GetDate(const SuperString& url, int* errP);
    // The one path component a downloaded file is named by: the given name,
    // else the URL's last path component without its query or fragment;
    // empty for "", "." and "..", which name no file.
    static SuperString DownloadFileName(const SuperString& given, const SuperString& url);
    // On a preemptive thread: the download into "dest_folder" under
    // "file_name" (made from the URL when missing).
    int DownloadToFolder(CCFDictionary& request);
    static int CB_S_DownloadToFolder(void* dict, int status);
    // Starts DownloadToFolder on a "Download Launcher" thread; its fork id.
    long MT_DownloadToFolder(CCFDictionary& request);
    // The URL stream that reads this request (audio/CAS_URL.cpp).
    CSpooler* NewDownloadSpool(CCFDictionary& settings);

    // ---- Read by the streams and stores that use a request.
    int GetErr() { return int(i_errCode.Get()); }
    bool IsDone() { return i_doneB.Get(); }
    int GetStatus() const { return i_status.load(); }
    long long GetDownloadSize() { return i_download_sizeL.Get(); }
    unsigned long GetBytesRead() { return i_bytes_readL.Get(); }
    unsigned long long GetTermination() const { return i_termination.load(); }
    CCFHeaderDict& GetHeaderDict() { return i_headerDict; }
    CMutex_UCharQue& GetQue() { return i_que; }
    CSemaphore& GetSem() { return i_sem; }
    SuperString GetURL() const { return i_url; }
    const SuperString& GetVerb1() const { return i_verb1; }
    const SuperString& GetVerb2() const { return i_verb2; }

    // Accept a response without a size.
    bool i_ignore_sizeB = false;
    // The size to assume when the header gives none.
    SInt64 i_expected_sizeL = 0;
    // Report a short download to the user.
    bool i_report_errB = true;
    // Zero bytes added at the end to complete the last record; -1 none.
    SInt16 i_leftoversS = -1;

private:
    friend class CNet_Timer_StreamTimedOut;

    // The low-level send; useLeftovers is the request's "use_leftovers",
    // set before the stream can end.
    short Send(const char* url, long port, CFDictionaryRef headers, const char* body, bool escape,
               bool useLeftovers);
    // Marks a send that failed as ended, so that no wait hangs on it.
    void FailSend(int err);
    // Seconds on the steady clock.
    static double Now();
    // The end decided by the stream callback: the timer fires at once.
    void EndFromStream(unsigned long long final);
    // Makes the time-out timer fire at once; any thread.
    void FireTimerNow();
    // One wait on the semaphore; on the main thread a request ended by its
    // stream then lets the timer fire.
    void WaitForSignal();
    // Logs a line of this request when logging; secrets masked.
    void LogNet(const SuperString& text) const;

    SuperString i_url;
    ScNetThread i_netThread;
    bool i_got_headerB = false;
    std::atomic<long> i_timerID{0};
    unsigned char i_buf[kNetReadSize + 1];
    CCFHeaderDict i_headerDict;
    CPW_TaskRec* i_taskP = nullptr;
    std::atomic<unsigned long long> i_termination{kNetEnd_Running};
    CMutexT<long> i_errCode{0};
    std::atomic<int> i_status{0};
    bool i_loggingB = false;
    CMutex_bool i_doneB{false};
    CSemaphore i_sem{"net data"};
    CMutexT<long long> i_download_sizeL{0};
    CMutex_size_t i_bytes_readL{0};
    CMutex_UCharQue i_que;
    SuperString i_method;
    SuperString i_cur_method;
    std::atomic<bool> i_use_leftoversB{false};
    SuperString i_verb1;
    SuperString i_verb2;
    // The stream's own error, kept even when the size was known: an error
    // end after a 200 is judged by it and by the counts.
    std::atomic<int> i_streamErr{0};
    // Seconds (steady clock) of the last stream event: the time-out counts
    // from it.
    std::atomic<double> i_lastEventT{0};
};

// The time-out timer of a running request, on the main thread. Its work
// closes the stream and stops the request's thread; its completion
// completes the request.
class CNet_Timer_StreamTimedOut : public CT_Timer {
public:
    CNet_Timer_StreamTimedOut(CNetHTTP* http, std::shared_ptr<HTTPReadStream> stream,
                              std::shared_ptr<HTTPRunLoop> loop, double seconds);
    ~CNet_Timer_StreamTimedOut() override;

    int operator()() override;
    int CB_TimerCompletion(int status) override;
    // Closes the stream and stops its run loop; the name loses "No Kill: ".
    void CloseStream();

private:
    CNetHTTP* i_httpP;
    std::shared_ptr<HTTPReadStream> i_stream;
    std::shared_ptr<HTTPRunLoop> i_loop;
    double i_timeout;
};

// Deletes a request on a thread of its own ("CNetHTTP disposer").
class CNetHTTP_Disposer : public CT_Preemptive {
public:
    explicit CNetHTTP_Disposer(CNetHTTP* http) : i_httpP(http) {}
    int operator()(int status) override;

private:
    CNetHTTP* i_httpP;
};

// The integer preference "freedb server timeout (seconds)": every request's
// time-out.
float Pref_GetTimeout_Client();
// The text with the values of password fields (query, form, JSON) masked:
// what the request log writes.
SuperString MaskNetSecrets(const SuperString& text);
// Whether a URL names a local file ("/localhost/"); the file's existence and
// path are handed back.
bool IsLocalHostURL(const SuperString& url, bool* existsP = nullptr, SuperString* pathP = nullptr);
