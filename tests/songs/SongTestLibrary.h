#pragma once
// A library for song tests in a temporary home: the key registry, the
// preferences with a music folder and a cache folder, a library that records
// its dirty reasons, and a song store in the home that records which rows
// the songs ask for and delete (the songs' values live in their rows).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/FileTestHome.h"
#include "library/CSongDatabase.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"

class RecordingStore : public SVDatabase {
public:
    // Made, it is the main store.
    explicit RecordingStore(const std::string& path) : SVDatabase(FromUTF8(path), false) {}
    bool SongExists(unsigned long songID) override { return i_rows.count(songID) != 0; }
    unsigned long AddSong(unsigned long songID) override {
        i_added.push_back(songID);
        i_rows.insert(songID);
        return SVDatabase::AddSong(songID);
    }
    bool Delete(unsigned long songID, UInt32 key) override {
        i_deleted.push_back({songID, key});
        const bool deleted = SVDatabase::Delete(songID, key);
        if (key != kSVDatabase_WholeRow) return deleted;
        return i_rows.erase(songID) != 0;
    }

    std::set<unsigned long> i_rows;
    std::vector<unsigned long> i_added;
    std::vector<std::pair<unsigned long, UInt32>> i_deleted;
};

class RecordingLibrary : public CSongDatabase {
public:
    void SetDirty(bool dirty, const char* reason) override {
        if (dirty) i_reasons.push_back(reason ? reason : "");
        CSongDatabase::SetDirty(dirty, reason);
    }
    std::vector<std::string> i_reasons;
};

class SongTestHome : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        CMetaManager::PreAllocate();
        i_music = i_home + "/Music/Sonvi/Sonvi Music";
        i_cache = i_home + "/.cache/Sonvi/Cache";
        std::filesystem::create_directories(i_music);
        std::filesystem::create_directories(i_cache);
        i_prefsP = std::make_unique<CPreferences>();
        FSRef folder;
        ASSERT_EQ(FSPathMakeRef(i_music, &folder), 0);
        ASSERT_TRUE(i_prefsP->SetLibraryRootRef(folder, false));
        ASSERT_EQ(FSPathMakeRef(i_cache, &folder), 0);
        ASSERT_EQ(i_prefsP->SetCacheFolder(folder), 0);
        i_storeP = new RecordingStore(i_home + "/Songs.vsql");
        i_dbP = std::make_unique<RecordingLibrary>();
    }
    void TearDown() override {
        i_dbP.reset();
        SVDatabase::DisposeMain();
        i_prefsP.reset();
        FileTestHome::TearDown();
    }

    std::string i_music;
    std::string i_cache;
    std::unique_ptr<CPreferences> i_prefsP;
    RecordingStore* i_storeP = nullptr;
    std::unique_ptr<RecordingLibrary> i_dbP;
};
