/*
 * Converts between the library files' key names, their numbers and four-character metadata codes.
 * kNames gives each number its name by position, so it must follow the enum's order with
 * kSDB_Key_Count entries. The vocabulary inverts that table on first use, and kMetaPairs ties
 * fourteen numbers to metadata codes in both directions.
 */
#include "storage/SDB_KeyType.h"

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"

namespace {

// Index 0 is the empty name, so looking up an empty key finds kSDB_Key_None.
const char* const kNames[kSDB_Key_Count] = {
    "",
    "Major Version",
    "Minor Version",
    "Application Version",
    "Library",
    "Rotation",
    "Item Type",
    "Singer",
    "Song",
    "Tonight",
    "Favorites",
    "History",
    "Singers",
    "Singer List",
    "Playlists",
    "Playlist Items",
    "Playlist ID",
    "Playlist Type",
    "Song Info",
    "Sort By",
    "Ascending",
    "Current Playlist Item ID",
    "Server Search PL ID",
    "Manual Rotation PL ID",
    "Current PLI Tonight Index",
    "Columns",
    "Play",
    "Selected",
    "Tracks",
    "ID",
    "Playlist Item ID",
    "Song ID",
    "Name",
    "Artist",
    "Music Store Data",
    "Category",
    "Is Category Locked",
    "Data Source",
    "FreeDB Revision",
    "Genre",
    "FreeDB extended data",
    "Year",
    "Album",
    "Sectors",
    "Track Number",
    "CDG Location",
    "Audio Location",
    "Zip Location",
    "Project Location",
    "Launch File Location",
    "Date",
    "Times Sung",
    "Picture Location",
    "Bio",
    "Present",
    "Twirled Down",
    "Pitch",
    "Tempo",
    "Rating",
    "SingerPassword",
    "Singer ID",
    "Label",
};

struct MetaPair {
    SDB_KeyType type;
    UInt32 key;
};

// Both directions search this table in order, and the first match wins.
const MetaPair kMetaPairs[] = {
    {kSDB_Key_Name, FourCC("name")},      {kSDB_Key_Artist, FourCC("arts")},
    {kSDB_Key_Genre, FourCC("genr")},     {kSDB_Key_FreeDBExtended, FourCC("cmmt")},
    {kSDB_Key_Year, FourCC("cryr")},      {kSDB_Key_Album, FourCC("albm")},
    {kSDB_Key_TrackNumber, FourCC("trak")}, {kSDB_Key_Date, FourCC("Date")},
    {kSDB_Key_TimesSung, FourCC("tsng")}, {kSDB_Key_Bio, FourCC("Bio ")},
    {kSDB_Key_Pitch, FourCC("PICH")},     {kSDB_Key_Tempo, FourCC("TMPO")},
    {kSDB_Key_Rating, FourCC("rtng")},    {kSDB_Key_Label, FourCC("colr")},
};

const SDB_KeyVocabulary& Vocabulary() {
    // A function-local static is initialized once, even when several threads reach it together.
    static const SDB_KeyVocabulary s_vocabulary;
    return s_vocabulary;
}

} // namespace

const char* SDB_KeyName(SDB_KeyType type) {
    // Numbers outside 0 to 61 answer the empty name instead of reading past the table.
    if (type < 0 || type >= kSDB_Key_Count) return "";
    return kNames[type];
}

SDB_KeyType SDB_KeyVocabulary::Find(const std::string& utf8) const {
    // The map is filled exactly once. It is mutable so the const Find can fill it.
    std::call_once(i_built, [this] {
        for (SDB_KeyType type = 0; type < kSDB_Key_Count; ++type) i_names.emplace(kNames[type], type);
    });
    const auto found = i_names.find(utf8);
    return found == i_names.end() ? kSDB_Key_None : found->second;
}

SDB_KeyType KeyType_String_to_SDB(CFStringRef key) {
    if (!key) return kSDB_Key_None;
    const std::string name = SuperString(key).utf8_cstr();
    // A full name is tried first. "Name" finds 32 directly, while "name" is no name in the
    // vocabulary and is read below as the code 'name', which also gives 32.
    if (const SDB_KeyType type = Vocabulary().Find(name); type != kSDB_Key_None) return type;
    if (name.size() != 4) return kSDB_Key_None;
    // The first byte goes in the high eight bits, the order FourCC codes use.
    const UInt32 code = (UInt32(UInt8(name[0])) << 24) | (UInt32(UInt8(name[1])) << 16) |
                        (UInt32(UInt8(name[2])) << 8) | UInt32(UInt8(name[3]));
    return KeyType_CM_To_SDB(code);
}

SDB_KeyType KeyType_CM_To_SDB(UInt32 key) {
    for (const MetaPair& pair : kMetaPairs)
        if (pair.key == key) return pair.type;
    return kSDB_Key_None;
}

UInt32 KeyType_SDB_to_CM(SDB_KeyType type) {
    for (const MetaPair& pair : kMetaPairs)
        if (pair.type == type) return pair.key;
    // A number without a code is reported, and 'xxxx' is answered in its place.
    AssertAlert("0", __FILE__, __LINE__);
    return FourCC("xxxx");
}
