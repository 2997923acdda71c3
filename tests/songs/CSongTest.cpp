// Songs by ID and from a file: fresh IDs, the song store's rows, leaving the
// library, and the names read from the file.

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new WorkerTestEnv);

const unsigned long kNewID = static_cast<unsigned long>(-1);

class SongRecord : public SongTestHome {
protected:
    FSRef Ref(const std::string& path) {
        MakeFile(path);
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0);
        return ref;
    }
    std::string Meta(CSong* song, const char* key) {
        return song->GetMeta()->GetAsString(CharToOSType(key)).utf8_cstr();
    }
};

TEST_F(SongRecord, ANewIDIsFreshAndItsRowIsAddedWhateverTheCallerSays) {
    auto* first = new CSong(i_dbP.get(), kNewID, kBoolValue_True);
    auto* second = new CSong(i_dbP.get(), kNewID, kBoolValue_Mixed);
    EXPECT_EQ(first->GetSongID(), 2u); // 1 is the library list
    EXPECT_EQ(second->GetSongID(), 3u);
    EXPECT_EQ(i_storeP->i_added, (std::vector<unsigned long>{2, 3}));
    first->Dispose();
    second->Dispose();
}

TEST_F(SongRecord, AKnownIDAddsItsRowOnlyWhenTheStoreLacksIt) {
    i_storeP->i_rows = {40};
    auto* stored = new CSong(i_dbP.get(), 40, kBoolValue_Mixed);
    auto* loaded = new CSong(i_dbP.get(), 41, kBoolValue_True);
    auto* missing = new CSong(i_dbP.get(), 42, kBoolValue_Mixed);
    EXPECT_EQ(stored->GetSongID(), 40u);
    EXPECT_EQ(i_storeP->i_added, std::vector<unsigned long>{42});
    for (CSong* song : {stored, loaded, missing}) song->Dispose();
}

TEST_F(SongRecord, DisposingLeavesTheLibraryAndDeletesTheRowExceptWhileQuitting) {
    auto* gone = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    const unsigned long goneID = gone->GetSongID();
    i_dbP->AddSong(gone, goneID);
    gone->Dispose();
    EXPECT_EQ(i_dbP->GetSong_NoIdle(goneID), nullptr);
    EXPECT_EQ(i_storeP->i_deleted, (std::vector<std::pair<unsigned long, UInt32>>{{goneID, kSVDatabase_WholeRow}}));

    auto* kept = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    const unsigned long keptID = kept->GetSongID();
    i_dbP->AddSong(kept, keptID);
    gApp->SetQuitting();
    kept->Dispose();
    gApp->i_quittingB.Set(false);
    EXPECT_EQ(i_dbP->GetSong_NoIdle(keptID), nullptr);
    EXPECT_TRUE(i_storeP->i_rows.count(keptID));
    EXPECT_EQ(i_storeP->i_deleted.size(), 1u);
    // The record outlives the quit, as the process's end reclaims it.
    kept->i_beingDestroyedB = true;
    delete kept;
}

TEST_F(SongRecord, ARecordThatWasNeverRegisteredLeavesTheSongOfItsIDInTheLibrary) {
    auto* registered = new CSong(i_dbP.get(), 50, kBoolValue_True);
    i_dbP->AddSong(registered, 50);
    auto* stray = new CSong(i_dbP.get(), 50, kBoolValue_True);
    stray->Dispose();
    EXPECT_EQ(i_dbP->GetSong_NoIdle(50), registered);
    registered->Dispose();
    EXPECT_EQ(i_dbP->GetSong_NoIdle(50), nullptr);
}

TEST_F(SongRecord, AZipWhoseNameYieldsNoSongIsReadAgainWithArtistAndAlbumFromItsFolders) {
    auto* song = new CSong(i_dbP.get(), SDB_SongFile_ZIP, Ref(i_music + "/Patsy Cline/Greatest Hits/Crazy.zip"), true);
    EXPECT_EQ(Meta(song, "name"), "Crazy");
    EXPECT_EQ(Meta(song, "arts"), "Patsy Cline");
    EXPECT_EQ(Meta(song, "albm"), "Greatest Hits");
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_ZIP), SDB_SongFileStatus_MUSIC_FOLDER);
    EXPECT_FALSE(song->i_metaP->i_loadingB.Get());

    // A zip named after all four parts keeps its first reading.
    auto* full = new CSong(i_dbP.get(), SDB_SongFile_ZIP, Ref(i_music + "/x/y/SC8125-05 - Patsy Cline - Crazy.zip"),
                           false);
    EXPECT_EQ(Meta(full, "name"), "Crazy");
    EXPECT_EQ(Meta(full, "albm"), "SC8125");
    EXPECT_EQ(full->GetMeta()->GetAsInteger(CharToOSType("trak")), 5);
    song->Dispose();
    full->Dispose();
}

TEST_F(SongRecord, ACDTrackLandsInItsStoredRoleOnTheCD) {
    auto* track = new CSong(i_dbP.get(), SDB_SongFile_AUDIO_CD, Ref(i_root + "/cd/07 - Track.wav"), false);
    EXPECT_EQ(track->GetFileStatus(SDB_SongFile_AUDIO), SDB_SongFileStatus_ON_CD);
    EXPECT_EQ(track->GetFileStatus(SDB_SongFile_AUDIO_CD), SDB_SongFileStatus_NONE);
    track->Dispose();
}

// Records the rows it is asked to refresh.
class RecordingList : public CPlayList {
public:
    using CPlayList::CPlayList;
    void UpdateSortList(UInt32 key, unsigned long songID) override { i_updates.push_back({key, songID}); }
    std::vector<std::pair<UInt32, unsigned long>> i_updates;
};

TEST_F(SongRecord, AChangedKeyRefreshesTheRowsThatShowTheSongUnlessItIsNoColumn) {
    RecordingList list(i_dbP.get(), kSourceDB_PLAYLIST, "", 9);
    i_dbP->AddPlayList(&list);
    auto* song = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    song->UpdateItems(CharToOSType("name"));
    song->UpdateItems(CharToOSType("plID")); // no column
    EXPECT_EQ(list.i_updates, (std::vector<std::pair<UInt32, unsigned long>>{{CharToOSType("name"), song->GetSongID()}}));
    // Nothing while the library adds songs.
    i_dbP->i_addingToLibB.Set(true);
    song->UpdateItems(CharToOSType("arts"));
    i_dbP->i_addingToLibB.Set(false);
    EXPECT_EQ(list.i_updates.size(), 1u);
    song->Dispose();
    i_dbP->RemovePlayList(&list);
}

int s_includeMode = 0;

TEST_F(SongRecord, AStoreSongCountsAsALibrarySongOnlyAsTheStoresAdmitIt) {
    CPlayList store(i_dbP.get(), SDB_SourceType(kSourceDB_MUSIC_STORE_FIRST), "", 80);
    CPlayList cd(i_dbP.get(), kSourceDB_CD, "", 81);
    i_dbP->AddPlayList(&store);
    i_dbP->AddPlayList(&cd);
    SDB_Hooks hooks;
    hooks.storeIncludeLibEnum = [] { return s_includeMode; };
    CSongDatabase::SetHooks(hooks);
    auto* library = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    auto* stored = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    auto* track = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    stored->GetMeta()->SetValue(CharToOSType("plID"), 80L);
    track->GetMeta()->SetValue(CharToOSType("plID"), 81L);
    // No store song streams yet: only "all store songs" admits one.
    for (int mode : {0, 1, 2, 3, 4}) {
        s_includeMode = mode;
        EXPECT_TRUE(library->Is_Saved_Song(false));
        EXPECT_FALSE(stored->Is_Saved_Song(false));
        EXPECT_EQ(stored->Is_Saved_Song(true), mode == 4) << mode;
        EXPECT_FALSE(track->Is_Saved_Song(true));
    }
    CSongDatabase::SetHooks(SDB_Hooks{});
    for (CSong* song : {library, stored, track}) song->Dispose();
    i_dbP->RemovePlayList(&store);
    i_dbP->RemovePlayList(&cd);
}

} // namespace
