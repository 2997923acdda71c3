#pragma once
// The application's six main-thread timers: the idle save, the date line of
// the log, keep-awake while a song plays, the graphics, the audio/video
// re-synchronisation and the application idle that handles the post events.

#include "display/CGraphics.h"
#include "platform/appkit/PlatformBridge.h"
#include "threads/CT_Timer.h"

// Saves the library, and with it the preferences, once it is dirty and
// nothing forbids saving; otherwise logs why not ("Not saving because: %s is
// %s") and tries again every 2 s while the library stays dirty. Stops itself
// when there is nothing to save. Arming an armed timer keeps its count-down.
class CT_IdleTimer_Save : public CT_Timer {
public:
    static constexpr double kInterval = 2.0;
    CT_IdleTimer_Save() : CT_Timer("idle timer save", kInterval, true) {}
    int operator()() override;
    void MainThread_NonLatent_SetFireInterval(double seconds) override;
};

// Every 15 minutes: the date line, then the update checker's idle.
class CT_Timer_LogTime : public CT_Timer {
public:
    CT_Timer_LogTime() : CT_Timer("idle timer log Time", 900.0, false) {}
    int operator()() override;
};

// Holds the process's guard against being suspended unawares for its whole
// life; while a song plays, tells the desktop every 30 s that the user is
// active, so that neither display nor machine sleeps.
class CT_IdleTimer_NoSleep : public CT_Timer {
public:
    CT_IdleTimer_NoSleep() : CT_Timer("idle timer no sleep", 30.0, true) {}
    int operator()() override;
    bool IsHoldingGuard() const { return i_noAppNap.IsHolding(); }

private:
    ScNoAppNap i_noAppNap;
};

// Thirty times a second the playing songs draw what is due.
class CT_Timer_VideoRefresh : public CT_Timer {
public:
    CT_Timer_VideoRefresh() : CT_Timer("idle timer graphics", 1.0 / 30.0, false) {}
    int operator()() override;
};

// Every 2 s the current song's graphics are re-synchronised with its audio.
class CT_Timer_AVSync : public CT_Timer {
public:
    CT_Timer_AVSync() : CT_Timer("timer AV Sync", CGraphics::GetAVSyncInterval(), false) {}
    int operator()() override;
};

// The application idle, every 0.125 s.
class CT_Timer_AppIdle : public CT_Timer {
public:
    CT_Timer_AppIdle() : CT_Timer("timer app idle", 0.125, false) {}
    int operator()() override;
};

// Creates and starts the six timers, in the order above, and gives them to
// the controller.
void InstallEventHandlers();
