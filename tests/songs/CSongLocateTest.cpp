// Finding a song's files after they moved: beside the files of its other
// roles by name and extension, whatever the letter case, and stored once
// found.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

struct StoredRole {
    SDB_SongFileType role;
    const char* path; // under the test's root
};

class SongLocate : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_songP = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    }
    void TearDown() override {
        i_songP->Dispose();
        SongTestHome::TearDown();
    }
    std::string At(const std::string& path) const { return i_root + "/" + path; }
    void Store(SDB_SongFileType role, const std::string& path) {
        i_songP->SetCFile(role, CFileRef(FromUTF8(At(path))), true, false);
    }
    std::string StoredPath(SDB_SongFileType role) {
        CFileRef stored;
        if (i_songP->GetFileRef_direct(role, &stored) != 0) return "(unset)";
        return stored.path().utf8_cstr();
    }

    CSong* i_songP = nullptr;
};

TEST_F(SongLocate, MovedFilesAreFoundBesideTheOtherRolesFiles) {
    const struct {
        const char* label;
        std::vector<std::string> files; // made under the root
        std::vector<StoredRole> roles;  // stored; a path not among the files is a lost file
        SDB_SongFileType wanted;
        const char* found; // under the root; "" for -43
        bool stored;
    } rows[] = {
        {"audio turned .wav",
         {"a/Song.wav", "a/Song.cdg"},
         {{SDB_SongFile_AUDIO, "a/Song.mp3"}, {SDB_SongFile_VIDEO, "a/Song.cdg"}},
         SDB_SongFile_AUDIO,
         "a/Song.wav",
         true},
        {"graphics one folder up",
         {"b/Song.cdg", "b/disc/Song.mp3"},
         {{SDB_SongFile_AUDIO, "b/disc/Song.mp3"}},
         SDB_SongFile_VIDEO,
         "b/Song.cdg",
         true},
        {"graphics two folders up",
         {"c/Song.cdg", "c/x/disc/Song.mp3"},
         {{SDB_SongFile_AUDIO, "c/x/disc/Song.mp3"}},
         SDB_SongFile_VIDEO,
         "",
         false},
        {"soft graphics, master audio",
         {"d/X_Soft.cdg", "d/X_Master.mp3"},
         {{SDB_SongFile_VIDEO, "d/X_Soft.cdg"}},
         SDB_SongFile_AUDIO,
         "d/X_Master.mp3",
         true},
        {"letter case",
         {"e/SONG.MP3", "e/song.cdg"},
         {{SDB_SongFile_VIDEO, "e/song.cdg"}},
         SDB_SongFile_AUDIO,
         "e/SONG.MP3",
         true},
        // Found through the sidecar, the movie is the video role's file: no
        // file serves as both.
        {"audio naming the movie",
         {"f/Song.mp4", "f/Song.xml"},
         {{SDB_SongFile_AUDIO, "f/old/Song.mp4"},
          {SDB_SongFile_VIDEO, "f/Song.mp4"},
          {SDB_SongFile_META, "f/Song.xml"}},
         SDB_SongFile_AUDIO,
         "",
         false},
        // The name the lost file had is tried too.
        {"the stored name",
         {"g/Track01.mp3", "g/Crazy.cdg"},
         {{SDB_SongFile_AUDIO, "g/Track01.mp3"}, {SDB_SongFile_VIDEO, "g/old/Crazy.cdg"}},
         SDB_SongFile_VIDEO,
         "g/Crazy.cdg",
         true},
        // A sidecar found beside a cache file is answered, not stored.
        {"sidecar beside a cache",
         {"h/Song.pcm", "h/Song.xml"},
         {{SDB_SongFile_AUDIO_CACHE, "h/Song.pcm"}},
         SDB_SongFile_META,
         "h/Song.xml",
         false},
        {"project",
         {"i/Song.kar", "i/Song.lrc", "i/Song.mp3"},
         {{SDB_SongFile_AUDIO, "i/Song.mp3"}},
         SDB_SongFile_PROJECT,
         "i/Song.lrc",
         true},
        {"nothing beside", {"j/Song.mp3"}, {{SDB_SongFile_AUDIO, "j/Song.mp3"}}, SDB_SongFile_ZIP, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        for (SDB_SongFileType role : g_sftVec) i_songP->SetFileRef(role, nullptr, false);
        for (const std::string& file : row.files) MakeFile(At(file));
        for (const StoredRole& stored : row.roles) Store(stored.role, stored.path);
        const std::string before = StoredPath(row.wanted);
        FSRef found;
        const int err = i_songP->GetFileRef(row.wanted, &found);
        if (*row.found) {
            ASSERT_EQ(err, 0);
            EXPECT_EQ(found.path, At(row.found));
        } else {
            EXPECT_EQ(err, -43);
        }
        EXPECT_EQ(StoredPath(row.wanted), row.stored ? At(row.found) : before);
    }
}

TEST_F(SongLocate, AFoundFileIsStoredAndNeverSearchedForAgain) {
    MakeFile(At("a/Song.wav"));
    MakeFile(At("a/Song.cdg"));
    Store(SDB_SongFile_AUDIO, "a/Song.mp3");
    Store(SDB_SongFile_VIDEO, "a/Song.cdg");
    ASSERT_EQ(i_songP->GetFileRef(SDB_SongFile_AUDIO, nullptr), 0);
    // With the graphics gone there is nothing to search beside: the stored
    // file answers.
    std::filesystem::remove(At("a/Song.cdg"));
    i_songP->SetFileRef(SDB_SongFile_VIDEO, nullptr, false);
    FSRef found;
    ASSERT_EQ(i_songP->GetFileRef(SDB_SongFile_AUDIO, &found), 0);
    EXPECT_EQ(found.path, At("a/Song.wav"));

    // A lost file with the no-search flag set is the rewriter's miss.
    std::filesystem::remove(At("a/Song.wav"));
    MakeFile(At("a/Song.cdg"));
    Store(SDB_SongFile_VIDEO, "a/Song.cdg");
    i_songP->SetNoSearch(true);
    EXPECT_EQ(i_songP->GetFileRef(SDB_SongFile_AUDIO, nullptr), -2112);
    i_songP->SetNoSearch(false);
    EXPECT_EQ(i_songP->GetFileRef(SDB_SongFile_AUDIO, nullptr), -43);
}

} // namespace
