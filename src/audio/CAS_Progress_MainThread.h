#pragma once
// The progress of the song being prepared, shown in the browser window's LCD
// or in the application's progress bar. Posted by the progress adapter with
// copies of everything it shows; the main-thread machinery disposes of it.

#include "foundation/SuperString.h"
#include "threads/CMainThreadProc.h"
#include "threads/CPW_ProgData.h"

class CAS_Progress_MainThread : public CMainThreadProc {
public:
    CAS_Progress_MainThread(const CPW_ProgData& data, bool done, bool appProgress, const SuperString& text);

    // Done clears the LCD text and hides both bars; otherwise the fraction
    // written / size (the written count itself without a size) goes to the
    // LCD's bar, or with appProgress to the application's. Nothing without
    // an application or its display hooks.
    void operator()() override;

    // Seconds on a steady clock; tests replace it (null restores it).
    static double Now();
    static void SetClock(double (*clock)());

    const CPW_ProgData i_data;
    const bool i_doneB;
    const bool i_appProgressB;
    const SuperString i_text;
};
