#pragma once
// The activity list that shows task records as rows, as the task manager
// sees it. The interface (src/browser) installs the finder of the list that
// is on screen; without one, tasks have no rows.

class CPW_TaskRec;
class QTaskItem;

class QtActivityView {
public:
    virtual ~QtActivityView() = default;
    // A new row for the record, or null when the view cannot show one.
    virtual QTaskItem* AddTask(CPW_TaskRec* task) = 0;
    // The width of its rows, in the units of the rows' layout.
    virtual int GetRowWidth() { return kDefaultRowWidth; }
    // The high-resolution scale factor of the browser window showing it.
    virtual float HiDPI_ScaleFactor() { return 1.0f; }

    static constexpr int kDefaultRowWidth = 320;
    // The view on screen, through the installed finder; null without one.
    static QtActivityView* Get();

    // Answers the view on screen, or null. Any thread.
    using Finder = QtActivityView* (*)();
    // Installs a finder (null: none) and answers the previous one.
    static Finder SetFinder(Finder finder);
};
