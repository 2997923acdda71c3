#pragma once
// A venue whose rotation runs for real: the audience rotation beside the KJ
// rotation, the push events and the video ports' redraws written down.

#include <vector>

#include "playlists/VenueTestHome.h"

class RotationTestHome : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        i_db->i_runRotationB = true;
        i_audience = new_CPlayLstP(i_db.get(), kSourceDB_ROTATION, nullptr, kNewListID);
        i_db->AddPlayList(i_audience);
        i_savedHooks = CSongDatabase::Hooks();
        SDB_Hooks hooks = i_savedHooks;
        hooks.pushNotify = [](int event) { s_pushes.push_back(event); };
        hooks.invalidateVideoPort = [](int window) { s_invalidated.push_back(window); };
        CSongDatabase::SetHooks(hooks);
        s_pushes.clear();
        s_invalidated.clear();
        i_prefs->SetValue("Singer with no song still gets listed in Rotation", false);
    }
    void TearDown() override {
        i_db->SetCurSong(nullptr);
        i_db->i_manualRotationB = false;
        CSongDatabase::SetHooks(i_savedHooks);
        delete_CPlayLstP(i_audience);
        VenueTestHome::TearDown();
    }

    static inline std::vector<int> s_pushes;
    static inline std::vector<int> s_invalidated;
    CPlayList* i_audience = nullptr;
    SDB_Hooks i_savedHooks;
};
