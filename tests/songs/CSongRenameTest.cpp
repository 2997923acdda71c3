// Renaming a song's files to a new base name: what moves, what keeps its
// name, names already taken, roles whose files are gone, and the ".xattr"
// side file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameHooks.h"
#include "songs/SongTestLibrary.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Kept only for its initializer, which registers the worker test environment through
// SONVI_FILE_ENVIRONMENT before any test runs; [[maybe_unused]] quiets the warning for a variable
// nothing reads.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Turns a four-character code such as "name" or "plID" into the UInt32 key that the song's meta is
// indexed by.
UInt32 K(const char* code) {
    return CharToOSType(code);
}

// Replaces the name template hook for these tests: it reports no missing field and returns "Cache
// " plus the entry's title, so a song titled "Tune" gets the cache base name "Cache Tune", as the
// store row expects with "Cache Tune.pcm".
SuperString CacheTemplate(const char*, const FDB_Entry* entry, bool* missing, bool) {
    if (missing) *missing = false;
    SuperString name;
    name.ssprintf("Cache %s", entry->title.utf8_cstr());
    return name;
}

class Renames : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        // Set after the base SetUp so every rename in this suite names cache files through
        // CacheTemplate; TearDown puts nullptr back so other suites see no hook.
        SongNameHooks().createNameFromTemplate = &CacheTemplate;
        i_folder = i_root + "/songs";
        std::filesystem::create_directories(i_folder);
    }
    void TearDown() override {
        // Songs are disposed while the base fixture's library still exists, before
        // SongTestHome::TearDown runs.
        for (CSong* song : i_songs) song->Dispose();
        SongNameHooks().createNameFromTemplate = nullptr;
        SongTestHome::TearDown();
    }
    // Each call makes a song with a fresh ID (the all-ones unsigned value), keeps it in i_songs so
    // TearDown disposes it, and titles it "Tune", which the cache name and the new base names rely
    // on.
    CSong* NewSong() {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_songs.push_back(song);
        // Holds the meta's loading flag for the rest of this function; it is reset when the
        // function returns.
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K("name"), SuperString("Tune"));
        song->SetNoSearch(true);
        return song;
    }
    // Puts the file at path into the song under role, passing true and false as SetCFile's two
    // flags.
    void Store(CSong* song, SDB_SongFileType role, const std::string& path) {
        song->SetCFile(role, CFileRef(FromUTF8(path)), true, false);
    }

    std::string i_folder;
    std::vector<CSong*> i_songs;
};

TEST_F(Renames, EachRoleTakesItsNameOrKeepsItsOwn) {
    const struct {
        const char* label;
        bool storeSong;
        // Each file here is created with its own name as its contents and then stored under its
        // role.
        std::vector<std::pair<SDB_SongFileType, const char*>> files; // made in the folder and stored
        std::vector<const char*> others;                             // made in the folder, not the song's
        // Runs after the files exist and before the rename, to delete a file or change a role's
        // status.
        std::function<void(CSong*, const std::string&)> before;
        // The value ReplicateNameRef must return: 0, or -43 when a stored file has gone.
        int answer;
        // Every name left in the folder afterwards, in the order FolderNames returns it.
        std::vector<std::string> after;
    } rows[] = {
        {"the same base in other case touches nothing",
         false,
         {{SDB_SongFile_AUDIO, "band - tune.mp3"}},
         {},
         nullptr,
         0,
         {"band - tune.mp3"}},
        {"a taken name gets a unique variant",
         false,
         {{SDB_SongFile_AUDIO, "Old.mp3"}},
         {"Band - Tune.mp3"},
         nullptr,
         0,
         {"Band - Tune 1.mp3", "Band - Tune.mp3"}},
        {"a store song keeps its audio, video and zip names",
         true,
         {{SDB_SongFile_AUDIO, "Old.mp3"},
          {SDB_SongFile_ZIP, "Old.zip"},
          {SDB_SongFile_META, "Old.xml"},
          {SDB_SongFile_AUDIO_CACHE, "Old.pcm"}},
         {},
         nullptr,
         0,
         {"Band - Tune.xml", "Cache Tune.pcm", "Old.mp3", "Old.zip"}},
        {"a missing project file loses its role",
         false,
         {{SDB_SongFile_AUDIO, "Old.mp3"}, {SDB_SongFile_PROJECT, "Old.kar"}},
         {},
         [](CSong*, const std::string& folder) { std::filesystem::remove(folder + "/Old.kar"); },
         0,
         {"Band - Tune.mp3"}},
        {"an iTunes folder's file keeps its name",
         false,
         {{SDB_SongFile_AUDIO, "Old.mp3"}},
         {},
         [](CSong* song, const std::string& folder) {
             // Gives the audio role a different status for the same file; the row then expects the
             // rename to leave "Old.mp3" in place.
             song->SetFileStatus(SDB_SongFile_AUDIO, SDB_SongFileStatus_ITUNES,
                                 CFileRef(FromUTF8(folder + "/Old.mp3")));
         },
         0,
         {"Old.mp3"}},
        // Someone else's side file of the new name stays; ours keeps its name.
        {"a side file's rename never replaces a file",
         false,
         {{SDB_SongFile_AUDIO, "Old.mp3"}},
         {"Old.xattr", "Band - Tune.xattr"},
         nullptr,
         0,
         {"Band - Tune.mp3", "Band - Tune.xattr", "Old.xattr"}},
        {"the side file follows its file",
         false,
         {{SDB_SongFile_AUDIO, "Old.mp3"}},
         {"Old.xattr"},
         nullptr,
         0,
         {"Band - Tune.mp3", "Band - Tune.xattr"}},
        // A failure is the answer though later roles are renamed well.
        {"a missing audio file before a good sidecar rename",
         false,
         {{SDB_SongFile_AUDIO, "Old.mp3"}, {SDB_SongFile_META, "Old.xml"}},
         {},
         [](CSong*, const std::string& folder) { std::filesystem::remove(folder + "/Old.mp3"); },
         -43,
         {"Band - Tune.xml"}},
    };
    // Each row starts from an empty folder and a new song; songs from earlier rows stay in i_songs
    // until TearDown.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove_all(i_folder);
        std::filesystem::create_directories(i_folder);
        CSong* song = NewSong();
        // A store list's song, known to its list by its files' names.
        if (row.storeSong) song->GetMeta()->SetValue(K("plID"), 88L);
        for (const auto& [role, name] : row.files) Store(song, role, MakeFile(i_folder + "/" + name, name));
        // These files get "other <name>" as contents so the check after the rename can tell
        // whether a rename wrote over them.
        for (const char* name : row.others) MakeFile(i_folder + "/" + name, std::string("other ") + name);
        if (row.before) row.before(song, i_folder);
        // Every row renames to the same base, "Band - Tune"; only the files and the hook differ.
        EXPECT_EQ(song->ReplicateNameRef(SuperString("Band - Tune")), row.answer);
        EXPECT_EQ(FolderNames(i_folder), row.after);
        // A file that is not the song's and still exists must still hold its own contents, so no
        // rename replaced it.
        for (const char* name : row.others) {
            if (std::filesystem::exists(i_folder + "/" + name)) {
                EXPECT_EQ(ReadFile(i_folder + "/" + name), std::string("other ") + name) << name;
            }
        }
    }
}

TEST_F(Renames, TheRoleFollowsTheRenamedFileAndAProjectGoneIsCleared) {
    CSong* song = NewSong();
    Store(song, SDB_SongFile_AUDIO, MakeFile(i_folder + "/Old.mp3", "audio"));
    // Stored with no contents and deleted at once, so the project role names a file that no longer
    // exists when the rename runs.
    Store(song, SDB_SongFile_PROJECT, MakeFile(i_folder + "/Gone.kar"));
    std::filesystem::remove(i_folder + "/Gone.kar");
    EXPECT_EQ(song->ReplicateNameRef(SuperString("Band - Tune")), 0);
    FSRef audio;
    // The audio role now points at the renamed path, and the file's contents moved with it.
    ASSERT_EQ(song->GetFileRef_low(SDB_SongFile_AUDIO, &audio, true), 0);
    EXPECT_EQ(audio.path, i_folder + "/Band - Tune.mp3");
    EXPECT_EQ(ReadFile(audio.path), "audio");
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_PROJECT), SDB_SongFileStatus_NONE);
    // Renaming a role the song never had a file for returns -43.
    EXPECT_EQ(song->RenameFileRef(SDB_SongFile_VIDEO, SuperString("X")), -43);
}

} // namespace
