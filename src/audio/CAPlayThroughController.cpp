/*
 * Keeps the chosen microphone and output device as device IDs, guarded by a recursive mutex, and
 * maps them to and from menu positions and preference texts. The constructor fills both menus from
 * its lists, registers itself in s_controllerP and rebuilds the selection from the preferences;
 * Reset(true) repeats that rebuild. A menu pick turns a 1-based position into a list entry's ID
 * and saves the menu text at that position in the preferences. Menu work goes through optional
 * hooks, and a missing hook gives an empty text or position 0, which callers turn into position 1.
 */
#include "audio/CAPlayThroughController.h"

#include "audio/AudioHooks.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"

const char* const kPref_MicrophoneDevice = "Microphone 1 Device";
const char* const kPref_AudioOutputDevice = "Audio Output Device";

CAPlayThroughController* CAPlayThroughController::s_controllerP = nullptr;

namespace {

// Without a preferences object the text is empty, so unless an entry has an empty name
// DeviceFromMenuItemStr falls back to the first entry.
SuperString PrefText(const char* key) {
    CPreferences* prefs = CPreferences::Get();
    return prefs ? prefs->GetAs_String(key) : SuperString();
}

// Only the names go to the hook, in list order, so menu item n shows list entry n-1; without the
// hook the menu is left as it is.
void FillMenu(short menuID, const std::vector<AudioDeviceList::Device>& devices) {
    const auto fill = AudioHooks().fillMenu;
    if (!fill) return;
    std::vector<SuperString> texts;
    texts.reserve(devices.size());
    for (const AudioDeviceList::Device& device : devices) texts.push_back(device.i_name);
    fill(menuID, texts);
}

// 0 means "not found" as well as "no hook"; callers turn it into position 1.
short MenuIndex(short menuID, const SuperString& text) {
    const auto index = AudioHooks().menuItemIndex;
    return index ? index(menuID, text) : 0;
}

SuperString MenuText(short menuID, short position) {
    const auto text = AudioHooks().menuItemText;
    return text ? text(menuID, position) : SuperString();
}

} // namespace

void CAPlayThroughController::PreAllocate() {
    // The object is kept through s_controllerP, which the constructor sets; PostDispose deletes
    // it.
    new CAPlayThroughController;
}

CAPlayThroughController* CAPlayThroughController::Get() {
    // The check only reports the missing controller: null is still returned, and IsInputSelected
    // tests for it.
    if (!s_controllerP) AssertAlert("s_controllerP != NULL", __FILE__, __LINE__);
    return s_controllerP;
}

void CAPlayThroughController::PostDispose() {
    if (!s_controllerP) {
        AssertAlert("s_controllerP != NULL", __FILE__, __LINE__);
        return;
    }
    delete s_controllerP;
    s_controllerP = nullptr;
}

CAPlayThroughController::CAPlayThroughController()
    : i_inputListP(new AudioDeviceList(true)), i_outputListP(new AudioDeviceList(false)) {
    FillMenu(kMenu_AudioInputDevice, i_inputListP->Devices());
    FillMenu(kMenu_AudioOutputDevice, i_outputListP->Devices());
    s_controllerP = this;
    // Picks the IDs the preferences name; the menus above were filled from the lists as they stood
    // before this rebuild.
    Reset(true);
}

CAPlayThroughController::~CAPlayThroughController() {
    // The static is only cleared when it points here, so deleting another instance leaves the
    // registered one reachable.
    if (s_controllerP == this) s_controllerP = nullptr;
    delete i_inputListP;
    delete i_outputListP;
}

void CAPlayThroughController::Reset(bool rebuild) {
    if (!rebuild) return;
    const SuperString microphone = PrefText(kPref_MicrophoneDevice);
    const SuperString output = PrefText(kPref_AudioOutputDevice);
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    i_inputListP->BuildList();
    i_outputListP->BuildList();
    // DeviceFromMenuItemStr locks i_mutex again; the recursive mutex lets the same thread
    // re-enter.
    i_inputID = DeviceFromMenuItemStr(true, microphone);
    i_outputID = DeviceFromMenuItemStr(false, output);
}

QString CAPlayThroughController::GetOuputID() {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    return i_outputID;
}

QString CAPlayThroughController::DeviceFromMenuItemStr(bool input, const SuperString& name) {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    const std::vector<AudioDeviceList::Device>& devices = (input ? i_inputListP : i_outputListP)->Devices();
    for (const AudioDeviceList::Device& device : devices)
        if (CFStringEqual(device.i_name.ref(), name.ref(), false)) return device.i_id;
    // A saved name that no longer exists selects the first entry, which is menu position 1.
    return devices.empty() ? QString("invalid") : devices.front().i_id;
}

short CAPlayThroughController::CurDevice(short menuID) {
    SuperString name;
    {
        std::lock_guard<std::recursive_mutex> lock(i_mutex);
        const bool input = menuID == kMenu_AudioInputDevice;
        const QString& selected = input ? i_inputID : i_outputID;
        for (const AudioDeviceList::Device& device : (input ? i_inputListP : i_outputListP)->Devices()) {
            if (device.i_id != selected) continue;
            name = device.i_name;
            break;
        }
    }
    // The menus are read without the lock: on a worker they are read on
    // the main thread, which may be waiting for the lock.
    const short position = MenuIndex(menuID, name);
    // A selected ID that is no longer in the list leaves name empty, and a name the menu lacks
    // gives 0; both report position 1.
    return position ? position : 1;
}

short CAPlayThroughController::Output_CurDeviceMenuItem() {
    // This looks up the saved preference text, not i_outputID, so it reflects what DeviceSelected
    // last stored.
    const short position = MenuIndex(kMenu_AudioOutputDevice, PrefText(kPref_AudioOutputDevice));
    return position ? position : 1;
}

bool CAPlayThroughController::IsInputSelected() {
    CAPlayThroughController* controller = Get();
    // Position 1 is also the fallback for a device that is not found, so a lost selection counts
    // as none chosen.
    return controller && controller->CurDevice(kMenu_AudioInputDevice) > 1;
}

void CAPlayThroughController::InputDeviceSelected(unsigned short item) {
    DeviceSelected(true, item);
}

void CAPlayThroughController::OutputDeviceSelected(unsigned short item) {
    DeviceSelected(false, item);
}

void CAPlayThroughController::DeviceSelected(bool input, unsigned short item) {
    const short menuID = input ? kMenu_AudioInputDevice : kMenu_AudioOutputDevice;
    {
        std::lock_guard<std::recursive_mutex> lock(i_mutex);
        const std::vector<AudioDeviceList::Device>& devices = (input ? i_inputListP : i_outputListP)->Devices();
        // A position with no entry behind it (0, or past the list) picks
        // nothing.
        if (item < 1 || item > devices.size()) {
            Logf("device menu %d: no device at position %u\n", int(menuID), unsigned(item));
            return;
        }
        (input ? i_inputID : i_outputID) = devices[item - 1].i_id;
    }
    // The menu's own text at that position is saved, not the device name; Reset later matches it
    // against device names.
    const SuperString text = MenuText(menuID, static_cast<short>(item));
    if (CPreferences* prefs = CPreferences::Get())
        prefs->SetValue(input ? kPref_MicrophoneDevice : kPref_AudioOutputDevice, text);
    // Reads the choice back: the input through i_inputID and the output through the saved text
    // must each lead to the picked position.
    if (input && Input_CurDeviceMenuItem() != item)
        AssertAlert("Input_CurDeviceMenuItem() == item_indexS", __FILE__, __LINE__);
    if (!input && Output_CurDeviceMenuItem() != item)
        AssertAlert("Output_CurDeviceMenuItem() == item_indexS", __FILE__, __LINE__);
}

std::vector<AudioDeviceList::Device> CAPlayThroughController::GetDevices(bool input) {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    // Returned by value, so the caller can walk the entries after the lock is released.
    return (input ? i_inputListP : i_outputListP)->Devices();
}
