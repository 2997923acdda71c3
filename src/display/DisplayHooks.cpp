#include "display/DisplayHooks.h"

namespace {

// Channels 0 and 1, as a song's metadata has them by default.
constexpr uint16_t kDefaultChannels = 3;

} // namespace

CDisplayHooks& DisplayHooks() {
    static CDisplayHooks s_hooks;
    return s_hooks;
}

uint16_t Display_GraphicChannels(CSong* songP) {
    return DisplayHooks().graphicChannels ? DisplayHooks().graphicChannels(songP) : kDefaultChannels;
}

CQtVideoFile* Display_VideoFile(CSong* songP) {
    return DisplayHooks().videoFile ? DisplayHooks().videoFile(songP) : nullptr;
}

SuperString Display_SongTitle(CSong* songP) {
    return DisplayHooks().songTitle ? DisplayHooks().songTitle(songP) : SuperString();
}

bool Display_SongIsPlaying(CSong* songP) {
    return songP && DisplayHooks().songIsPlaying && DisplayHooks().songIsPlaying(songP);
}

OSType Display_SongFileType(CSong* songP) {
    return songP && DisplayHooks().songFileType ? DisplayHooks().songFileType(songP) : 0;
}

CG_Overlay* Display_LyricsLayer(CSong* songP) {
    return songP && DisplayHooks().lyricsLayer ? DisplayHooks().lyricsLayer(songP) : nullptr;
}

CGraphicsPort* Display_VideoPort(PREF_WindType type) {
    return DisplayHooks().videoPort ? DisplayHooks().videoPort(type) : nullptr;
}

bool Display_AboutFrame(Rect* frameP) {
    return DisplayHooks().aboutFrame && DisplayHooks().aboutFrame(frameP);
}

float Display_CurrentTempo() {
    return DisplayHooks().currentTempo ? DisplayHooks().currentTempo() : 1.0f;
}
