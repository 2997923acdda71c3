#pragma once
// The one object that knows which microphone and which output device the
// user chose: it keeps the two device lists, fills the device menus of the
// preferences (220 the inputs, 221 the outputs) from them, stores a pick in
// the preferences by its menu text, and gives the output chain the ID of the
// output device to play on. No sound is routed from the microphone: its
// choice is only kept and shown.
//
// Menu positions are 1-based and equal the list index plus 1, the
// separator included. The menus are filled once, when the controller is
// made. The lists and IDs are rebuilt on the render thread when a chain
// starts while the main thread may read them: a lock guards them.

#include <QString>

#include <mutex>

#include "audio/AudioDeviceList.h"
#include "foundation/SuperString.h"

constexpr short kMenu_AudioInputDevice = 220;
constexpr short kMenu_AudioOutputDevice = 221;

extern const char* const kPref_MicrophoneDevice; // "Microphone 1 Device"
extern const char* const kPref_AudioOutputDevice; // "Audio Output Device"

class CAPlayThroughController {
public:
    // Start-up and shutdown, main thread.
    static void PreAllocate();
    // The failed check "s_controllerP != NULL" when there is none.
    static CAPlayThroughController* Get();
    static void PostDispose();

    CAPlayThroughController();
    ~CAPlayThroughController();
    CAPlayThroughController(const CAPlayThroughController&) = delete;
    CAPlayThroughController& operator=(const CAPlayThroughController&) = delete;

    // With rebuild: both lists rebuilt and the devices the preferences name
    // selected again. Any thread.
    void Reset(bool rebuild);
    // The chosen output's ID. Any thread.
    QString GetOuputID();
    // The ID of the first entry with that menu text, case ignored; the
    // first entry's when none has it; "invalid" for an empty list.
    QString DeviceFromMenuItemStr(bool input, const SuperString& name);
    // The menu position of the selected device; 1 when it is not found.
    short CurDevice(short menuID);
    short Input_CurDeviceMenuItem() { return CurDevice(kMenu_AudioInputDevice); }
    // The position of the item named by the output preference; 1 for none.
    short Output_CurDeviceMenuItem();
    // Whether a device other than "None" is chosen.
    static bool IsInputSelected();
    // The user picked that menu position; positions outside the list are
    // ignored.
    void InputDeviceSelected(unsigned short item);
    void OutputDeviceSelected(unsigned short item);

    // Copies of the lists' entries.
    std::vector<AudioDeviceList::Device> GetDevices(bool input);

private:
    void DeviceSelected(bool input, unsigned short item);

    static CAPlayThroughController* s_controllerP;

    std::recursive_mutex i_mutex;
    AudioDeviceList* i_inputListP;
    AudioDeviceList* i_outputListP;
    QString i_inputID;
    QString i_outputID;
};
