#pragma once
// The least of the task manager that worker queues need: task records with
// a status, progress and two texts, listed by one manager. The activity view
// and its main-thread row handling come with the full task manager.

#include <cstdint>
#include <vector>

#include "foundation/SuperString.h"
#include "threads/CMutex.h"

struct CPW_ProgData {
    uint64_t written = 0;
    uint64_t read = 0;
    uint64_t read_pitch = 0;
    uint64_t size = 0;
    uint64_t start = 0;
    float speed = 0;

    void set_written(unsigned long n) { written = n; }
    void set_read(unsigned long n) { read = n; }
    void set_size(unsigned long n) { size = n; }
    void inc_written(unsigned long n) { written += n; }
    void inc_read(unsigned long n) { read += n; }
    void inc_size(unsigned long n) { size += n; }
};

class CPW_TaskRec {
public:
    CPW_TaskRec(CFStringRef name, CFStringRef verb);

    // Any thread: copies the progress unless the task was stopped; answers
    // the status (0 = go on, -128 stopped, -27 aborted).
    int MT_UpdateData(CPW_ProgData* data, bool force);
    // A null text is left unchanged.
    void UpdateVerbs(CFStringRef title, CFStringRef status);
    // Removes the task; the record must not be used afterwards.
    void Delete();
    // The stop button.
    void DoClick() { i_status.Set(-128); }

    int GetStatus() { return i_status.Get(); }
    void SetStatus(int status) { i_status.Set(status); }
    CPW_ProgData GetProgData();
    SuperString GetTitle();
    SuperString GetStatusLine();

private:
    CMutex i_progMutex;
    CPW_ProgData i_prog;
    CMutexT<int> i_status;
    CMutex i_textMutex;
    SuperString i_title;
    SuperString i_statusLine;
};

class CTaskMgr : public CMutex {
public:
    // The manager, null when none was made.
    static CTaskMgr* Get();
    static void PreAllocate();
    static void PostDispose();

    CPW_TaskRec* AddTask(CFStringRef name, CFStringRef verb);
    static void RemoveTask(CPW_TaskRec* task);
    // Stores -27 into every task's status.
    void AbortAll();

    size_t size();
    // The task at a list position, null beyond the list; valid only until it
    // is removed.
    CPW_TaskRec* GetInd(size_t index);

private:
    ~CTaskMgr() override;
    std::vector<CPW_TaskRec*> i_tasks;
};
