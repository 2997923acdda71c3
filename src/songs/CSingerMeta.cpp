#include "songs/CSingerMeta.h"

namespace {

constexpr UInt32 kKey_Singer = 0x534e4752; // 'SNGR'
constexpr UInt32 kKey_Nick = 0x6e69636b;   // 'nick'

} // namespace

CData* CSingerMeta::CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) {
    if (key != kKey_Nick) return CMeta::CB_GetData(key, willRelease, noStoreOut);
    SuperString name = GetAsString(kKey_Singer);
    if (name.empty()) return nullptr;
    name.Recover();
    CData* valueP = new CData_String(key, name.ref());
    valueP->SetEphemeral(this);
    if (noStoreOut) *noStoreOut = true;
    return valueP;
}

void CSingerMeta::CB_ValueSet(UInt32 key, CData* value) {
    if (i_singerP) i_singerP->CB_SetMetaValue_HasBeen(key, value);
}

void CSingerSongMeta::CB_ValueSet(UInt32 key, CData* value) {
    if (i_singerP) i_singerP->CB_SongMetaValue_HasBeen(i_songID, key, value);
}
