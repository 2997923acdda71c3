/*
 * Runs Qt's decoder on its own thread and carries its results back to the thread that asked for
 * them. WorkerThread::run makes a Worker, and the Worker makes the QtAudioDecoder and wires its
 * Signals. The opened stream goes straight to Controller::Adopt under the mutex. Ready, length,
 * error and done become closures queued by Post. Only Controller::waitForMeta runs those closures,
 * on the creating thread, so the controller's flags change there alone. Decoded records enter the
 * memory stream once a length opens it and are held in order until then. The controller's
 * destructor ends the worker's loop, waits for it, and releases the stream it retained.
 */
#include "audio/QtAudioDecoder.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QCoreApplication>
#include <QDir>

#include "audio/CAS_Deque.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/CTimerSince.h"

namespace QAD {

namespace {

// The format the decoder is asked for; the first buffer is checked against these three values.
constexpr int kSamplesPerSecond = 44100;
constexpr int kSampleNumChannels = 2;
constexpr int kBitsPerSample = 16;

void Say(const char* label, const char* text) {
    Logf("%s: %s\n", label, text);
}

void Say(const char* label, const QString& text) {
    Say(label, text.toUtf8().constData());
}

constexpr const char* kDecoderLabel = "QtAudioDecoder";
constexpr const char* kWorkerLabel = "QAD::Worker";
constexpr const char* kThreadLabel = "QAD::WorkerThread";
constexpr const char* kControllerLabel = "QAD::Controller";

// The log's text for a status code under that label, as a QString for an error report.
QString StatusText(const char* label, int err) {
    return LogErr_GetStr(label, err).q_str();
}

// Short names for the decoder's error kinds, placed before its own error text.
const char* ErrorName(QAudioDecoder::Error err) {
    switch (err) {
    case QAudioDecoder::ResourceError:
        return "Resource";
    case QAudioDecoder::FormatError:
        return "Format";
    case QAudioDecoder::AccessDeniedError:
        return "Access denied";
    case QAudioDecoder::NotSupportedError:
        return "Not supported";
    default:
        return "Unknown";
    }
}

} // namespace

// Looks for the plugin file in each library path's multimedia folder. With QT_MEDIA_BACKEND set to
// gstreamer, the pattern is libgstreamermediaplugin.so; otherwise any lib*mediaplugin.so counts.
// The answer is worked out once per process and kept.
bool MediaBackendAvailable() {
    // Qt Multimedia ends the process when it finds no backend to load: it
    // must not be touched then.
    static const bool available = [] {
        const QByteArray wanted = qgetenv("QT_MEDIA_BACKEND");
        const QString file = wanted.isEmpty()
                                 ? QStringLiteral("lib*mediaplugin.so")
                                 : QStringLiteral("lib%1mediaplugin.so").arg(QString::fromUtf8(wanted));
        for (const QString& folder : QCoreApplication::libraryPaths())
            if (!QDir(folder + QStringLiteral("/multimedia")).entryList({file}, QDir::Files).isEmpty())
                return true;
        return false;
    }();
    return available;
}

// For example, 1500 ms gives 1500 * 44100 / 1000 = 66150 frames. The product is formed before
// dividing, so only the final remainder is dropped.
int64_t FramesOfMilliseconds(int64_t ms) {
    return ms * kSamplesPerSecond / 1000;
}

// ---------------------------------------------------------------------------
// The decoder

QtAudioDecoder::QtAudioDecoder() {
    Say(kDecoderLabel, "constructing");
    // Asks for the same rate, channels and sample size that Take checks the first buffer against.
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    format.setSampleRate(kSamplesPerSecond);
    i_decoder.setAudioFormat(format);
    // Each report of Qt's decoder goes to the member of the same name here, with this object as
    // the connection's context.
    connect(&i_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            [this](QAudioDecoder::Error err) { error(err); });
    connect(&i_decoder, &QAudioDecoder::bufferReady, this, [this] { bufferReady(); });
    connect(&i_decoder, &QAudioDecoder::finished, this, [this] { finished(); });
    connect(&i_decoder, &QAudioDecoder::durationChanged, this,
            [this](qint64 ms) { handleDurationChanged(ms); });
    connect(&i_decoder, &QAudioDecoder::isDecodingChanged, this, [this](bool on) { isDecodingChanged(on); });
}

QtAudioDecoder::~QtAudioDecoder() {
    Say(kDecoderLabel, "destructing");
    // Stopping the decoder reports again: nothing may reach this half-gone
    // object.
    QObject::disconnect(&i_decoder, nullptr, this, nullptr);
    i_decoder.stop();
    // close ends the stream's write side and drops this object's reference; the controller keeps
    // its own if it adopted the stream.
    close();
}

void QtAudioDecoder::setSource(const QUrl& url) {
    Say(kDecoderLabel, "setSource");
    i_decoder.setSource(url);
}

void QtAudioDecoder::start() {
    // An unsupported decoder is reported as an error at once, which also signals done.
    if (!i_decoder.isSupported()) {
        error(QAudioDecoder::NotSupportedError);
        return;
    }
    Say(kDecoderLabel, "starting\xE2\x80\xA6");
    i_decoder.start();
}

void QtAudioDecoder::stop() {
    Say(kDecoderLabel, "stopping");
    i_decoder.stop();
}

void QtAudioDecoder::handleDurationChanged(qint64 ms) {
    if (ms <= 0) return;
    const int64_t frames = FramesOfMilliseconds(ms);
    // The first length opens the stream sized to it and writes the held records; later lengths
    // only resize. For example, 2000 ms then 2100 ms give 88200 and then 92610 frames.
    if (!i_streamP)
        open(frames);
    else
        i_streamP->Resize(static_cast<unsigned long>(frames));
    Say(kDecoderLabel, "duration changed");
    if (i_signals.durationChanged) i_signals.durationChanged(ms);
}

void QtAudioDecoder::open(int64_t frames) {
    Say(kDecoderLabel, "open");
    i_streamP = new CAS_Deque(CFSTR("QtAudioDecoder"), nullptr, true, false, CAS_Mutex_READ_WRITE, nullptr,
                              CAS_Spooler_DEQUE);
    // Narrowed to int for open, which receives it through a pointer.
    int size = static_cast<int>(frames);
    // On failure the stream stays assigned, opened is not signalled, and held records stay held.
    if (const int err = i_streamP->open(true, &size)) {
        if (i_signals.errorStr) i_signals.errorStr(StatusText("Opening source spool", err));
        return;
    }
    // The controller adopts the stream before any held record is written.
    if (i_signals.opened) i_signals.opened(i_streamP);
    if (i_held.empty()) return;
    // Held records go in through one call, in decoded order; then the vector's memory is given
    // back.
    const int err = WriteRecords(i_held.data(), i_held.size());
    i_held.clear();
    i_held.shrink_to_fit();
    if (err) signal_errorStr(StatusText("Writing source spool", err));
}

int QtAudioDecoder::WriteRecords(const CAS_StereoRecI* records, size_t count) {
    int err = 0;
    // Kept within what one write counts in 32 bits.
    for (size_t done = 0; !err && done < count;) {
        // Chunks of at most 2^24 records. For example, 40,000,000 records are written as
        // 16,777,216, 16,777,216 and 6,445,568. The first failure stops the loop and is returned.
        const size_t n = std::min<size_t>(count - done, size_t(1) << 24);
        err = i_streamP->write(const_cast<CAS_StereoRecI*>(records + done), static_cast<unsigned long>(n));
        done += n;
    }
    return err;
}

void QtAudioDecoder::bufferReady() {
    // An invalid buffer is dropped. The byte count divided by the record size gives whole records.
    const QAudioBuffer buffer = i_decoder.read();
    if (!buffer.isValid()) return;
    Take(buffer.constData<CAS_StereoRecI>(), static_cast<size_t>(buffer.byteCount()) / sizeof(CAS_StereoRecI),
         buffer.format());
}

void QtAudioDecoder::Take(const CAS_StereoRecI* records, size_t count, const QAudioFormat& format) {
    // Before the stream opens, records are appended to i_held in order, for open to write.
    int err = 0;
    if (i_streamP)
        err = WriteRecords(records, count);
    else
        i_held.insert(i_held.end(), records, records + count);
    // The format checks, the log and the ready report happen once, on the first buffer, whether or
    // not it was written.
    if (!i_firstBufferB) {
        if (format.sampleRate() != kSamplesPerSecond)
            AssertAlert("sampleRateI == kSamplesPerSecond", __FILE__, __LINE__);
        if (format.channelCount() != kSampleNumChannels)
            AssertAlert("numChannelsI == kSampleNumChannels", __FILE__, __LINE__);
        if (format.bytesPerSample() * 8 != kBitsPerSample)
            AssertAlert("bitsPerSampleI == kBitsPerSample", __FILE__, __LINE__);
        Say(kDecoderLabel, "first bufferReady");
        if (i_signals.ready) i_signals.ready();
        i_firstBufferB = true;
    }
    if (err) signal_errorStr(StatusText("Writing source spool", err));
}

void QtAudioDecoder::OpenWithoutLength() {
    // Nothing to do when a length already opened the stream or nothing was decoded.
    if (i_streamP || i_held.empty()) return;
    // The length the decoder never told: what it decoded, in whole
    // milliseconds rounded up so that no frame falls outside it.
    const auto frames = static_cast<int64_t>(i_held.size());
    // For example, 44,101 frames give (44,101,000 + 44,099) / 44,100 = 1001 ms.
    const qint64 ms = (frames * 1000 + kSamplesPerSecond - 1) / kSamplesPerSecond;
    // The stream is sized to exactly the held frames; then the rounded milliseconds are reported.
    open(frames);
    if (i_signals.durationChanged) i_signals.durationChanged(ms);
}

void QtAudioDecoder::finished() {
    Say(kDecoderLabel, "finished");
    // Returns early if the stream already exists, so held records are written only once.
    OpenWithoutLength();
    if (i_signals.done) i_signals.done();
}

void QtAudioDecoder::isDecodingChanged(bool decoding) {
    Say(kDecoderLabel, decoding ? "Decoding started\xE2\x80\xA6" : "Decoding stopped");
    if (decoding) return;
    // When decoding stops, Qt's error text, or a fixed text if no buffer ever arrived, is reported
    // as an error, which also signals done. Only a stop with no error text opens the stream and
    // reports done.
    stop();
    QString text = i_decoder.errorString();
    if (text.isEmpty() && !i_firstBufferB) text = QStringLiteral("Could not decode audio");
    if (!text.isEmpty()) {
        signal_errorStr(text);
        return;
    }
    OpenWithoutLength();
    if (i_signals.done) i_signals.done();
}

void QtAudioDecoder::error(QAudioDecoder::Error err) {
    // NoError is not reported.
    if (err == QAudioDecoder::NoError) return;
    signal_errorStr(QString::fromUtf8(ErrorName(err)) + QStringLiteral(": ") + i_decoder.errorString());
}

// Every error report is followed by done, so the worker's loop ends and the controller stops
// waiting.
void QtAudioDecoder::signal_errorStr(const QString& text) {
    const QString full = QStringLiteral("Error: ") + text;
    Say(kDecoderLabel, full);
    if (i_signals.errorStr) i_signals.errorStr(full);
    if (i_signals.done) i_signals.done();
}

void QtAudioDecoder::close() {
    Say(kDecoderLabel, "close");
    // Nothing to close before the stream opened. A close failure is reported, but the reference is
    // released anyway.
    if (!i_streamP) return;
    if (const int err = i_streamP->close(true)) {
        if (i_signals.errorStr) i_signals.errorStr(StatusText("Closing source spool", err));
    }
    i_streamP->Release();
    i_streamP = nullptr;
}

// ---------------------------------------------------------------------------
// The worker and its thread

Worker::Worker(Controller* controller) : i_controllerP(controller) {}

Worker::~Worker() {
    Say(kWorkerLabel, "destructing");
    // Deleting the decoder runs its destructor, which stops decoding and closes the stream here,
    // on the worker thread.
    delete i_decoderP;
}

void Worker::startWork(const QUrl& url) {
    Say(kWorkerLabel, "startWork\xE2\x80\xA6");
    // An interruption already requested, as waitForMeta's timeout does, ends the loop without
    // making a decoder.
    if (QThread::currentThread()->isInterruptionRequested()) {
        Say(kWorkerLabel, "startWork interrupted");
        done();
        return;
    }
    // Starting again replaces any earlier decoder.
    delete i_decoderP;
    i_decoderP = new QtAudioDecoder;
    Controller* controller = i_controllerP;
    QtAudioDecoder::Signals& out = i_decoderP->i_signals;
    // The decoder's done first tells this thread's event loop to exit, then queues done for the
    // controller.
    out.done = [this, controller] {
        done();
        controller->Post([](Controller* c) { c->done(); });
    };
    // Each report becomes a closure posted to the controller. Values are captured by copy, so they
    // outlive the decoder's call.
    out.ready = [controller] { controller->Post([](Controller* c) { c->ready(); }); };
    out.durationChanged = [controller](qint64 ms) {
        controller->Post([ms](Controller* c) { c->durationChanged(ms); });
    };
    out.errorStr = [controller](const QString& text) {
        controller->Post([text](Controller* c) { c->errorStr(text); });
    };
    // Only the stream is handed over directly rather than queued, so the controller holds a
    // reference as soon as the stream exists.
    out.opened = [controller](CAS_Deque* stream) { controller->Adopt(stream); };
    i_decoderP->setSource(url);
    i_decoderP->start();
}

void Worker::done() {
    Say(kWorkerLabel, "done");
    // Exits the event loop of the calling thread, which is the worker thread when the decoder
    // reports.
    QThread::currentThread()->exit(0);
}

WorkerThread::WorkerThread(Controller* controller, const QUrl& url) : i_controllerP(controller), i_url(url) {
    Say(kThreadLabel, "constructing");
}

WorkerThread::~WorkerThread() {
    Say(kThreadLabel, "destructing");
}

void WorkerThread::run() {
    SetUpThread(0, false);
    Say(kThreadLabel, "run");
    // The worker is made on this thread, so the decoder's Qt objects belong to it. exec runs the
    // decoder's reports until done exits the loop or quit is called.
    auto* worker = new Worker(i_controllerP);
    worker->startWork(i_url);
    exec();
    Say(kThreadLabel, "finished run");
    // The worker, and through it the decoder and its stream reference, is deleted here after the
    // loop ends.
    delete worker;
    SetDownThread();
}

// ---------------------------------------------------------------------------
// The controller

Controller::Controller(const QUrl& url) {
    Say(kControllerLabel, "constructing");
    // Checked before any Qt Multimedia object exists, since making one without a backend ends the
    // process; the constructor throws instead.
    if (!MediaBackendAvailable()) {
        Say(kControllerLabel, "no media backend");
        throw static_cast<int>(kCAS_Failed);
    }
    i_threadP = new WorkerThread(this, url);
    i_threadP->setObjectName(QStringLiteral("QtAudioDecoder"));
    i_threadP->start(QThread::InheritPriority);
}

Controller::~Controller() {
    Say(kControllerLabel, "destructing start");
    // quit ends the loop if it still runs. wait blocks until run has deleted the worker, so
    // nothing posts after this point.
    i_threadP->quit();
    i_threadP->wait();
    Say(kControllerLabel, "destructing end");
    i_errorStr = SuperString();
    delete i_threadP;
    i_threadP = nullptr;
    // The stream reference is dropped under the mutex that Adopt uses.
    std::lock_guard<std::mutex> lock(i_reportsMutex);
    if (i_streamP) i_streamP->Release();
    i_streamP = nullptr;
}

// The queue is filled under the mutex, and waiters are woken after it is released.
void Controller::Post(std::function<void(Controller*)> report) {
    {
        std::lock_guard<std::mutex> lock(i_reportsMutex);
        i_reports.push_back(std::move(report));
    }
    i_reportsCond.notify_all();
}

void Controller::Adopt(CAS_Deque* stream) {
    // Retained before locking. A stream adopted earlier is released, so the controller holds at
    // most one reference.
    stream->Retain();
    std::lock_guard<std::mutex> lock(i_reportsMutex);
    if (i_streamP) i_streamP->Release();
    i_streamP = stream;
}

CAS_Deque* Controller::GetStream() {
    std::lock_guard<std::mutex> lock(i_reportsMutex);
    return i_streamP;
}

// The queue is swapped out under the lock and run outside it, so a report may Post again without
// deadlock; such reports run on the next pass.
bool Controller::RunReports() {
    std::deque<std::function<void(Controller*)>> reports;
    {
        std::lock_guard<std::mutex> lock(i_reportsMutex);
        reports.swap(i_reports);
    }
    for (auto& report : reports) report(this);
    return !reports.empty();
}

void Controller::waitForMeta() {
    CTimerSince since;
    Say(kControllerLabel, "waitForMeta starting");
    for (;;) {
        RunReports();
        // Done and errorStr also set ready. A decoding that finishes without a length therefore
        // keeps waiting, either for the length that OpenWithoutLength reports or for the timeout.
        if (!i_errorStr.empty() || (i_readyB && i_frameCount != 0)) break;
        // On a timeout, the error text is set, the worker loop is told to quit, and the thread is
        // marked interrupted, so a worker that has not yet started skips its work.
        if (QtFireTimersUnlessExpired(since) || since.Elapsed() > kTimeoutSeconds) {
            errorStr(QStringLiteral("QtAudioDecoder: Timed out waiting for audio"));
            i_threadP->quit();
            i_threadP->requestInterruption();
            return;
        }
        std::unique_lock<std::mutex> lock(i_reportsMutex);
        // The predicate reads the queue under the lock, so a report posted after RunReports is
        // caught without waiting the full 20 ms.
        i_reportsCond.wait_for(lock, std::chrono::milliseconds(20), [this] { return !i_reports.empty(); });
    }
    Say(kControllerLabel, "waitForMeta completed");
}

void Controller::ready() {
    Say(kControllerLabel, "ready");
    i_readyB = true;
}

void Controller::durationChanged(qint64 ms) {
    Say(kControllerLabel, "durationChanged");
    // Narrowed to 32 bits. For example, 180,000 ms gives 7,938,000 frames.
    i_frameCount = static_cast<int32_t>(FramesOfMilliseconds(ms));
}

void Controller::errorStr(const QString& text) {
    Say(kControllerLabel, QStringLiteral("errorStr: ") + text);
    // An error also counts as ready, so callers checking IsReady stop waiting.
    i_readyB = true;
    i_errorStr = SuperString(text);
}

void Controller::done() {
    Say(kControllerLabel, "done");
    i_readyB = true;
}

} // namespace QAD
