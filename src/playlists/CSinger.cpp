#include "playlists/CSinger.h"

#include "library/CSongDatabase.h"

CSinger::CSinger(CSongDatabase* db, unsigned long singerID, const SuperString& name)
    : i_db(db), i_singerID(singerID), i_name(name) {}

CPlayList* CSinger::GetPlayList(short kind) const {
    return kind >= 0 && kind < 3 ? i_listsP[kind] : nullptr;
}

void CSinger::SetPlayList(short kind, CPlayList* list) {
    if (kind >= 0 && kind < 3) i_listsP[kind] = list;
}

void CSinger::SetDirty(bool dirty) {
    i_dirtyB = dirty;
    if (dirty && i_db) i_db->SetDirty(true);
}

SuperString CSinger::GetMetaString(UInt32 key) const {
    if (key != 0x534e4752) return SuperString(); // 'SNGR'
    SuperString name = i_name;
    return name.Recover();
}
