/*
 * Turns pull reads of a QIODevice into calls of the unit's render callback. init finds the output
 * device, derives a format from the unit's input description, and makes the sink; the generator
 * owns the sink until TakeSink hands it over. Each readData wraps the reader's buffer in a
 * one-buffer list and asks the callback to fill it, so every read renders exactly the bytes asked
 * for.
 */
#include "audio/QAudioGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/AudioDeviceList.h"
#include "audio/CAudioSink.h"
#include "audio/CAudioUnit.h"
#include "audio/CSpooler.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

QAudioGenerator::QAudioGenerator(CAudioUnit* unit) : i_outUnitP(unit) {}

QAudioGenerator::~QAudioGenerator() {
    // Only a sink still held is deleted; TakeSink nulls the pointer, so a sink handed away is left
    // alone.
    delete i_sinkP;
}

void QAudioGenerator::init(const QString& deviceID) {
    const QAudioDevice device = QAudioDevice_GetFromID(QAudioDevice::Output, deviceID);
    const QAudioFormat format = GetFormat(device);
    i_sinkP = CAudioSink::Create(device, format);
    Logf("QAudioSink: %s\n", "Created");
}

QAudioFormat QAudioGenerator::GetFormat(const QAudioDevice& device) {
    // Without a unit, the generic format is answered after the failed check, so init still makes a
    // sink.
    if (!i_outUnitP) {
        AssertAlert("i_outUnitP", __FILE__, __LINE__);
        return QAudioFormat_Generic(false, false);
    }
    // This is a reference: an all-zero description is filled in place with the generic one, so the
    // unit keeps that description afterwards.
    AudioStreamBasicDescription& input = i_outUnitP->InputASBD();
    if (input == AudioStreamBasicDescription()) Get_ASBD_Generic(&input, false, false);
    const QAudioFormat format = QAudioFormat_From_ASBD(input);
    if (!device.isFormatSupported(format)) {
        Logf("Audio Device (%s): %s. Formats:\n", device.description().toUtf8().constData(), "not supported");
        for (QAudioFormat::SampleFormat kind : device.supportedSampleFormats()) Logf("type: %d\n", int(kind));
    }
    return format;
}

CAudioSink* QAudioGenerator::TakeSink() {
    CAudioSink* sink = i_sinkP;
    i_sinkP = nullptr;
    return sink;
}

qint64 QAudioGenerator::bytesAvailable() const {
    AssertAlert("0", __FILE__, __LINE__);
    return 0;
}

qint64 QAudioGenerator::readData(char* data, qint64 maxSize) {
    // Narrowed to 32 bits for the buffer list. A size that does not fit reports the failed check
    // and goes on with the narrowed value; if that value is zero or negative, the read answers 0.
    const auto bytes = static_cast<int32_t>(maxSize);
    if (bytes != maxSize) AssertAlert("crimpedBytesLL == io_byteCountLL", __FILE__, __LINE__);
    if (!i_outUnitP->IsOutputStarted()) AssertAlert("outUnitP->IsOutputStarted()", __FILE__, __LINE__);
    if (bytes <= 0) return 0;
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp stamp;
    AudioBufferList list;
    list.mNumberBuffers = 1;
    // One interleaved buffer over the reader's own memory. The frame count below is bytes / 4, so
    // 4096 bytes ask for 1024 frames.
    list.mBuffers[0] = {2, static_cast<uint32_t>(bytes), data};
    const int status = i_outUnitP->GetCallback()(i_outUnitP->GetUserData(), &flags, &stamp, 0,
                                                 static_cast<uint32_t>(bytes) / 4, &list);
    // Any nonzero status from the callback answers -1 to the reader.
    if (status) return -1;
    // A callback never gives more than was asked; the copy stays in the
    // reader's buffer whatever it says.
    const auto size = std::min<qint64>(list.mBuffers[0].mDataByteSize, bytes);
    // When the callback answered with a pointer to its own memory, its bytes are copied into the
    // reader's buffer. When it filled the reader's buffer in place, no copy is made.
    if (size != 0 && list.mBuffers[0].mData != data) std::memcpy(data, list.mBuffers[0].mData, size_t(size));
    return size;
}
