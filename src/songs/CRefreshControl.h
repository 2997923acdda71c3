#pragma once
// Redraws one control of the browser window on the main thread (the LCD
// after a song's trims changed, for one).

#include "threads/CMainThreadProc.h"

enum BW_ControlType : int;

class CRefreshControl : public CMainThreadProc {
public:
    explicit CRefreshControl(BW_ControlType control) : CMainThreadProc("CRefreshControl"), i_control(control) {}
    void operator()() override;

private:
    BW_ControlType i_control;
};
