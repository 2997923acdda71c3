#pragma once
// The audio devices as the preferences show them, how a device is named and
// found again, and the conversions between Qt's audio format and the
// engine's stream description.
//
// A device's ID is its description, the name people read: IDs are compared
// exactly, and two devices with one description share one ID (the first in
// Qt's order wins).

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QString>

#include <vector>

#include "audio/AudioStreamRecords.h"
#include "foundation/SuperString.h"

class AudioDeviceList {
public:
    struct Device {
        // The menu text; "(-" stands for a separator.
        SuperString i_name;
        // Empty for the entries that stand for no device.
        QString i_id;
        void clear() {
            i_name = SuperString();
            i_id.clear();
        }
    };

    // Builds the list at once.
    explicit AudioDeviceList(bool input);

    // An input list: "None", "(-", then every input device by name. An
    // output list: "System Default" (with the ID of the default output),
    // "(-", then every output device by name. A failure while building keeps
    // the entries added so far.
    void BuildList();

    bool IsInput() const { return i_inputB; }
    const std::vector<Device>& Devices() const { return i_devices; }

private:
    bool i_inputB;
    std::vector<Device> i_devices;
};

// The localised "System Default".
SuperString GetLocalizedSystemDefaultStr();
QString QAudioDevice_GetID(const QAudioDevice& device);
// The device of the mode with that ID, the mode's default device included;
// a null device when none has it.
QAudioDevice QAudioDevice_GetFromID(QAudioDevice::Mode mode, const QString& id);
// The inputs or the outputs; any other mode reports the failed check "0"
// and gives none.
QList<QAudioDevice> getAvailableAudioDevices(QAudioDevice::Mode mode);

// Int16 for a signed-integer description, Float otherwise; the rate
// truncated to whole hertz.
QAudioFormat QAudioFormat_From_ASBD(const AudioStreamBasicDescription& asbd);
// The generic description of the format's sample kind with the format's
// rate, channels and bits per channel; the byte counts stay the generic
// stereo ones.
void QAudioFormat_To_ASBD(const QAudioFormat& format, AudioStreamBasicDescription& asbd);
QAudioFormat QAudioFormat_Generic(bool integer, bool bigEndian);
