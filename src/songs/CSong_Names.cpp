// A song's names. So far: the plain name, the names with a track number and
// of the main file, and the parse of a file name into its parts by a fixed
// format. Automatic detection, the name templates and the full splitting
// rules of song-name parts grow here.

#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

const UInt32 kNameKey = CharToOSType("name");
const UInt32 kArtistKey = CharToOSType("arts");
const UInt32 kAlbumKey = CharToOSType("albm");
const UInt32 kTrackKey = CharToOSType("trak");

enum : int { kPart_Album = 0, kPart_Track = 1, kPart_Song = 2, kPart_Artist = 3 };

// Part by part, what each position of a format holds.
const int kFormats[12][4] = {
    {kPart_Album, kPart_Track, kPart_Artist, kPart_Song},  {kPart_Album, kPart_Track, kPart_Song, kPart_Artist},
    {kPart_Artist, kPart_Song, kPart_Album, kPart_Track},  {kPart_Song, kPart_Artist, kPart_Album, kPart_Track},
    {kPart_Track, kPart_Artist, kPart_Song, kPart_Album},  {kPart_Track, kPart_Song, kPart_Artist, kPart_Album},
    {kPart_Artist, kPart_Track, kPart_Song, kPart_Album},  {kPart_Artist, kPart_Song, kPart_Album, kPart_Track},
    {kPart_Artist, kPart_Song, kPart_Album, kPart_Track},  {kPart_Artist, kPart_Album, kPart_Track, kPart_Song},
    {kPart_Artist, kPart_Album, kPart_Song, kPart_Track},  {kPart_Album, kPart_Artist, kPart_Song, kPart_Track},
};

std::string Trim(std::string text) {
    const size_t first = text.find_first_not_of(" _");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" _") - first + 1);
}

// Parts end at dashes; the fourth part keeps the rest.
std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 3) {
        const size_t dash = name.find('-', start);
        if (dash == std::string::npos) break;
        parts.push_back(Trim(name.substr(start, dash - start)));
        start = dash + 1;
    }
    parts.push_back(Trim(name.substr(start)));
    return parts;
}

SuperString Utf8(const std::string& text) {
    return FromUTF8(text);
}

} // namespace

SuperString CSong::GetName(SInt32 kind, bool* hasUnknown) {
    if (hasUnknown) *hasUnknown = false;
    SuperString name = i_metaP->GetAsString(kNameKey);
    const SInt32 base = (kind & ~(kCS_Name_FileSafe | kCS_Name_Spaced)) == 0 ? kCS_Name_Plain
                                                                            : kind & ~(kCS_Name_FileSafe | kCS_Name_Spaced);
    switch (base) {
    case kCS_Name_Plain:
        break;
    case kCS_Name_Track:
    case kCS_Name_TrackCDG: {
        SuperString withTrack;
        withTrack.ssprintf("%.2ld %s", i_metaP->GetAsInteger(kTrackKey), name.utf8_cstr());
        if (base == kCS_Name_TrackCDG) withTrack.append_cstr(".cdg");
        name = withTrack;
        break;
    }
    case kCS_Name_MainFile: {
        SuperString file;
        FSRef main;
        if (GetFile(&main, &file) == 0) {
            const std::string text = file.utf8_cstr();
            const size_t dot = text.rfind('.');
            name = Utf8(dot == std::string::npos || dot == 0 ? text : text.substr(0, dot));
        }
        break;
    }
    case kCS_Name_Conform:
    case kCS_Name_Template:
        // The name templates come with the song's names.
        break;
    default:
        AssertAlert("0", __FILE__, __LINE__);
        break;
    }
    if (kind & kCS_Name_FileSafe) {
        CFMutableStringRef safe = CFStrCreateRecoverableName(name.ref(), kCFRecover_All);
        if (safe) {
            name = SuperString(safe);
            CFRelease(safe);
        }
    }
    return name;
}

void CSong::SetName(const SuperString& name) {
    i_metaP->SetValue(kNameKey, name);
}

void CSong::SetAlbum(const SuperString& album) {
    i_metaP->SetValue(kAlbumKey, album);
}

void CSong::ParseMetaInfoFromName(short* format) {
    if (!format) {
        AssertAlert("formatP", __FILE__, __LINE__);
        return;
    }
    FSRef file;
    if (GetFileRef(SDB_SongFile_AUDIO, &file, false, true) != 0) {
        if (int err = GetFile(&file)) {
            LogErr("### Error getting song name", err);
            return;
        }
    }
    SuperString fileName, parentName, grandName;
    FSRef parent, grand;
    if (int err = FSrGetName(file, &fileName)) return LogErr("### Error getting song name", err);
    if (int err = FSrGetParentFolder(file, &parent)) return LogErr("### Error getting song's parent folder", err);
    if (int err = FSrGetName(parent, &parentName))
        return LogErr("### Error getting song's parent folder's name", err);
    if (int err = FSrGetParentFolder(parent, &grand))
        return LogErr("### Error getting song's grandparent folder", err);
    if (int err = FSrGetName(grand, &grandName))
        return LogErr("### Error getting song's grandparent folder's name", err);

    std::string base = fileName.utf8_cstr();
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    std::vector<std::string> parts = Split(base);
    short chosen = *format;
    if (chosen < 1 || chosen > 12) {
        // Detection comes with the song's names: a fixed order stands in.
        chosen = 1;
    }
    if (chosen >= 9) {
        // A single part is the song; the folders name artist and album.
        if (parts.size() == 1) parts.insert(parts.begin(), "0");
        parts.resize(2);
        parts.insert(parts.begin(), {grandName.utf8_cstr(), parentName.utf8_cstr()});
    }
    parts.resize(4);
    const int* order = kFormats[chosen - 1];
    std::string album, track, song, artist;
    for (int i = 0; i < 4; ++i) {
        switch (order[i]) {
        case kPart_Album:
            album = parts[i];
            break;
        case kPart_Track:
            track = parts[i];
            break;
        case kPart_Song:
            song = parts[i];
            break;
        default:
            artist = parts[i];
            break;
        }
    }
    // An empty part clears its key: the text setter would ignore it.
    for (auto [key, text] : {std::pair{kAlbumKey, &album}, {kNameKey, &song}, {kArtistKey, &artist}}) {
        if (text->empty())
            i_metaP->DeleteData(key, false);
        else
            i_metaP->SetValue(key, Utf8(*text));
    }
    i_metaP->SetValue(kTrackKey, std::atol(track.c_str()));
}
