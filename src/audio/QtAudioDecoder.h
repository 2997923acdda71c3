#pragma once
// Decoding a compressed audio file through Qt Multimedia (GStreamer) into
// 44,100 Hz stereo 16-bit records, written into a memory stream on a worker
// thread of its own ("QtAudioDecoder") while the creator reads them.
//
// QAD::Controller lives on the thread that makes it: it starts the worker
// thread and receives what the decoder reports (ready, the length, an error
// text). Those reports are queued to it and take effect only inside its own
// waitForMeta, on its own thread: its fields are never touched elsewhere.
// The worker thread runs a QAD::Worker and an event loop; the worker makes
// the QAD::QtAudioDecoder, which wraps QAudioDecoder and owns the stream.
//
// Buffers decoded before the length is known are held and written, in
// order, once the stream opens; a later length only resizes the open stream.
// A decoding that ends without ever telling the length opens the stream
// with what it decoded.

#include <QAudioDecoder>
#include <QAudioFormat>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/CAS_Units.h"
#include "foundation/SuperString.h"

class CAS_Deque;

namespace QAD {

class Controller;

// Whether Qt Multimedia has a backend to decode with (the one named by
// QT_MEDIA_BACKEND when that is set).
bool MediaBackendAvailable();

// Frames of a length in milliseconds, in 64 bits so that no part of the last
// second is lost.
int64_t FramesOfMilliseconds(int64_t ms);

// Lives on the worker thread; every operation runs there.
class QtAudioDecoder : public QObject {
public:
    // What the decoder reports; the worker connects them.
    struct Signals {
        std::function<void()> ready;
        std::function<void(qint64 ms)> durationChanged;
        std::function<void()> done;
        std::function<void(const QString& text)> errorStr;
        // The memory stream is open for writing.
        std::function<void(CAS_Deque* stream)> opened;
    };

    QtAudioDecoder();
    ~QtAudioDecoder() override;

    void setSource(const QUrl& url);
    void start();
    void stop();
    // Ends the memory stream's write side and lets it go.
    void close();

    // Null until the length is known (or decoding ended without one).
    CAS_Deque* GetStream() const { return i_streamP; }

    Signals i_signals;

    // What Qt's decoder reports, also driven by the tests: a length in
    // milliseconds (0 or less is ignored), decoded records, the end.
    void handleDurationChanged(qint64 ms);
    void Take(const CAS_StereoRecI* records, size_t count, const QAudioFormat& format);
    void finished();

private:
    void open(int64_t frames);
    void bufferReady();
    void isDecodingChanged(bool decoding);
    void error(QAudioDecoder::Error err);
    void signal_errorStr(const QString& text);
    void OpenWithoutLength();
    int WriteRecords(const CAS_StereoRecI* records, size_t count);

    QAudioDecoder i_decoder;
    CAS_Deque* i_streamP = nullptr;
    bool i_firstBufferB = false;
    // Decoded before the stream was open, in order.
    std::vector<CAS_StereoRecI> i_held;
};

// Lives on the worker thread; ends its event loop when the decoder is done.
class Worker : public QObject {
public:
    explicit Worker(Controller* controller);
    ~Worker() override;

    void startWork(const QUrl& url);
    void done();
    QtAudioDecoder* GetDecoder() const { return i_decoderP; }

private:
    Controller* i_controllerP;
    QtAudioDecoder* i_decoderP = nullptr;
};

class WorkerThread : public QThread {
public:
    WorkerThread(Controller* controller, const QUrl& url);
    ~WorkerThread() override;

    // Set while run runs; read by the controller's creator once the
    // decoder has reported.
    Worker* GetWorker() const { return i_workerP; }

protected:
    void run() override;

private:
    Controller* i_controllerP;
    QUrl i_url;
    std::atomic<Worker*> i_workerP{nullptr};
};

class Controller {
public:
    // Starts decoding the file at the URL (an absolute file URL). Throws
    // -1 when Qt has no media backend.
    explicit Controller(const QUrl& url);
    // Stops the worker thread and waits for it.
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Waits, on the creating thread, until the length is known and a first
    // buffer was decoded (or decoding is done), an error is reported, or 5 s
    // pass (an error then, and the worker thread is told to stop).
    void waitForMeta();

    // Empty while all is well; then the memory stream exists and is written.
    const SuperString& GetErrorStr() const { return i_errorStr; }
    int32_t GetFrameCount() const { return i_frameCount; }
    bool IsReady() const { return i_readyB; }
    // The decoder's memory stream, held by the controller from the moment
    // it opens: the worker thread may be gone by the time it is read. Null
    // before it opens.
    CAS_Deque* GetStream();

    // Any thread: queues a report for the creating thread.
    void Post(std::function<void(Controller*)> report);
    // The worker thread: the memory stream has opened (retained here).
    void Adopt(CAS_Deque* stream);

    // The reports, run by waitForMeta on the creating thread.
    void ready();
    void durationChanged(qint64 ms);
    void errorStr(const QString& text);
    void done();

    // How long waitForMeta waits.
    static constexpr double kTimeoutSeconds = 5.0;

private:
    // Runs the queued reports; false when there were none.
    bool RunReports();

    WorkerThread* i_threadP = nullptr;
    SuperString i_errorStr;
    bool i_readyB = false;
    int32_t i_frameCount = 0;

    std::mutex i_reportsMutex;
    std::condition_variable i_reportsCond;
    std::deque<std::function<void(Controller*)>> i_reports;
    CAS_Deque* i_streamP = nullptr;
};

} // namespace QAD
