#pragma once
// A progress dialog's step counter, message line and range.

#include "foundation/SuperString.h"

class CDlgProgress {
public:
    virtual ~CDlgProgress() = default;
    // Counts one step; with all flags false it only counts (and, at most every
    // 0.2 s, shows the new count).
    virtual void Inc(bool, bool, bool);
    // The line of text under the title; a dialog without one ignores it.
    virtual void Message(const SuperString& text, bool force);
    // The range the steps move through; a dialog without a bar ignores it.
    virtual void SetMinMax(long min, long max);
    // Puts the step counter at value; a bar shows it as it shows a step.
    virtual void SetValue(long value) { i_count = value; }
    // Brings the dialog's window to the front; one without a window does
    // nothing.
    virtual void Select() {}
    long GetCount() const { return i_count; }

private:
    long i_count = 0;
};
