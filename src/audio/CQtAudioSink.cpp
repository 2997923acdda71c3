/*
 * Wraps a QAudioSink in push mode, but start hands the caller a pacing device instead of the
 * sink's own. Writes go through Device, which forwards no more than the sink's bytesFree, so a
 * writer that loops until everything is accepted is held back by the sink's buffer. The other
 * calls pass straight to the sink.
 */
#include "audio/CQtAudioSink.h"

#include <QIODevice>

#include <algorithm>

// Passes a write to the sink's device, cut to the sink's free buffer.
class CQtAudioSink::Device : public QIODevice {
public:
    Device(QAudioSink* sink, QIODevice* target) : i_sinkP(sink), i_targetP(target) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        // A fatal or I/O error on the sink reports -1 to the writer.
        if (i_sinkP->error() == QAudio::FatalError || i_sinkP->error() == QAudio::IOError) return -1;
        // A short count tells the writer to retry the rest later: with 4,096 bytes free, an
        // 8,192-byte write passes 4,096; a full buffer gives 0.
        const qint64 n = std::min<qint64>(len, i_sinkP->bytesFree());
        return n > 0 ? i_targetP->write(data, n) : 0;
    }

private:
    QAudioSink* i_sinkP;
    QIODevice* i_targetP;
};

CQtAudioSink::CQtAudioSink(const QAudioDevice& device, const QAudioFormat& format)
    : i_sinkP(std::make_unique<QAudioSink>(device, format)) {
    i_sinkP->setBufferSize(kAudioSinkBufferBytes);
}

CQtAudioSink::~CQtAudioSink() {
    // The wrapper goes first, since it holds pointers into the sink and its device.
    i_deviceP.reset();
    i_sinkP.reset();
}

QIODevice* CQtAudioSink::start() {
    QIODevice* target = i_sinkP->start();
    if (!target) return nullptr;
    i_deviceP = std::make_unique<Device>(i_sinkP.get(), target);
    return i_deviceP.get();
}

void CQtAudioSink::resume() {
    i_sinkP->resume();
}

void CQtAudioSink::stop() {
    i_sinkP->stop();
    if (i_deviceP) i_deviceP->close();
}

QAudio::State CQtAudioSink::state() const {
    return i_sinkP->state();
}

QAudioFormat CQtAudioSink::format() const {
    return i_sinkP->format();
}

qint64 CQtAudioSink::bytesFree() const {
    return i_sinkP->bytesFree();
}

qint64 CQtAudioSink::bufferSize() const {
    return i_sinkP->bufferSize();
}
