#pragma once
// The key names of the library's files as small numbers: a name's place in
// one fixed vocabulary, which the readers switch on. Fourteen names also
// stand for a four-character metadata key, so a song field may be named
// either way.

#include <map>
#include <mutex>
#include <string>

#include "platform/cf/CoreFoundation.h"

using SDB_KeyType = SInt32;

// The place of every name; the order is the files' numbering and never
// changes.
enum : SDB_KeyType {
    kSDB_Key_None = 0,
    kSDB_Key_MajorVersion = 1,
    kSDB_Key_MinorVersion = 2,
    kSDB_Key_AppVersion = 3,
    kSDB_Key_Library = 4,
    kSDB_Key_Rotation = 5,
    kSDB_Key_ItemType = 6,
    kSDB_Key_Singer = 7,
    kSDB_Key_Song = 8,
    kSDB_Key_Tonight = 9,
    kSDB_Key_Favorites = 10,
    kSDB_Key_History = 11,
    kSDB_Key_Singers = 12,
    kSDB_Key_SingerList = 13,
    kSDB_Key_Playlists = 14,
    kSDB_Key_PlaylistItems = 15,
    kSDB_Key_PlaylistID = 16,
    kSDB_Key_PlaylistType = 17,
    kSDB_Key_SongInfo = 18,
    kSDB_Key_SortBy = 19,
    kSDB_Key_Ascending = 20,
    kSDB_Key_CurPlaylistItemID = 21,
    kSDB_Key_ServerSearchPlID = 22,
    kSDB_Key_ManualRotationPlID = 23,
    kSDB_Key_CurPliTonightIndex = 24,
    kSDB_Key_Columns = 25,
    kSDB_Key_Play = 26,
    kSDB_Key_Selected = 27,
    kSDB_Key_Tracks = 28,
    kSDB_Key_ID = 29,
    kSDB_Key_PlaylistItemID = 30,
    kSDB_Key_SongID = 31,
    kSDB_Key_Name = 32,
    kSDB_Key_Artist = 33,
    kSDB_Key_MusicStoreData = 34,
    kSDB_Key_Category = 35,
    kSDB_Key_IsCategoryLocked = 36,
    kSDB_Key_DataSource = 37,
    kSDB_Key_FreeDBRevision = 38,
    kSDB_Key_Genre = 39,
    kSDB_Key_FreeDBExtended = 40,
    kSDB_Key_Year = 41,
    kSDB_Key_Album = 42,
    kSDB_Key_Sectors = 43,
    kSDB_Key_TrackNumber = 44,
    kSDB_Key_CDGLocation = 45,
    kSDB_Key_AudioLocation = 46,
    kSDB_Key_ZipLocation = 47,
    kSDB_Key_ProjectLocation = 48,
    kSDB_Key_LaunchLocation = 49,
    kSDB_Key_Date = 50,
    kSDB_Key_TimesSung = 51,
    kSDB_Key_PictureLocation = 52,
    kSDB_Key_Bio = 53,
    kSDB_Key_Present = 54,
    kSDB_Key_TwirledDown = 55,
    kSDB_Key_Pitch = 56,
    kSDB_Key_Tempo = 57,
    kSDB_Key_Rating = 58,
    kSDB_Key_SingerPassword = 59,
    kSDB_Key_SingerID = 60,
    kSDB_Key_Label = 61,
    kSDB_Key_Count = 62,
};

// The English name at a place; empty outside 0 to 61.
const char* SDB_KeyName(SDB_KeyType type);

// The name map, built on its first lookup. Safe when several threads make
// the first lookup at once.
class SDB_KeyVocabulary {
public:
    // The place of a name compared byte for byte; 0 when unknown.
    SDB_KeyType Find(const std::string& utf8) const;

private:
    mutable std::once_flag i_built;
    mutable std::map<std::string, SDB_KeyType> i_names;
};

// The number of a key name; a name of four bytes that is no known name is
// read as a metadata key. 0 when unknown.
SDB_KeyType KeyType_String_to_SDB(CFStringRef key);
// The number a metadata key stands for; 0 for any other key.
SDB_KeyType KeyType_CM_To_SDB(UInt32 key);
// The metadata key of a number that has one; any other is reported and
// gives 'xxxx'.
UInt32 KeyType_SDB_to_CM(SDB_KeyType type);
