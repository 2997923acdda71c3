// A song's own folder in the music and cache folders, and a song duplicated
// into a new library song from copies of its files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// The pointer is kept only so the environment is registered with the file-environment macro when
// the test binary loads; nothing in this file reads it.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Names stored as the library loads them: as they are, look-alikes aside.
struct ScLoading {
    // Copies the current metadata environment twice: once to restore later, and once to change so
    // that isLoading reports true while this object lives.
    ScLoading() : i_saved(CMeta::GetEnvironment()) {
        CMeta::Environment env = i_saved;
        env.isLoading = [] { return true; };
        CMeta::SetEnvironment(env);
    }
    // Putting the saved environment back keeps the loading flag from reaching later rows and
    // tests.
    ~ScLoading() { CMeta::SetEnvironment(i_saved); }
    CMeta::Environment i_saved;
};

class SongFolder : public SongTestHome {
protected:
    // Makes an unsaved song whose ID argument is -1 cast to unsigned long. Empty text is skipped,
    // so the key stays unset, as in the rows that expect "Unknown Artist" or "Unknown Album".
    CSong* NewSong(const char* artist, const char* album, const char* name) {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        // Lives for the whole loop, so every SetValue below runs with isLoading true.
        ScLoading raw;
        for (auto [key, text] : {std::pair{"arts", artist}, {"albm", album}, {"name", name}})
            if (*text) song->GetMeta()->SetValue(CharToOSType(key), FromUTF8(text));
        return song;
    }
    // Counts every file and folder below the given folder, at any depth; the test compares counts
    // to show that a lookup made nothing.
    size_t CountBelow(const std::string& folder) {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            ++count;
        return count;
    }
};

// Each row sets the by-album preference, makes a song, then looks for, creates and looks for its
// folder again. In "AC/DC", the slash in a name part becomes the two-byte sequence shown and ':'
// becomes ';', so a tag can't add a path level. ".." as an album becomes "._".
TEST_F(SongFolder, TheSongsFolderIsLaidOutByItsNameParts) {
    const struct {
        const char* artist;
        const char* album;
        bool byAlbum; // "organize SVMF by album"
        bool fileNameSafe;
        bool inCache;
        const char* folder; // below the music or cache folder
    } rows[] = {
        {"Band", "Hits", false, true, false, "Band/Hits"},
        {"Band", "", false, true, false, "Band/Unknown Album"},
        {"", "Hits", false, false, true, "Unknown Artist/Hits"},
        {"Band", "Hits", true, true, false, "Hits"},
        {"AC/DC", "Back: In Black", false, true, false,
         "AC\xC2\xA7"
         "DC/Back; In Black"},
        // Names from tags never leave the base folder.
        {"../../x", "Hits", false, false, false, "..\xC2\xA7..\xC2\xA7x/Hits"},
        {"a/b", "..", false, false, true,
         "a\xC2\xA7"
         "b/._"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        i_prefsP->SetValue("organize SVMF by album", row.byAlbum);
        CSong* song = NewSong(row.artist, row.album, "Tune");
        // The third flag chooses the cache folder over the music folder as the base that the
        // expected path is joined to.
        const std::string base = row.inCache ? i_cache : i_music;
        const size_t before = CountBelow(i_root);

        bool found = true;
        FSRef folder;
        // With true as the first argument the call only looks: it returns 0 and found is false,
        // and the check after it shows nothing was created.
        EXPECT_EQ(song->Find_or_Create_MyFolder(true, row.fileNameSafe, row.inCache, &found, &folder), 0);
        EXPECT_FALSE(found);
        EXPECT_EQ(CountBelow(i_root), before); // looking makes nothing

        // With false the folder is created and reported as found, at base + "/" + the row's
        // folder.
        EXPECT_EQ(song->Find_or_Create_MyFolder(false, row.fileNameSafe, row.inCache, &found, &folder), 0);
        EXPECT_TRUE(found);
        EXPECT_EQ(folder.path, base + "/" + row.folder);
        EXPECT_TRUE(std::filesystem::is_directory(base + "/" + row.folder));
        FSRef again;
        // A second lookup finds the folder just made and gives back the same FSRef.
        EXPECT_EQ(song->Find_or_Create_MyFolder(true, row.fileNameSafe, row.inCache, &found, &again), 0);
        EXPECT_TRUE(found);
        EXPECT_EQ(again, folder);
        song->Dispose();
    }
    // The "../../x" row must not have produced an "x" above the test root or in the home's Music
    // folder.
    EXPECT_FALSE(std::filesystem::exists(i_root + "/x"));
    EXPECT_FALSE(std::filesystem::exists(i_home + "/Music/x"));
}

// The song has a zip, a sidecar and an mp3. The zip and sidecar get copies with " 1" added to the
// name. The copy has no audio file, a name with a numbered suffix, the same metadata, and an item
// in the library playlist.
TEST_F(SongFolder, AZippedSongIsDuplicatedWithItsSidecar) {
    CSong* song = NewSong("Band", "Hits", "Tune");
    song->GetMeta()->SetValue(CharToOSType("drtn"), 300L);
    const std::string zip = MakeFile(i_music + "/Band/Tune.zip", "zip");
    const std::string xml = MakeFile(i_music + "/Band/Tune.xml", "<plist version=\"1.0\"><dict/></plist>");
    MakeFile(i_music + "/Band/Tune.mp3", "audio");
    song->SetCFile(SDB_SongFile_ZIP, CFileRef(FromUTF8(zip)), true, false);
    song->SetCFile(SDB_SongFile_META, CFileRef(FromUTF8(xml)), true, false);
    song->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(i_music + "/Band/Tune.mp3")), true, false);
    // The library playlist is added before Duplicate so that the copy can be placed in it and
    // given a playlist item ID.
    CPlayList library(i_dbP.get(), kSourceDB_LIBRARY, "Library", kSourceDB_LIBRARY);
    i_dbP->AddPlayList(&library);

    CPlayListItem* item = nullptr;
    ASSERT_EQ(song->Duplicate(&item), 0);
    ASSERT_NE(item, nullptr);
    CSong* copy = i_dbP->GetSong_NoIdle(item->GetItemID());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, song);
    // Only the zip and the sidecar are copied.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(i_music + "/Band"))
        names.push_back(entry.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Tune 1.xml", "Tune 1.zip", "Tune.mp3", "Tune.xml", "Tune.zip"}));
    CFileRef stored;
    ASSERT_EQ(copy->GetFileRef_direct(SDB_SongFile_ZIP, &stored), 0);
    EXPECT_EQ(std::string(stored.path().utf8_cstr()), i_music + "/Band/Tune 1.zip");
    ASSERT_EQ(copy->GetFileRef_direct(SDB_SongFile_META, &stored), 0);
    EXPECT_EQ(std::string(stored.path().utf8_cstr()), i_music + "/Band/Tune 1.xml");
    EXPECT_EQ(copy->GetFileStatus(SDB_SongFile_AUDIO), SDB_SongFileStatus_NONE);
    EXPECT_EQ(copy->GetName(kCS_Name_Plain), FromUTF8("Tune \xC2\xB7"
                                                      "001"));
    EXPECT_EQ(copy->GetMeta()->GetAsString(CharToOSType("arts")), SuperString("Band"));
    EXPECT_EQ(copy->GetMeta()->GetAsInteger(CharToOSType("drtn")), 300);
    EXPECT_EQ(library.GetPLI_ID(copy->GetSongID()), item->GetPLI_ID());

    // A song without files asks for them and answers -43 when none is found.
    CSong* lost = NewSong("Band", "Hits", "Lost");
    // Points the audio role at a file that was never made.
    lost->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(i_music + "/Gone.mp3")), true, false);
    // With searching turned off, the lost audio file can't be found.
    lost->SetNoSearch(true);
    // item still holds the earlier copy's item, so the null check shows that Duplicate clears its
    // output when it fails.
    EXPECT_EQ(lost->Duplicate(&item), -43);
    EXPECT_EQ(item, nullptr);

    // Cleanup: the playlist is removed from the database before the copy, which it lists, is
    // disposed.
    lost->Dispose();
    i_dbP->RemovePlayList(&library);
    copy->Dispose();
    song->Dispose();
}

} // namespace
