// The registry of playlists and singers, as far as the library needs it so
// far: lists and singers are found by ID, the root list of sources by -3,
// and the selected list's view selection is the current selection. The
// registry's repairs, names and the playing and server-search lists come
// with the registry itself.

#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"

int CSongDatabase::AddPlayList(CPlayList* list) {
    if (!list) return -50;
    if (list->GetID() == SDB_kSourcesID) {
        i_sourcesPlP = list;
        return 0;
    }
    return i_playListMap.insert(list->GetID(), list);
}

void CSongDatabase::RemovePlayList(CPlayList* list) {
    if (!list) return;
    if (list == i_sourcesPlP) i_sourcesPlP = nullptr;
    if (i_playListMap.find(list->GetID()) == list) i_playListMap.erase(list->GetID());
    if (i_cur_selP && i_cur_selP->GetPlayList() == list) i_cur_selP = nullptr;
    if (i_curPlayListP == list) i_curPlayListP = nullptr;
    if (i_targetP == list) i_targetP = nullptr;
    if (i_keepPlP == list) i_keepPlP = nullptr;
}

CPlayList* CSongDatabase::GetPlayList(unsigned long id) {
    if (id == SDB_kSourcesID) return i_sourcesPlP;
    return i_playListMap.find(id);
}

CPlayList* CSongDatabase::GetPlayListOfType(int sourceType) {
    CPlayList* found = nullptr;
    i_playListMap.ForEach(
        [&](unsigned long, CPlayList* list) {
            if (list->GetSourceType() != sourceType || list->IsDeleting()) return;
            found = list;
            throw -1;
        },
        true);
    return found;
}

void CSongDatabase::UpdateSelectedSource(unsigned long id) {
    CPlayList* list = id ? GetPlayList(id) : nullptr;
    i_cur_selP = list ? &list->GetSelection() : nullptr;
}

int CSongDatabase::AddSinger(CSinger* singer) {
    if (!singer) return -50;
    i_singerMap.emplace(singer->GetSingerID(), singer);
    return 0;
}

void CSongDatabase::RemoveSinger(CSinger* singer) {
    if (!singer) return;
    auto it = i_singerMap.find(singer->GetSingerID());
    if (it != i_singerMap.end() && it->second == singer) i_singerMap.erase(it);
}

CSinger* CSongDatabase::GetSinger(unsigned long singerID) {
    auto it = i_singerMap.find(singerID);
    return it == i_singerMap.end() ? nullptr : it->second;
}

void CSongDatabase::Verify_CB(SDB_VerifyRec* rec, int verifyType, unsigned long id, CPlayList*) {
    if (rec) rec->i_seen.emplace_back(verifyType, id);
}

void CSongDatabase::UpdateSelectedPlaylistItems(UInt32 key, unsigned long songID) {
    if (CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr) list->UpdateItems(key, songID);
}
