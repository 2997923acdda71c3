#pragma once
// The LCD's clear timer: 3 s after the last temporary message it empties
// the saved and shown lines and stops; it stays for the next message.

#include "threads/CT_Timer.h"

class SDB_TimerClearMessage : public CT_Timer {
public:
    explicit SDB_TimerClearMessage(double seconds) : CT_Timer("Clear Message Timer", seconds) {}
    int operator()() override;
};
