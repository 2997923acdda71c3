/*
 * Fills the display module's hook table with functions that answer its questions about a song
 * through the library's own classes: CSong for state, clock, size, duration and trims,
 * CSongDatabase for stopping and queuing the next song, CMusicStore for play notices and
 * CAudioPlayer for audio progress. Most hooks are lambdas that forward to one CSong method; the
 * few with extra steps are the helpers in the anonymous namespace. Each call assigns every field
 * again, so the table always ends up holding these same functions.
 */
#include "library/LibraryDisplayHooks.h"

#include "audio/CAS_Units.h"
#include "audio/CAudioPlayer.h"
#include "display/DisplayHooks.h"
#include "files/FileContents.h"
#include "library/CMainThreadProc_PlayNext.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "stores/CMusicStore.h"

namespace {

// False when the song has no audio player, leaving records untouched; the song itself must not be
// null.
bool AudioRecordsPlayed(CSong* song, SInt64* records) {
    CAudioPlayer* player = song->i_audioPlayerP;
    if (!player) return false;
    // Holds a reference to the player for the read and gives it back at once.
    player->Retain();
    // What the output has played, not what it was given: the drift check
    // compares it with the picture shown now.
    *records = SInt64(FramesToFloatRecords(player->GetPlayedProgress()));
    player->Release();
    return true;
}

// Songs with no store get no notice.
void NotifyPlayed(CSong* song) {
    if (CMusicStore* store = song->GetMusicStore(true)) store->NotifyPlayed(song);
}

void StopSong(CSong* song) {
    // Without a database the request is dropped.
    if (CSongDatabase* db = CSongDatabase::Get()) db->StopSong(song, false, false);
}

void PlayNextAfterSwitch() {
    // Only raises the database's pending flag; nothing here starts the next song.
    if (CSongDatabase* db = CSongDatabase::Get()) db->i_playNextPendingB = true;
}

// A cached streaming song's media, through the song's copy of its URL; the
// copy's own fresh folder is the caller's to delete.
int SongMediaBytes(CSong*, const SuperString& url, const char* ext, std::vector<uint8_t>* bytesP,
                   SuperString* folderP) {
    // An error from fetching the copy or reading it is returned as is; on a fetch error the folder
    // is not set, but on a read error it already is, so the caller must still delete it.
    FSRef copy;
    if (const int err = CSong::GetUrlFile(url, false, SuperString(ext), &copy)) return err;
    *folderP = SuperString(copy.path.substr(0, copy.path.rfind('/')).c_str());
    std::vector<char> bytes;
    if (const int err = FSrReadFile(copy, bytes)) return err;
    // Copies the bytes read as chars into the caller's byte vector.
    bytesP->assign(bytes.begin(), bytes.end());
    return 0;
}

// The size is written even when the song has none; the result says whether it means anything.
bool SongDimensions(CSong* song, Point* size) {
    *size = song->GetDimensions();
    return song->HasDimensions();
}

} // namespace

void InstallLibraryDisplayHooks() {
    CDisplayHooks& display = DisplayHooks();
    // Only this hook accepts a null song, answering an empty title; the others use the song as
    // given.
    display.songTitle = [](CSong* song) { return song ? song->GetName(kCS_Name_Plain) : SuperString(); };
    display.songIsPlaying = [](CSong* song) { return song->IsPlaying(); };
    display.songFileType = [](CSong* song) { return OSType(song->GetFileType(false)); };
    display.lyricsLayer = [](CSong* song) { return song->i_lyricsOverlayP; };
    display.graphicsFile = [](CSong* song) { return &song->i_graphicsFile; };
    display.songIsAtEnd = [](CSong* song) { return song->IsAtEnd(); };
    display.songIsVideo = [](CSong* song) { return song->IsVideo(); };
    display.songPlayedSeconds = [](CSong* song) { return song->GetProgress_Seconds(false, true); };
    display.songAudioFinished = [](CSong* song) { return song->HasAudioPlayerAndIsFinished(); };
    display.songIsFading = [](CSong* song) { return song->IsFading(); };
    display.notifyPlayed = &NotifyPlayed;
    display.stopSong = &StopSong;
    display.songPosition = [](CSong* song) { return song->GetProgress_SubCodes(); };
    display.setSongPosition = [](CSong* song, SInt32 position, bool reset, bool keepAudio, bool noDraw) {
        return song->SetProgress_SubCodes(position, reset, keepAudio, noDraw);
    };
    display.audioRecordsPlayed = &AudioRecordsPlayed;
    display.postPlayNext = [] { new CMainThreadProc_PlayNext; };
    display.playNextAfterSwitch = &PlayNextAfterSwitch;
    display.songDimensions = &SongDimensions;
    display.setSongDimensions = [](CSong* song, Point size) { song->SetDimensions(size); };
    display.songDuration = [](CSong* song, int trim) { return song->GetDuration(trim); };
    display.setSongDuration = [](CSong* song, UInt32 sectors) { song->SetDuration(sectors); };
    // The trim is narrowed to SInt32 for the display.
    display.songTrim = [](CSong* song, bool start) { return SInt32(song->GetTrim(start, true)); };
    display.songMediaBytes = &SongMediaBytes;
    display.songReport = [](CSong* song, const SuperString& title, const SuperString& text) {
        song->PostReportAndOptionalReveal(title, text);
    };
}
