#pragma once
// A progress dialog's step counter.

class CDlgProgress {
public:
    virtual ~CDlgProgress() = default;
    // Counts one step; with all flags false it only counts (and, at most every
    // 0.2 s, shows the new count).
    virtual void Inc(bool, bool, bool);
    long GetCount() const { return i_count; }

private:
    long i_count = 0;
};
