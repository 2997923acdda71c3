#include "threads/CTaskMgr.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<CTaskMgr*> s_taskMgrP{nullptr};
}

CPW_TaskRec::CPW_TaskRec(CFStringRef name, CFStringRef verb) {
    if (name) i_title = SuperString(name);
    if (verb) i_statusLine = SuperString(verb);
}

int CPW_TaskRec::MT_UpdateData(CPW_ProgData* data, bool) {
    int status = i_status.Get();
    if (status != 0) return status;
    if (data) {
        ScMutex lock(i_progMutex);
        i_prog = *data;
    }
    return i_status.Get();
}

void CPW_TaskRec::UpdateVerbs(CFStringRef title, CFStringRef status) {
    ScMutex lock(i_textMutex);
    if (title) i_title = SuperString(title);
    if (status) i_statusLine = SuperString(status);
}

void CPW_TaskRec::Delete() {
    CTaskMgr::RemoveTask(this);
}

CPW_ProgData CPW_TaskRec::GetProgData() {
    ScMutex lock(i_progMutex);
    return i_prog;
}

SuperString CPW_TaskRec::GetTitle() {
    ScMutex lock(i_textMutex);
    return i_title;
}

SuperString CPW_TaskRec::GetStatusLine() {
    ScMutex lock(i_textMutex);
    return i_statusLine;
}

CTaskMgr* CTaskMgr::Get() {
    return s_taskMgrP.load();
}

void CTaskMgr::PreAllocate() {
    if (!s_taskMgrP.load()) s_taskMgrP.store(new CTaskMgr);
}

void CTaskMgr::PostDispose() {
    delete s_taskMgrP.exchange(nullptr);
}

CTaskMgr::~CTaskMgr() {
    for (CPW_TaskRec* task : i_tasks) delete task;
}

CPW_TaskRec* CTaskMgr::AddTask(CFStringRef name, CFStringRef verb) {
    auto* task = new CPW_TaskRec(name, verb);
    ScMutex lock(this);
    i_tasks.push_back(task);
    return task;
}

void CTaskMgr::RemoveTask(CPW_TaskRec* task) {
    CTaskMgr* mgr = Get();
    if (!mgr || !task) return;
    ScMutex lock(mgr);
    auto it = std::find(mgr->i_tasks.begin(), mgr->i_tasks.end(), task);
    if (it == mgr->i_tasks.end()) return;
    mgr->i_tasks.erase(it);
    delete task;
}

void CTaskMgr::AbortAll() {
    ScMutex lock(this);
    for (CPW_TaskRec* task : i_tasks) task->SetStatus(-27);
}

size_t CTaskMgr::size() {
    ScMutex lock(this);
    return i_tasks.size();
}

CPW_TaskRec* CTaskMgr::GetInd(size_t index) {
    ScMutex lock(this);
    return index < i_tasks.size() ? i_tasks[index] : nullptr;
}
