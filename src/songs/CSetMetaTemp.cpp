#include "songs/CSetMetaTemp.h"

#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "songs/CMeta.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

constexpr int kSource_CDGAlbumStore = 19;

} // namespace

CSetMetaTemp::CSetMetaTemp(CMeta* meta, UInt32 key, const SuperString& value)
    : i_metaP(meta), i_key(key), i_critical(meta), i_saved(meta ? meta->GetAsString(key) : SuperString()) {
    Store(value);
}

CSetMetaTemp::~CSetMetaTemp() {
    try {
        Store(i_saved);
    } catch (...) {
    }
}

void CSetMetaTemp::Store(const SuperString& text) {
    if (!i_metaP) return;
    ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
    // An empty text would be ignored: "-" clears the key.
    i_metaP->SetValue(i_key, text.empty() ? SuperString("-") : text);
}

CSetAlbumCDGTemp::CSetAlbumCDGTemp(CSong* song) {
    // A store's lists carry its source type: the list says whose song it is,
    // also before the store itself is there to ask.
    CPlayList* list = song ? song->Get_MusicStore_Playlist(true) : nullptr;
    if (!list || list->GetSourceType() != kSource_CDGAlbumStore) return;
    const SuperString album = song->GetAlbum(false);
    if (album.empty()) return;
    SuperString tagged = album;
    tagged.append_cstr(" CDG");
    i_tempP = std::make_unique<CSetMetaTemp>(song->GetMeta(), FourCC("albm"), tagged);
}
