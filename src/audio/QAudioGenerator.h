#pragma once
// The read-only device the render loop reads its blocks from: each read
// calls the source unit's render callback for that many bytes. It owns the
// audio sink the blocks are written into. Render thread only.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>

class CAudioSink;
class CAudioUnit;

class QAudioGenerator : public QIODevice {
public:
    explicit QAudioGenerator(CAudioUnit* unit);
    ~QAudioGenerator() override;

    // Makes the sink on the output device with that ID (a null device, the
    // default, when none has it).
    void init(const QString& deviceID);
    // The unit's input description (the engine's float stereo when unset)
    // as a format; logged, and used all the same, when the device does not
    // support it.
    QAudioFormat GetFormat(const QAudioDevice& device);

    CAudioSink* GetSink() const { return i_sinkP; }
    // The sink leaves the generator (which no longer deletes it).
    CAudioSink* TakeSink();

    bool isSequential() const override { return true; }
    // Not expected to be asked: the failed check "0".
    qint64 bytesAvailable() const override;

protected:
    // -1 when the callback fails.
    qint64 readData(char* data, qint64 maxSize) override;
    // Accepts nothing.
    qint64 writeData(const char*, qint64) override { return 0; }

private:
    CAudioSink* i_sinkP = nullptr;
    CAudioUnit* i_outUnitP;
};
