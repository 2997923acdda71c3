#include "playlists/CSearchManager.h"

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "playlists/CPlayList.h"
#include "threads/CTaskMgr.h"

void CSearchRec::SetTaskRec(CPW_TaskRec* task) {
    i_taskRecP = task;
    if (task) task->SetOwnerPlaylist(i_playlistP);
}

void CSearchManager::RemoveSearch(CSearchRec* search) {
    i_searches.erase(std::remove(i_searches.begin(), i_searches.end(), search), i_searches.end());
}

void CSearchManager::notify_taskrec_deleting(CPW_TaskRec* taskRecP) {
    SS_ASSERT(taskRecP);
    if (!taskRecP) return;
    for (CSearchRec* search : i_searches)
        if (search->GetTaskRec() == taskRecP) {
            search->SetTaskRec(nullptr);
            break;
        }
    taskRecP->SetOwnerPlaylist(nullptr);
}
