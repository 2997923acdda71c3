/*
 * Forwards the display code's questions to hooks held in one shared CDisplayHooks, created on
 * first use by a function-local static. Each wrapper calls its hook when it is set and otherwise
 * returns a fixed fallback. Most song questions also fall back when the song is null. The channel,
 * video file and title questions instead pass a null song on to the hook.
 */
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
    // The hook is called even with a null song.
    return DisplayHooks().graphicChannels ? DisplayHooks().graphicChannels(songP) : kDefaultChannels;
}

CQtVideoFile* Display_VideoFile(CSong* songP) {
    return DisplayHooks().videoFile ? DisplayHooks().videoFile(songP) : nullptr;
}

SuperString Display_SongTitle(CSong* songP) {
    return DisplayHooks().songTitle ? DisplayHooks().songTitle(songP) : SuperString();
}

bool Display_SongIsPlaying(CSong* songP) {
    // A null song or an unset hook gives false without calling anything.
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

// ---- The CD+G player's song

namespace {

// R and A are deduced from both the hook and the fallback and args, so these must have exactly the
// hook's types. Hence the SInt32(0) and UInt32(0) below, and the explicit R where the fallback is
// nullptr.
template <class R, class... A>
R Ask(R (*hook)(CSong*, A...), CSong* songP, R fallback, A... args) {
    return songP && hook ? hook(songP, args...) : fallback;
}

} // namespace

CSongGraphicsFile* Display_GraphicsFile(CSong* songP) {
    return Ask<CSongGraphicsFile*>(DisplayHooks().graphicsFile, songP, nullptr);
}

bool Display_SongIsAtEnd(CSong* songP) {
    return Ask(DisplayHooks().songIsAtEnd, songP, false);
}

bool Display_SongIsVideo(CSong* songP) {
    return Ask(DisplayHooks().songIsVideo, songP, false);
}

double Display_SongPlayedSeconds(CSong* songP) {
    return Ask(DisplayHooks().songPlayedSeconds, songP, 0.0);
}

bool Display_SongAudioFinished(CSong* songP) {
    return Ask(DisplayHooks().songAudioFinished, songP, false);
}

bool Display_SongIsFading(CSong* songP) {
    return Ask(DisplayHooks().songIsFading, songP, false);
}

void Display_NotifyPlayed(CSong* songP) {
    if (songP && DisplayHooks().notifyPlayed) DisplayHooks().notifyPlayed(songP);
}

void Display_StopSong(CSong* songP) {
    if (songP && DisplayHooks().stopSong) DisplayHooks().stopSong(songP);
}

SInt32 Display_SongPosition(CSong* songP) {
    return Ask(DisplayHooks().songPosition, songP, SInt32(0));
}

int Display_SetSongPosition(CSong* songP, SInt32 position, bool reset, bool keepAudio, bool noDraw) {
    // The fallback 0 reads as success when nothing can move the song.
    return Ask(DisplayHooks().setSongPosition, songP, 0, position, reset, keepAudio, noDraw);
}

bool Display_AudioRecordsPlayed(CSong* songP, SInt64* recordsP) {
    return Ask(DisplayHooks().audioRecordsPlayed, songP, false, recordsP);
}

void Display_PostPlayNext() {
    if (DisplayHooks().postPlayNext) DisplayHooks().postPlayNext();
}

void Display_PlayNextAfterSwitch() {
    if (DisplayHooks().playNextAfterSwitch) DisplayHooks().playNextAfterSwitch();
}

void Display_GraphicsDrawn() {
    if (DisplayHooks().graphicsDrawn) DisplayHooks().graphicsDrawn();
}

// ---- A video song's movie

bool Display_SongDimensions(CSong* songP, Point* sizeP) {
    return Ask(DisplayHooks().songDimensions, songP, false, sizeP);
}

void Display_SetSongDimensions(CSong* songP, Point size) {
    if (songP && DisplayHooks().setSongDimensions) DisplayHooks().setSongDimensions(songP, size);
}

UInt32 Display_SongDuration(CSong* songP, int trim) {
    return Ask(DisplayHooks().songDuration, songP, UInt32(0), trim);
}

void Display_SetSongDuration(CSong* songP, UInt32 sectors) {
    if (songP && DisplayHooks().setSongDuration) DisplayHooks().setSongDuration(songP, sectors);
}

SInt32 Display_SongTrim(CSong* songP, bool start) {
    return Ask(DisplayHooks().songTrim, songP, SInt32(0), start);
}

int Display_SongMediaBytes(CSong* songP, const SuperString& url, const char* ext,
                           std::vector<uint8_t>* bytesP, SuperString* folderP) {
    // -43 without a song or a hook; the out-parameters are then left untouched.
    if (!songP || !DisplayHooks().songMediaBytes) return -43;
    return DisplayHooks().songMediaBytes(songP, url, ext, bytesP, folderP);
}

void Display_SongReport(CSong* songP, const SuperString& title, const SuperString& text) {
    if (songP && DisplayHooks().songReport) DisplayHooks().songReport(songP, title, text);
}

float Display_OutputVolume() {
    return DisplayHooks().outputVolume ? DisplayHooks().outputVolume() : 1.0f;
}

SInt32 Display_GlobalSlip(bool raw) {
    // Without preferences, raw gives 0 and the adjusted value gives 60, the 60-packet offset over
    // a stored 0.
    if (CPreferences* prefsP = CPreferences::Get()) return prefsP->GetGlobalSlip(raw);
    return raw ? 0 : 60;
}
