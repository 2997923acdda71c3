// What the playlists ask of their songs: album and track, the main file's
// name, the burn checks, and the song operations that their own Parts finish
// (spooling for a burn, copying, the producer, finding lost audio): those
// answer as a song that cannot do them yet.

#include <QString>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// Mac "unimplemented".
constexpr int kErr_Unimplemented = -4;
constexpr UInt32 kExt_CDG = Key(".cdg");

// The name without its extension and without a "_Master" or "_Soft" suffix.
QString BareName(const SuperString& name) {
    QString text = QString::fromUtf8(name.utf8_cstr());
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot > 0) text.truncate(dot);
    for (const char* suffix : {"_Master", "_Soft"})
        if (text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
            text.chop(qsizetype(std::strlen(suffix)));
            break;
        }
    return text;
}

} // namespace

bool CSong::Is_In_MusicStore() {
    const unsigned long owner = GetOwnerPlayListID();
    if (owner == 0 || !i_dbP) return false;
    CPlayList* list = i_dbP->GetPlayList(owner);
    return list && list->IsMusicStore();
}

SuperString CSong::GetAlbum(bool) {
    return i_metaP ? i_metaP->GetAsString(Key("albm")) : SuperString();
}

UInt16 CSong::GetTrack() {
    return i_metaP ? UInt16(i_metaP->GetAsInteger(Key("trak"))) : 0;
}

bool CSong::FileNameEqual(const SuperString& name) {
    SuperString mine;
    if (GetFile(nullptr, &mine) != 0 || mine.empty()) return false;
    return BareName(mine).compare(BareName(name), Qt::CaseInsensitive) == 0;
}

bool CSong::Is_AudioPlusG(int, bool* out) {
    CFileRef audio, graphics;
    UInt32 ext = 0;
    const bool pair = GetFileRef_direct(SDB_SongFile_AUDIO, &audio) == 0 &&
                      GetFileRef_direct(SDB_SongFile_VIDEO, &graphics) == 0 &&
                      If_GetFileExt_Relative(SDB_SongFile_VIDEO, &ext) && ext == kExt_CDG;
    if (out) *out = pair;
    return pair;
}

int CSong::CopyTo(SDB_CopyListRec*) {
    return kErr_Unimplemented;
}

int CSong::Edit(bool, const SuperString&) {
    return 0;
}

bool CSong::Fetch_From_iTunes() {
    return false;
}

UInt64 CSong::GetSize(bool) {
    return i_metaP ? UInt64(i_metaP->GetAsInteger(Key("SIZE"))) : 0;
}

int CSong_GetEmFilzes(CSong* song, FSRef* audio, FSRef* graphics) {
    if (!song) return kFS_FileNotFound;
    FSRef a, g;
    const int audioErr = song->GetFileRef(SDB_SongFile_AUDIO, &a, false, true);
    const int graphicsErr = song->GetFileRef(SDB_SongFile_VIDEO, &g, false, true);
    if (audio) *audio = a;
    if (graphics) *graphics = g;
    return audioErr || graphicsErr ? kFS_FileNotFound : 0;
}
