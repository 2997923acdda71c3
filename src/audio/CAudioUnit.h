#pragma once
// One unit of an output chain, in the shape of an audio unit graph: a name,
// input and output stream descriptions, parameters and properties, and a
// render callback. The one unit a player adds is its source ("AUSource   "),
// whose callback the render thread pulls; its output is a generator that
// feeds an audio sink (QAudioGenerator). Parameters and properties other
// than the current output device have no effect.

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/AudioStreamRecords.h"
#include "foundation/SuperString.h"

class CAudioUnitChain;
class QAudioGenerator;
class QIODevice;

constexpr uint32_t kAudioUnitScope_Input = 1;
constexpr uint32_t kAudioUnitScope_Output = 2;
constexpr uint32_t kAudioOutputUnitProperty_CurrentDevice = 2000;

// "AUSource" and three blanks.
extern const char* const kAudioUnitName_Source;

class CAudioUnit {
public:
    // Both descriptions zero, no generator, output not started.
    CAudioUnit(CAudioUnitChain* chain, const SuperString& name, AURenderCallback callback, void* userData);
    // Main thread; the generator is gone by then.
    virtual ~CAudioUnit();
    CAudioUnit(const CAudioUnit&) = delete;
    CAudioUnit& operator=(const CAudioUnit&) = delete;

    virtual float GetParam(uint32_t) { return 0.0f; }
    virtual void SetParam(uint32_t, float) {}
    virtual int SetProperty(uint32_t, const std::vector<uint8_t>&) { return 0; }
    virtual int GetProperty(uint32_t, std::vector<uint8_t>* value);
    // The value as 4 bytes to the vector form.
    virtual int SetProperty(uint32_t id, uint32_t value);
    // The vector form delivers nothing: 0.
    virtual uint32_t GetProperty(uint32_t id);
    // 2000 makes the generator and its sink on the device with that ID;
    // any other ID reports the failed check.
    virtual int SetProperty(uint32_t id, const SuperString& value);

    // sourceOnly: a source unit without a generator yet. Otherwise: a
    // generator with a sink exists.
    bool HasSource(bool sourceOnly = false) const;
    // Scope 1 the input description, any other the output description.
    int SetASBD(uint32_t scope, const AudioStreamBasicDescription& asbd);
    // Scope 2 only: the sink's format.
    int GetASBD(uint32_t scope, AudioStreamBasicDescription* asbd) const;

    // ---- The output, on the render thread.
    // The device chosen in the preferences becomes the output device.
    void ConfigureAsOutput();
    // Starts the sink in push mode; the device to write into at *device.
    // -10876 when there is none.
    int Start(QIODevice** device);
    // Releases the generator and its sink.
    void Dispose();

    bool IsOutputStarted() const { return i_outputStartedB.load(); }
    void SetOutputStarted(bool started) { i_outputStartedB.store(started); }
    const SuperString& GetName() const { return i_name; }
    AURenderCallback GetCallback() const { return i_callback; }
    void* GetUserData() const { return i_userDataP; }
    const AudioStreamBasicDescription& GetInputASBD() const { return i_inASBD; }
    AudioStreamBasicDescription& InputASBD() { return i_inASBD; }
    const AudioStreamBasicDescription& GetOutputASBD() const { return i_outASBD; }
    QAudioGenerator* GetGenerator() const { return i_qGeneratorP; }
    CAudioUnitChain* GetChain() const { return i_chainP; }

private:
    CAudioUnitChain* i_chainP;
    std::atomic<bool> i_outputStartedB{false};
    SuperString i_name;
    AURenderCallback i_callback;
    void* i_userDataP;
    AudioStreamBasicDescription i_inASBD;
    AudioStreamBasicDescription i_outASBD;
    QAudioGenerator* i_qGeneratorP = nullptr;
};
