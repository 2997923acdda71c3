/*
 * Builds MP3 encoder instances from a single audio preset shared under a mutex: the stored copy
 * once StorePreset has run, otherwise LAME's default settings. StorePreset strips "encoderType"
 * and replaces any earlier preset; GetPref_Component sets it back to "mp3 " on each new instance.
 */
#include "audio/codec_utils.h"

#include <mutex>
#include <optional>

#include "audio/CLame.h"

namespace {

std::mutex s_presetMutex;
std::optional<CCFDictionary> s_audioPreset;

} // namespace

int codec_utils::GetPref_Component(bool video, unsigned, CComponentInstance** out) {
    if (!out) return -50;
    *out = nullptr;
    // The null check of out comes first, so *out is already cleared when the video side is
    // refused.
    if (video) return -50;
    auto* component = new CComponentInstance(FourCC("mp3 "));
    {
        std::lock_guard lock(s_presetMutex);
        if (s_audioPreset) {
            // A copy of its own: the caller may change what it gets.
            component->i_dict = CCFDictionary(s_audioPreset->Copy());
        } else {
            LAME_Settings settings;
            LAME_GetDefaultSettings(&settings);
            component->i_dict = LAME_CopyAs_Dict(settings);
        }
    }
    component->i_dict.SetValue("encoderType", "mp3 ");
    *out = component;
    return 0;
}

int codec_utils::StorePreset(bool video, unsigned, unsigned, CCFDictionary& dict) {
    if (video) return -50;
    dict.RemoveValue("encoderType");
    std::lock_guard lock(s_presetMutex);
    s_audioPreset.emplace(dict.Copy());
    return 0;
}
