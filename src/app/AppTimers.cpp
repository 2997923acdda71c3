/*
 * The bodies of the application's main-thread timers. Each body reaches the controller through
 * CApp::Get and does nothing, or only part of its work, when the controller or its library is
 * missing. InstallEventHandlers builds the timers, calls each one once and then hands it to the
 * controller. The controller keeps the save timer at the front of its list, so
 * IdleTimer_Save_SetDirty can arm or disarm it there. The save body returns
 * kTimer_KeepFiringNoAfter; every other body returns 0.
 */
#include "app/AppTimers.h"

#include "app/CApp.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "net/CCheckVersion.h"
#include "platform/cf/CFDate.h"
#include "prefs/CPreferences.h"

// The reasons are checked in a fixed order, and only the first one that holds is reported. For
// example, a library that is dirty and still adding songs logs "gApp->i_db->IsAddingToLibrary() is
// TRUE" and is not saved.
int CT_IdleTimer_Save::operator()() {
    CApp* app = CApp::Get();
    if (!app) return kTimer_KeepFiringNoAfter;
    CSongDatabase* db = app->i_db;
    const bool dirty = db && db->IsDirty();

    // The first reason that holds is the one logged.
    const char* subject = nullptr;
    // Most reasons block while their flag is true, so "TRUE" is the default. The not-dirty case
    // and the idle-graphics case block while their flag is false, so those two override the value.
    const char* value = "TRUE";
    if (!dirty) {
        subject = "gApp->i_db->IsDirty()";
        value = "FALSE";
    } else if (db->IsAddingToLibrary()) {
        subject = "gApp->i_db->IsAddingToLibrary()";
    } else if (app->IsInitializing()) {
        subject = "gApp->IsInitializing()";
    } else if (!app->i_idleGraphicsB) {
        subject = "gApp->i_idleGraphicsB";
        value = "FALSE";
    } else if (app->i_resizing_windB) {
        subject = "gApp->i_resizing_windB";
    } else if (app->IsShutdown()) {
        subject = "gApp->IsShutdown()";
    }

    // A clean or missing library disarms the timer with -1. A dirty library that is only blocked
    // keeps its interval armed.
    if (subject) {
        CFLogTime();
        Logf("Not saving because: %s is %s\n", subject, value);
        // A blocked save is tried again at the next tick.
        if (!db || !db->IsDirty()) SetFireInterval(-1);
        return kTimer_KeepFiringNoAfter;
    }
    // The library is written first and the preferences after it. The timer is then disarmed until
    // IdleTimer_Save_SetDirty arms it again.
    db->SaveXML(false, 0, nullptr, nullptr);
    if (app->i_prefs) app->i_prefs->SavePrefs();
    SetFireInterval(-1);
    return kTimer_KeepFiringNoAfter;
}

void CT_IdleTimer_Save::MainThread_NonLatent_SetFireInterval(double seconds) {
    if (seconds != -1 && seconds == GetFireInterval()) return;
    CT_Timer::MainThread_NonLatent_SetFireInterval(seconds);
}

// The time is read before the date line is logged and is handed to the update checker's idle.
int CT_Timer_LogTime::operator()() {
    const double now = CFAbsoluteTimeGetCurrent();
    CFLogTime();
    if (CApp* app = CApp::Get())
        if (app->i_checkVers) app->i_checkVers->Idle(now);
    return 0;
}

// The activity notice is sent only while the library reports a song playing. Otherwise the tick
// does nothing.
int CT_IdleTimer_NoSleep::operator()() {
    CApp* app = CApp::Get();
    if (app && app->i_db && app->i_db->IsPlaying(nullptr)) UpdateSystemActivity(kUsrActivity);
    return 0;
}

int CT_Timer_VideoRefresh::operator()() {
    CApp* app = CApp::Get();
    if (app && app->i_db) app->i_db->IdleSongQueFast(false);
    return 0;
}

// The current song is looked up and re-synchronised while the song queue's lock is held.
int CT_Timer_AVSync::operator()() {
    CApp* app = CApp::Get();
    if (!app || !app->i_db) return 0;
    ScSongQueueMutex lock(app->i_db);
    CSong* cur = app->i_db->GetCurSong();
    if (cur && cur->i_graphicsFile.i_graphicsP) cur->i_graphicsFile.i_graphicsP->AVSync();
    return 0;
}

int CT_Timer_AppIdle::operator()() {
    if (CApp* app = CApp::Get()) app->Idle();
    return 0;
}

// Without a controller, no timer is created. Each timer is called once before the controller takes
// it, and AddTimer decides where it goes in the list.
void InstallEventHandlers() {
    CApp* app = CApp::Get();
    if (!app) return;
    CT_Timer* timers[] = {new CT_IdleTimer_Save,    new CT_Timer_LogTime, new CT_IdleTimer_NoSleep,
                          new CT_Timer_VideoRefresh, new CT_Timer_AVSync,  new CT_Timer_AppIdle};
    for (CT_Timer* timer : timers) {
        timer->call();
        app->AddTimer(timer);
    }
}
