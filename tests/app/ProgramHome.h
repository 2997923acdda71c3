#pragma once
// The whole program's controller with its own song library, started in a
// temporary home (and runtime folder) on the silent output and quit as the
// program quits.

#include <gtest/gtest.h>

#include <memory>

#include "app/AppTestHome.h"

#include "app/CApp.h"
#include "files/ProcessGuards.h"
#include "library/CSongDatabase.h"

class ProgramHome : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        Put("XDG_RUNTIME_DIR", i_root);
        Put("SONVI_AUDIO_OUTPUT", "silent");
        InstallAppHooks();
    }
    void TearDown() override {
        if (i_app) Quit();
        // The running copy's lock is in this home's runtime folder.
        ReleaseRunningLock();
        FileTestHome::TearDown();
    }

    void Start() {
        i_app = std::make_unique<CApp>();
        ASSERT_NE(i_app->i_db, nullptr);
    }
    // As the program ends: quitting first, so the songs leaving memory keep
    // their rows in the store.
    void Quit() {
        i_app->SetQuitting();
        i_app.reset();
    }
    CSongDatabase* Db() { return i_app->i_db; }

    std::unique_ptr<CApp> i_app;
};
