/*
 * Points the audio engine's song hooks at CSong: each lambda forwards to the song's name, info,
 * metadata or file type, or to CSong::GetUrlFile.
 */
#include "songs/SongStreamHooks.h"

#include "audio/AudioHooks.h"
#include "audio/CLame.h"
#include "discs/FDB_Records.h"
#include "foundation/FourCharCodes.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

void InstallSongStreamHooks() {
    CAudioHooks& hooks = AudioHooks();
    hooks.songName = [](CSong* song) { return song->GetName(kCS_Name_Plain); };
    // The tags come from an FDB_Entry filled from the song.
    hooks.songMP3Tags = [](CSong* song, CLame* lame) {
        FDB_Entry entry;
        song->GetInfo(&entry);
        return lame->SetTags(&entry);
    };
    // The key adjust is the song's PICH metadata as an integer, narrowed to short.
    hooks.songPitch = [](CSong* song) {
        return static_cast<short>(song->GetMeta()->GetAsInteger(FourCC("PICH")));
    };
    hooks.songFileType = [](CSong* song) { return static_cast<uint32_t>(song->GetFileType(false)); };
    hooks.urlFile = [](CSong*, const SuperString& url, bool escape, const SuperString& typeText, FSRef* out) {
        return CSong::GetUrlFile(url, escape, typeText, out);
    };
}
