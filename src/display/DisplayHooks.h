#pragma once
// What the display code asks of the song record, the application and the
// layers built above or beside it: the application (or a test) installs the
// answers at start-up. An unset hook gives the answer of a song without
// metadata that does not play (channels 0 and 1, no video file, an empty
// title, no graphics record, no audio player, no stored size or duration),
// of an application without video windows or About display, and of a song
// without lyrics layer.

#include <cstdint>
#include <vector>

#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "prefs/CPreferences.h"

class CG_Overlay;
class CGraphicsPort;
class CQtVideoFile;
class CSong;
struct CSongGraphicsFile;

struct CDisplayHooks {
    // The song's 'gChn': bit n set shows CD+G channel n. The song may be null.
    uint16_t (*graphicChannels)(CSong* songP) = nullptr;
    // The song's video file, or null.
    CQtVideoFile* (*videoFile)(CSong* songP) = nullptr;
    // The song's title.
    SuperString (*songTitle)(CSong* songP) = nullptr;
    // Whether the song plays now.
    bool (*songIsPlaying)(CSong* songP) = nullptr;
    // The song's file type code, lower case ('.mid', '.kar', ...).
    OSType (*songFileType)(CSong* songP) = nullptr;
    // The song's lyrics layer, or null; and that layer presenting itself at
    // an opacity.
    CG_Overlay* (*lyricsLayer)(CSong* songP) = nullptr;
    void (*presentLyrics)(CG_Overlay* layerP, float opacity) = nullptr;
    // Makes the application's first video window visible.
    void (*showFirstVideoWindow)() = nullptr;
    // The port of the application's window of that type, or null.
    CGraphicsPort* (*videoPort)(PREF_WindType type) = nullptr;
    // While the About display shows: true, and its picture's frame.
    bool (*aboutFrame)(Rect* frameP) = nullptr;
    // The playing song's tempo factor.
    float (*currentTempo)() = nullptr;

    // ---- What the CD+G player asks of its song while it plays.
    // The song's graphics record, or null.
    CSongGraphicsFile* (*graphicsFile)(CSong* songP) = nullptr;
    // The trimmed position is at or past the end.
    bool (*songIsAtEnd)(CSong* songP) = nullptr;
    // The song plays a movie rather than CD+G graphics.
    bool (*songIsVideo)(CSong* songP) = nullptr;
    // The trimmed position in seconds.
    double (*songPlayedSeconds)(CSong* songP) = nullptr;
    // The song has an audio player that has played to its end.
    bool (*songAudioFinished)(CSong* songP) = nullptr;
    // A fade-out started by stopping the song runs.
    bool (*songIsFading)(CSong* songP) = nullptr;
    // Tells the song's music store, when it has one, that it was played.
    void (*notifyPlayed)(CSong* songP) = nullptr;
    // The library stops the song.
    void (*stopSong)(CSong* songP) = nullptr;
    // The song's packet clock (1/300 s), and moving it (CSong's
    // SetProgress_SubCodes).
    SInt32 (*songPosition)(CSong* songP) = nullptr;
    int (*setSongPosition)(CSong* songP, SInt32 position, bool reset, bool keepAudio, bool noDraw) = nullptr;
    // The float records (294 a packet) the song's audio player has pulled
    // from its stream since the song started or moved; false without a
    // player.
    bool (*audioRecordsPlayed)(CSong* songP, SInt64* recordsP) = nullptr;
    // The end of a song: the library advances (a posted "PlayNext"), or,
    // during a venue switch, only notes that it must once the switch ends.
    void (*postPlayNext)() = nullptr;
    void (*playNextAfterSwitch)() = nullptr;
    // Something was drawn now (the application's last graphics time).
    void (*graphicsDrawn)() = nullptr;

    // ---- What a video song's movie asks of its song.
    // The stored picture size ('Dimz'); false when none is stored.
    bool (*songDimensions)(CSong* songP, Point* sizeP) = nullptr;
    void (*setSongDimensions)(CSong* songP, Point size) = nullptr;
    // The length in CD sectors (trim 0 untrimmed), and storing it.
    UInt32 (*songDuration)(CSong* songP, int trim) = nullptr;
    void (*setSongDuration)(CSong* songP, UInt32 sectors) = nullptr;
    // The trim start or end in 1/300 s; 0 when unset.
    SInt32 (*songTrim)(CSong* songP, bool start) = nullptr;
    // A cached streaming song's media into bytes, also written to a file
    // "temp" + ext in a folder of its own in the application's temporary
    // folder (*folderP); a status.
    int (*songMediaBytes)(CSong* songP, const SuperString& url, const char* ext, std::vector<uint8_t>* bytesP,
                          SuperString* folderP) = nullptr;
    // A report about the song to the user, who can reveal its file.
    void (*songReport)(CSong* songP, const SuperString& title, const SuperString& text) = nullptr;
    // The main output's linear volume.
    float (*outputVolume)() = nullptr;
};

// Installed on the main thread at start-up; read there.
CDisplayHooks& DisplayHooks();

// The answers, with the defaults of unset hooks.
uint16_t Display_GraphicChannels(CSong* songP);
CQtVideoFile* Display_VideoFile(CSong* songP);
SuperString Display_SongTitle(CSong* songP);
bool Display_SongIsPlaying(CSong* songP);
OSType Display_SongFileType(CSong* songP);
CG_Overlay* Display_LyricsLayer(CSong* songP);
CGraphicsPort* Display_VideoPort(PREF_WindType type);
bool Display_AboutFrame(Rect* frameP);
// 1.0 without a playing song.
float Display_CurrentTempo();
CSongGraphicsFile* Display_GraphicsFile(CSong* songP);
bool Display_SongIsAtEnd(CSong* songP);
bool Display_SongIsVideo(CSong* songP);
double Display_SongPlayedSeconds(CSong* songP);
bool Display_SongAudioFinished(CSong* songP);
bool Display_SongIsFading(CSong* songP);
void Display_NotifyPlayed(CSong* songP);
void Display_StopSong(CSong* songP);
SInt32 Display_SongPosition(CSong* songP);
int Display_SetSongPosition(CSong* songP, SInt32 position, bool reset, bool keepAudio, bool noDraw);
bool Display_AudioRecordsPlayed(CSong* songP, SInt64* recordsP);
void Display_PostPlayNext();
void Display_PlayNextAfterSwitch();
void Display_GraphicsDrawn();
bool Display_SongDimensions(CSong* songP, Point* sizeP);
void Display_SetSongDimensions(CSong* songP, Point size);
UInt32 Display_SongDuration(CSong* songP, int trim);
void Display_SetSongDuration(CSong* songP, UInt32 sectors);
SInt32 Display_SongTrim(CSong* songP, bool start);
int Display_SongMediaBytes(CSong* songP, const SuperString& url, const char* ext,
                           std::vector<uint8_t>* bytesP, SuperString* folderP);
void Display_SongReport(CSong* songP, const SuperString& title, const SuperString& text);
float Display_OutputVolume();
// The global graphics slip in packets: the stored value, 60 more unless
// raw (60 without preferences).
SInt32 Display_GlobalSlip(bool raw);
