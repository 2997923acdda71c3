/*
 * Builds the device entries the preferences menus show, maps devices to and from their ID (the
 * description), and converts between QAudioFormat and AudioStreamBasicDescription. The conversions
 * report failed checks through AssertAlert but still return a value.
 */
#include "audio/AudioDeviceList.h"

#include <QMediaDevices>

#include <exception>

#include "audio/CSpooler.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"

AudioDeviceList::AudioDeviceList(bool input) : i_inputB(input) {
    BuildList();
}

void AudioDeviceList::BuildList() {
    // Each rebuild starts from empty, so calling BuildList again does not duplicate entries.
    i_devices.clear();
    try {
        if (i_inputB) {
            SuperString none("None");
            // The input list's first entry has an empty ID, standing for no device.
            i_devices.push_back({none.Localize(), QString()});
        } else {
            i_devices.push_back(
                {GetLocalizedSystemDefaultStr(), QAudioDevice_GetID(QMediaDevices::defaultAudioOutput())});
        }
        // The separator uses the "(-" marker and an empty ID.
        i_devices.push_back({SuperString("(-"), QString()});
        for (const QAudioDevice& device :
             getAvailableAudioDevices(i_inputB ? QAudioDevice::Input : QAudioDevice::Output)) {
            const QString id = QAudioDevice_GetID(device);
            i_devices.push_back({SuperString(id), id});
        }
    } catch (int) {
    } catch (const std::exception&) {
    }
}

SuperString GetLocalizedSystemDefaultStr() {
    return SSLocalize("System Default", "default audio output device in system prefs panel");
}

QString QAudioDevice_GetID(const QAudioDevice& device) {
    // The ID is the description, so two devices that share a description cannot be told apart.
    return device.description();
}

QAudioDevice QAudioDevice_GetFromID(QAudioDevice::Mode mode, const QString& id) {
    QList<QAudioDevice> devices = getAvailableAudioDevices(mode);
    // The default device is appended last, so a listed device with the same ID is found first.
    devices.append(mode == QAudioDevice::Input ? QMediaDevices::defaultAudioInput()
                                               : QMediaDevices::defaultAudioOutput());
    for (const QAudioDevice& device : devices)
        if (QAudioDevice_GetID(device) == id) return device;
    // A default-constructed QAudioDevice is the null device; it is returned as a copy.
    static const QAudioDevice s_none;
    return s_none;
}

QList<QAudioDevice> getAvailableAudioDevices(QAudioDevice::Mode mode) {
    switch (mode) {
    case QAudioDevice::Input:
        return QMediaDevices::audioInputs();
    case QAudioDevice::Output:
        return QMediaDevices::audioOutputs();
    default:
        AssertAlert("0", __FILE__, __LINE__);
        return {};
    }
}

QAudioFormat QAudioFormat_From_ASBD(const AudioStreamBasicDescription& asbd) {
    // Exactly one of the signed-integer and float flags must be set; both or neither is reported.
    const bool intB = asbd.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    const bool floatB = asbd.mFormatFlags & kAudioFormatFlagIsFloat;
    if (!(intB ^ floatB)) AssertAlert("intB ^ floatB", __FILE__, __LINE__);
    if (asbd.mFormatFlags & kAudioFormatFlagIsBigEndian) AssertAlert("!bigB", __FILE__, __LINE__);
    if (asbd.mFormatID != kAudioFormatLinearPCM)
        AssertAlert("asbd.mFormatID == kAudioFormatLinearPCM", __FILE__, __LINE__);
    QAudioFormat format;
    // Any integer description becomes Int16, whatever its bits per channel.
    format.setSampleFormat(intB ? QAudioFormat::Int16 : QAudioFormat::Float);
    // The rate is truncated toward zero: 44100.9 becomes 44100.
    format.setSampleRate(static_cast<int>(asbd.mSampleRate));
    format.setChannelCount(static_cast<int>(asbd.mChannelsPerFrame));
    if (!format.isValid()) AssertAlert("format.isValid()", __FILE__, __LINE__);
    return format;
}

void QAudioFormat_To_ASBD(const QAudioFormat& format, AudioStreamBasicDescription& asbd) {
    if (!format.isValid()) AssertAlert("format.isValid()", __FILE__, __LINE__);
    // Starts from the generic little-endian description, integer when the format is Int16. The
    // rate, channels and bits are then overwritten.
    Get_ASBD_Generic(&asbd, format.sampleFormat() == QAudioFormat::Int16, false);
    asbd.mSampleRate = format.sampleRate();
    asbd.mChannelsPerFrame = static_cast<uint32_t>(format.channelCount());
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        asbd.mBitsPerChannel = 8;
        break;
    case QAudioFormat::Int16:
        asbd.mBitsPerChannel = 16;
        break;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        asbd.mBitsPerChannel = 32;
        break;
    default:
        // Unhandled sample formats get 0 bits per channel.
        asbd.mBitsPerChannel = 0;
        break;
    }
    asbd.mFormatID = kAudioFormatLinearPCM;
}

QAudioFormat QAudioFormat_Generic(bool integer, bool bigEndian) {
    AudioStreamBasicDescription asbd;
    // Get_ASBD_Generic returns the address of the filled local, which is dereferenced directly.
    return QAudioFormat_From_ASBD(*Get_ASBD_Generic(&asbd, integer, bigEndian));
}
