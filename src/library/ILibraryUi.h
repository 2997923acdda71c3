#pragma once
// The user interface as the song library sees it: the browser window, its
// data browsers and the dialogs the library opens. The interface tier
// installs one (CSongDatabase::SetUi); without one the library shows
// nothing. Main thread only.

#include "foundation/SuperString.h"

// The browser window's controls the library refreshes.
enum BW_ControlType : int {
    kBW_Previous = 0,
    kBW_PlayPause = 1,
    kBW_Next = 2,
    kBW_Cue = 3,
    kBW_LCD = 4,
    kBW_Burn = 9,
    kBW_Repeat = 13,
    kBW_Stop = 24,
    kBW_Sources = 25,
    kBW_Tracks = 26,
};

class ILibraryUi {
public:
    virtual ~ILibraryUi() = default;

    // ---- The browser window.
    virtual bool HasBrowserWindow() = 0;
    virtual void RefreshControl(BW_ControlType control) = 0;
    // The window's modified indicator.
    virtual void SetWindowDirty(bool dirty) = 0;
    virtual void ActivateBrowserWindow() = 0;

    // ---- The data browsers: the sources tree (25) and the tracks table (26).
    virtual bool HasDataBrowser(BW_ControlType browser) = 0;
    virtual bool ItemExists(BW_ControlType browser, unsigned long id) = 0;
    virtual void SetItemOpen(BW_ControlType browser, unsigned long id, bool open) = 0;
    // Redraws the whole view.
    virtual void Invalidate(BW_ControlType browser) = 0;

    // ---- Dialogs.
    // Shows the text and ends the program.
    virtual void FatalAlert(const SuperString& text) = 0;
    // Opens the credit-card settings of the store purchases.
    virtual void EditCCSettings() = 0;
};
