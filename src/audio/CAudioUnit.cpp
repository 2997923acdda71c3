/*
 * Implements the output unit of the chain. Most property setters and getters do nothing; the
 * current-device property builds the QAudioGenerator and its sink. Start configures the output
 * from the play-through controller, opens the generator and starts its sink in push mode, handing
 * back the device to write into. Dispose takes the sink back from the generator and deletes both.
 * HasSource links these steps: a generator with a sink must exist before the format is read or the
 * sink is started.
 */
#include "audio/CAudioUnit.h"

#include <cstring>

#include "audio/AudioDeviceList.h"
#include "audio/CAPlayThroughController.h"
#include "audio/CAudioSink.h"
#include "audio/CAudioUnitChain.h"
#include "audio/QAudioGenerator.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

const char* const kAudioUnitName_Source = "AUSource   ";

CAudioUnit::CAudioUnit(CAudioUnitChain* chain, const SuperString& name, AURenderCallback callback, void* userData)
    : i_chainP(chain), i_name(name), i_callback(callback), i_userDataP(userData) {}

CAudioUnit::~CAudioUnit() {
    if (!IsMainThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
    if (i_qGeneratorP) AssertAlert("i_qGeneratorP == NULL", __FILE__, __LINE__);
}

// The byte form reports nothing: the vector is emptied and 0 returned.
int CAudioUnit::GetProperty(uint32_t, std::vector<uint8_t>* value) {
    if (value) value->clear();
    return 0;
}

int CAudioUnit::SetProperty(uint32_t id, uint32_t value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return SetProperty(id, bytes);
}

uint32_t CAudioUnit::GetProperty(uint32_t id) {
    std::vector<uint8_t> bytes;
    GetProperty(id, &bytes);
    uint32_t value = 0;
    // Fewer than 4 bytes leaves the value 0.
    if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

int CAudioUnit::SetProperty(uint32_t id, const SuperString& value) {
    if (id != kAudioOutputUnitProperty_CurrentDevice) {
        AssertAlert("paramID == kAudioOutputUnitProperty_CurrentDevice", __FILE__, __LINE__);
        return 0;
    }
    // A second generator would leave the first and its sink behind.
    if (HasSource()) {
        AssertAlert("!HasSource()", __FILE__, __LINE__);
        return 0;
    }
    // The generator is made with this unit as its argument; init receives the device ID as a
    // QString.
    i_qGeneratorP = new QAudioGenerator(this);
    Logf("QAudioSink: %s\n", "Generator Created");
    i_qGeneratorP->init(value.q_str());
    return 0;
}

bool CAudioUnit::HasSource(bool sourceOnly) const {
    // sourceOnly matches the name exactly, trailing blanks included, and requires no generator
    // yet; the chain's Start asks this before it starts the render thread.
    if (sourceOnly) return i_name == SuperString(kAudioUnitName_Source) && !i_qGeneratorP;
    return i_qGeneratorP && i_qGeneratorP->GetSink();
}

int CAudioUnit::SetASBD(uint32_t scope, const AudioStreamBasicDescription& asbd) {
    AudioStreamBasicDescription& target = scope == kAudioUnitScope_Input ? i_inASBD : i_outASBD;
    if (!(target == asbd)) target = asbd;
    // Once a sink exists, the output description is the sink's format, so the value set is read
    // back and compared; a mismatch only raises the check.
    if (HasSource()) {
        AudioStreamBasicDescription back;
        GetASBD(scope, &back);
        if (!(back == asbd)) AssertAlert("0", __FILE__, __LINE__);
    }
    return 0;
}

int CAudioUnit::GetASBD(uint32_t scope, AudioStreamBasicDescription* asbd) const {
    if (scope != kAudioUnitScope_Output) {
        AssertAlert("0", __FILE__, __LINE__);
        return 0;
    }
    if (!HasSource()) {
        AssertAlert("HasSource()", __FILE__, __LINE__);
        AssertAlert("outputP", __FILE__, __LINE__);
        return 0;
    }
    // The description is derived from the sink's QAudioFormat each time, not from i_outASBD.
    QAudioFormat_To_ASBD(i_qGeneratorP->GetSink()->format(), *asbd);
    return 0;
}

void CAudioUnit::ConfigureAsOutput() {
    // The controller is reset before its device ID is set; SetProperty then builds the generator
    // on that device. With no controller, no generator is made and Start then fails its HasSource
    // check.
    if (CAPlayThroughController* controller = CAPlayThroughController::Get()) {
        controller->Reset(true);
        SetProperty(kAudioOutputUnitProperty_CurrentDevice, SuperString(controller->GetOuputID()));
    } else {
        PostAlert(SSLocalize("There was a problem initializing audio output, you may want to quit and re-run",
                             "oops")
                      .utf8_cstr());
    }
}

int CAudioUnit::Start(QIODevice** device) {
    *device = nullptr;
    if (i_name != SuperString(kAudioUnitName_Source)) {
        AssertAlert("0", __FILE__, __LINE__);
        return kAudioErr_OutputInit;
    }
    ConfigureAsOutput();
    // Without a generator (no controller, or no sink) there is nothing to
    // start: the output fails rather than reaching for a null sink.
    if (!HasSource()) {
        AssertAlert("HasSource()", __FILE__, __LINE__);
        return kAudioErr_OutputInit;
    }
    // The generator is opened before the sink starts, since the render loop reads its blocks from
    // the generator.
    i_qGeneratorP->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    CAudioSink* sink = i_qGeneratorP->GetSink();
    *device = sink->start();
    // A sink that cannot start posts the -10876 alert and returns that status; the output stays
    // marked as not started.
    if (!*device) return CAudioUnitChain::PostError(kAudioErr_OutputInit);
    sink->resume();
    SetOutputStarted(true);
    return 0;
}

void CAudioUnit::Dispose() {
    // Expected on the render thread, whereas the destructor runs on the main thread.
    if (IsMainThread()) AssertAlert("!IsMainThread()", __FILE__, __LINE__);
    if (!i_qGeneratorP) {
        Logf("QAudioSink: %s\n", "Ain't no Generator WTF Error!");
        return;
    }
    // TakeSink detaches the sink so that deleting the generator leaves it alive. The field is
    // cleared before the delete, so the destructor's check later sees no generator. The sink is
    // deleted last.
    CAudioSink* sink = i_qGeneratorP->TakeSink();
    QAudioGenerator* generator = i_qGeneratorP;
    i_qGeneratorP = nullptr;
    delete generator;
    Logf("QAudioSink: %s\n", "Generator deleted");
    delete sink;
    Logf("QAudioSink: %s\n", "SinkDeleted");
}
