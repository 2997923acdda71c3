#pragma once
// The encoder presets of the audio and video sides. So far the audio side's
// one preset ("Best" of "LAME MP3") holds the encoder's default settings;
// the preset files, the menus and the video side come with the presets
// themselves.

#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"

// An encoder with the settings of a preset: its codec's subtype and its
// settings dictionary.
class CComponentInstance {
public:
    explicit CComponentInstance(OSType subtype) : i_subtype(subtype) {}
    OSType i_subtype;
    CCFDictionary i_dict;
};

namespace codec_utils {

// A new encoder (the caller deletes it) with the preferred preset of the
// side; 0 or a status. The video side has none yet (-50).
int GetPref_Component(bool video, unsigned codec, CComponentInstance** out);
// Keeps the settings as the side's preset, without "encoderType", for the
// rest of the run (the preset files come later); 0 or -50 for the video side.
int StorePreset(bool video, unsigned codecItem, unsigned presetItem, CCFDictionary& dict);

} // namespace codec_utils
