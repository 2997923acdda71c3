#pragma once
// The mouse wheel over the track table. Each step re-selects the store's
// window of rows, so steps are not applied one by one: the wheel's vertical
// deltas are queued and, 0.1 s after the first of them, only the newest
// moves the window's scroll bar, by half of it (a notch of 120 moves 60
// rows). The timer then stops until the next step arrives. One at a time,
// made on first use and kept by its timer's fork. Main thread.

#include <deque>

#include "threads/CT_Timer.h"

class CScrollQueue : public CT_Timer {
public:
    // The queue, made and started on first use.
    static CScrollQueue* Get();

    // Queues a wheel delta, arming the timer when none was waiting.
    void Push(float delta);
    bool IsEmpty() const { return i_deltas.empty(); }

    // Scrolls the track table by the newest delta, forgets the others and
    // stops.
    int operator()() override;

    ~CScrollQueue() override;

private:
    CScrollQueue();

    // Waiting deltas, oldest first.
    std::deque<float> i_deltas;
};
