#pragma once
// Qt's audio sink on an output device, in push mode. Qt 6.4's PulseAudio
// sink takes every write whole and queues it without bound, so the device
// handed to the render thread takes no more than the sink's free buffer:
// the render loop is paced by the device, as it is meant to be.

#include <QAudioSink>

#include <memory>

#include "audio/CAudioSink.h"

class CQtAudioSink : public CAudioSink {
public:
    CQtAudioSink(const QAudioDevice& device, const QAudioFormat& format);
    ~CQtAudioSink() override;

    QIODevice* start() override;
    void resume() override;
    void stop() override;
    QAudio::State state() const override;
    QAudioFormat format() const override;
    qint64 bytesFree() const override;
    qint64 bufferSize() const override;

private:
    class Device;

    std::unique_ptr<QAudioSink> i_sinkP;
    std::unique_ptr<Device> i_deviceP;
};
