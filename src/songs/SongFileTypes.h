#pragma once
// The files of a song by role, and where a role's file lies. Each role that
// is set is one metadata value of the song under the role's key.

#include "foundation/SuperString.h"
#include "platform/cf/CFBase.h"

enum SDB_SongFileType : SInt32 {
    SDB_SongFile_NONE = -1,
    SDB_SongFile_AUDIO = 0,
    SDB_SongFile_VIDEO = 1, // CD+G graphics, or the movie of a video song
    SDB_SongFile_ZIP = 2,
    SDB_SongFile_AUDIO_CACHE = 3, // ".pcm"
    SDB_SongFile_VIDEO_CACHE = 4, // ".cdg"
    SDB_SongFile_META = 5,        // the ".xml" sidecar
    SDB_SongFile_AUDIO_CD = 6,    // stored in role 0 with status 4
    SDB_SongFile_VIDEO_CD = 7,    // stored in role 1 with status 4
    SDB_SongFile_UNPACK = 8,
    SDB_SongFile_TEMP_ZIP = 9,
    SDB_SongFile_PROJECT = 10,
    SDB_SongFile_LAUNCH = 11,
    SDB_SongFile_numtypes = 12,
};

enum SDB_SongFileStatusType : SInt32 {
    SDB_SongFileStatus_NONE = 0,
    SDB_SongFileStatus_ELSEWHERE = 1,
    SDB_SongFileStatus_MUSIC_FOLDER = 2, // inside the music folder, or relative to it
    SDB_SongFileStatus_ITUNES = 3,
    SDB_SongFileStatus_ON_CD = 4,
    SDB_SongFileStatus_TEMP = 5,
    SDB_SongFileStatus_CACHE = 6,
};

// 'Sfs0'..'Sfs9', 'Sf10', 'Sf11'; 0 after an assertion for a negative role.
UInt32 SongFileTypeToMeta(SDB_SongFileType role);
// The role of a key of that form; -1 for any other key.
SDB_SongFileType MetaToSongFileType(UInt32 key);
// The six-character log name ("None  " for -1).
const char* SFT_To_Name(SDB_SongFileType role);
// Appends the role's extension; the launch role has none. Roles without a
// file kind (unpack, temporary zip, the CD roles) post an alert naming the
// song and append nothing.
void AppendFileExtension(SDB_SongFileType role, SuperString* name, const SuperString& songName = SuperString());
// Not called.
inline void LogFile(SDB_SongFileType, const char*) {}
