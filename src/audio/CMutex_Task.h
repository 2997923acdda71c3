#pragma once
// A stream's row in the activity view, behind its own lock. The row itself
// belongs to the task manager; this holder only points at it.

#include "platform/cf/CFBase.h"
#include "threads/CMutex.h"
#include "threads/CPW_ProgData.h"

class CPW_TaskRec;

class CMutex_Task {
public:
    CMutex_Task() = default;
    CMutex_Task(const CMutex_Task&) = delete;
    CMutex_Task& operator=(const CMutex_Task&) = delete;

    // Stores the row; a row held before is not removed.
    void Set(CPW_TaskRec* task);
    // Pushes the progress to the row (at most 30 times a second) and answers
    // its status: 0, -128 after its stop button, -27 when aborted. 0 without
    // a row.
    int MT_UpdateData_Task(CPW_ProgData* data);
    // Removes the row from the task manager; nothing without one.
    void Remove();
    int UpdateVerbs(CFStringRef title, CFStringRef verb);
    bool HasTask();

private:
    CMutex i_mutex;
    CPW_TaskRec* i_taskP = nullptr;
};
