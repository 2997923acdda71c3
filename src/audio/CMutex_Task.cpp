/*
 * Each call takes the holder's lock, so a row is never removed while another thread pushes
 * progress or titles to it, and every call does nothing without a row.
 */
#include "audio/CMutex_Task.h"

#include "threads/CTaskMgr.h"

void CMutex_Task::Set(CPW_TaskRec* task) {
    ScMutex lock(i_mutex);
    i_taskP = task;
}

int CMutex_Task::MT_UpdateData_Task(CPW_ProgData* data) {
    ScMutex lock(i_mutex);
    if (!i_taskP) return 0;
    return i_taskP->MT_UpdateData(data, false);
}

void CMutex_Task::Remove() {
    ScMutex lock(i_mutex);
    if (!i_taskP) return;
    CTaskMgr::RemoveTask(i_taskP);
    // Cleared after removal, so later updates and HasTask find no row.
    i_taskP = nullptr;
}

int CMutex_Task::UpdateVerbs(CFStringRef title, CFStringRef verb) {
    ScMutex lock(i_mutex);
    if (i_taskP) i_taskP->UpdateVerbs(title, verb);
    return 0;
}

bool CMutex_Task::HasTask() {
    ScMutex lock(i_mutex);
    return i_taskP != nullptr;
}
