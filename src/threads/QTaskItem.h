#pragma once
// One row of the activity view: the face of a task record. The record owns
// its row and deletes it on the main thread; the row keeps only the task id,
// so a click never reaches a record that is already gone.

class CPW_TaskRec;

class QTaskItem {
public:
    explicit QTaskItem(unsigned taskID) : i_taskID(taskID) {}
    QTaskItem(const QTaskItem&) = delete;
    QTaskItem& operator=(const QTaskItem&) = delete;
    virtual ~QTaskItem() = default;

    unsigned GetTaskID() const { return i_taskID; }

    // Main thread: copies the record's progress and texts (each under its
    // own lock) into the row.
    virtual void Update(CPW_TaskRec* task) = 0;
    virtual void InvalView() {}
    // The row's stop button.
    void stopClicked();

private:
    unsigned i_taskID;
};
