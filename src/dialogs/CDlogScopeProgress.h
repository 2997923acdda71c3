#pragma once
// A progress window that lives as long as its object: a title, a line of
// text and a bar. The start-up and the shutdown show their steps in one.
// So far it is a plain window; the dialog framework's forms come later.

#include <memory>

#include "foundation/SuperString.h"
#include "threads/CDlgProgress.h"

class QLabel;
class QProgressBar;
class QWidget;

class CDlogScopeProgress : public CDlgProgress {
public:
    // Shows at once. The name is the window's object name; the title is
    // shown as given. There is no cancel button either way.
    CDlogScopeProgress(const char* name, const SuperString& title, bool cancel);
    CDlogScopeProgress(const CDlogScopeProgress&) = delete;
    CDlogScopeProgress& operator=(const CDlogScopeProgress&) = delete;
    ~CDlogScopeProgress() override;

    // With log the text goes to the log as given; the window shows it
    // localised.
    void Message(const SuperString& text, bool log) override;
    void SetMinMax(long min, long max) override;
    // Counts one step; the bar shows it at most every 0.2 s unless now.
    void Inc(bool now, bool, bool) override;
    void SetValue(long value) override;
    // Raises the window.
    void Select() override;
    // Brings it to the front of the program's windows.
    void SelectWindow();

    // What the window shows, for whoever checks it.
    SuperString GetTitle() const;
    SuperString GetShownText() const;
    QWidget* Window() const { return i_windowP.get(); }

private:
    std::unique_ptr<QWidget> i_windowP;
    QLabel* i_textP = nullptr;
    QProgressBar* i_barP = nullptr;
    long i_value = 0;
    double i_lastShownT = 0;
};
