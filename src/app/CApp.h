#pragma once
// The application object: owner of every subsystem's singletons. The base
// reads its lifecycle through CAppState; start-up installs the hooks through
// which the lower tiers reach the subsystems above them.

#include "threads/CAppState.h"

class CPreferences;

class CApp : public CAppState {
public:
    CApp();
    ~CApp() override;

    // The one preference store while it exists.
    CPreferences* GetPrefs() const;
};

// Installs, once, every hook and registration through which the lower tiers
// reach the subsystems above them: the program calls it first thing, and so
// do tests that need the whole program.
void InstallAppHooks();
