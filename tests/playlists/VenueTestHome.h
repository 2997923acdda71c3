#pragma once
// A library in a temporary home with its library list, a venue list and a
// KJ rotation, for the tests of singers, their lists and their folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/FileTestHome.h"
#include "playlists/CSinger.h"
#include "playlists/PlaylistTestSupport.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"

class VenueTestHome : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        // The tests put singers into the rotation themselves: editing a
        // Tonight list does not also mark its singer here (the tests of that
        // switch it on).
        i_prefs->SetValue("Automatically mark singer as here when editing 'Tonight'", false);
        i_db = MakeLibrary();
        i_sources = new_CPlayLstP(i_db.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_db->AddPlayList(i_sources);
        i_library = new_CPlayLstP(i_db.get(), kSourceDB_LIBRARY, nullptr, kNewListID);
        i_db->AddPlayList(i_library);
        i_venue = new_CPlayLstP(i_db.get(), kSourceDB_VENUE, nullptr, kNewListID);
        i_db->AddPlayList(i_venue);
        i_kj = new_CPlayLstP(i_db.get(), kSourceDB_KJ_ROTATION, nullptr, kNewListID);
        i_db->AddPlayList(i_kj);
    }
    void TearDown() override {
        for (CPlayList*& list : i_made) delete_CPlayLstP(list);
        // Singers deleted by the library go on the next main-thread pass.
        PumpFor(0.05);
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_db->i_singerMap)) delete singer;
        delete_CPlayLstP(i_kj);
        delete_CPlayLstP(i_venue);
        delete_CPlayLstP(i_library);
        delete_CPlayLstP(i_sources);
        DisposeSongs(*i_db);
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    // A list of the library that the test home deletes at the end of the
    // test, unless the test takes it out of i_made.
    CPlayList* NewList(SDB_SourceType type, const char* name, bool isStore = false) {
        CPlayList* list = new_CPlayLstP(i_db.get(), type, name, kNewListID);
        i_db->AddPlayList(list, isStore);
        i_made.push_back(list);
        return list;
    }

    // The library of the test; a test of its own kind of library makes it here.
    virtual std::unique_ptr<TestLibrary> MakeLibrary() { return std::make_unique<TestLibrary>(); }

    std::string LibraryFolder() {
        FSRef folder;
        EXPECT_EQ(i_db->GetLibraryFolder(&folder), 0);
        return folder.path;
    }
    // "Venues/<venue>/Singers" in the library folder (it need not exist).
    std::string SingersFolder() {
        SuperString venue = i_venue->GetCFStrName();
        return LibraryFolder() + "/Venues/" + venue.utf8_cstr() + "/Singers";
    }
    static std::string FolderOf(CSinger* singer) {
        FSRef folder;
        EXPECT_EQ(singer->GetSingerFolder(&folder, false, false), 0);
        return folder.path;
    }
    // A file in the trash of the home.
    bool InTrash(const std::string& name) {
        return std::filesystem::exists(i_home + "/.local/share/Trash/files/" + name);
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
    CPlayList* i_sources = nullptr;
    CPlayList* i_library = nullptr;
    CPlayList* i_venue = nullptr;
    CPlayList* i_kj = nullptr;
    std::vector<CPlayList*> i_made;
};
