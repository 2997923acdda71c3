// Search paths: files in the music folder are stored relative to it, and a
// path tells by whole components which well-known folder holds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/FileTestHome.h"
#include "library/CSongDatabase.h"
#include "platform/files/FSRef.h"
#include "platform/files/FSTempFolderName.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Nothing reads the pointer; it exists so that the environment is registered when the test program
// starts.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Widens each byte of text into one ustring element, with no decoding, so the ASCII paths used
// here come back unchanged through S.
ustring U(const std::string& text) {
    return ustring(text.begin(), text.end());
}

// Narrows each element back to one char, so S(U(x)) equals x for the ASCII paths in these tests.
std::string S(const ustring& text) {
    return std::string(text.begin(), text.end());
}

class SearchPaths : public FileTestHome {
protected:
    // The base SetUp runs first because i_home comes from it; the music folder and the cache
    // folder are then both placed under that home.
    void SetUp() override {
        FileTestHome::SetUp();
        i_prefsP = std::make_unique<CPreferences>();
        i_music = i_home + "/Music";
        i_prefsP->i_libraryRootPath = U(i_music);
        // The second test builds the same cache path by hand, so the two strings must stay equal.
        i_prefsP->SetValue(kPref_CacheFolderLocation, (i_home + "/.cache/Sonvi/Cache").c_str());
    }
    // Tears down in reverse order of SetUp, dropping the preferences before the home folder they
    // point into goes away.
    void TearDown() override {
        i_prefsP.reset();
        FileTestHome::TearDown();
    }

    std::unique_ptr<CPreferences> i_prefsP;
    std::string i_music;
};

TEST_F(SearchPaths, PathsInTheMusicFolderGoRelativeAndBack) {
    struct Case {
        std::string path; // "@" stands for the music folder
        bool inFolder;
        std::string stripped; // the path again when nothing is stripped
    } const cases[] = {
        {"@/Artist/Song.mp3", true, "Artist/Song.mp3"},
        {"@", true, ""},
        {"@/", true, ""},
        {"@ Old/Song.mp3", false, "@ Old/Song.mp3"},
        {"@Old/Song.mp3", false, "@Old/Song.mp3"},
        {"/backup@/Song.mp3", false, "/backup@/Song.mp3"},
        {"/elsewhere/Song.mp3", false, "/elsewhere/Song.mp3"},
        {"Artist/Song.mp3", false, "Artist/Song.mp3"},
        {"", false, ""},
    };
    // Replaces each '@' with the music folder and resumes the search just past the inserted text,
    // so an '@' inside the folder path is never replaced again; "/backup@/Song.mp3" becomes
    // "/backup" + music + "/Song.mp3".
    auto expand = [this](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + i_music.size()))
            text.replace(at, 1, i_music);
        return text;
    };
    // StripSearchPath must agree with IsInSearchPath; when it strips, the folder and its slash go,
    // so "@/Artist/Song.mp3" gives "Artist/Song.mp3" and "@" or "@/" gives "". "@Old" and "@ Old"
    // share the folder's characters but not a whole component, so they stay untouched.
    for (const Case& c : cases) {
        const std::string path = expand(c.path);
        SCOPED_TRACE(path);
        EXPECT_EQ(CSongDatabase::IsInSearchPath(U(path)), c.inFolder);
        ustring stripped = U(path);
        EXPECT_EQ(CSongDatabase::StripSearchPath(&stripped), c.inFolder);
        EXPECT_EQ(S(stripped), expand(c.stripped));
    }

    // AddSearchPath reverses the strip for a relative path by putting the music folder and a slash
    // in front; an empty or absolute path makes it return false and stays as it was.
    ustring relative = U("Artist/Song.mp3");
    EXPECT_TRUE(CSongDatabase::AddSearchPath(&relative));
    EXPECT_EQ(S(relative), i_music + "/Artist/Song.mp3");
    for (const char* kept : {"", "/elsewhere/Song.mp3"}) {
        ustring path = U(kept);
        EXPECT_FALSE(CSongDatabase::AddSearchPath(&path));
        EXPECT_EQ(S(path), kept);
    }
    // Per these checks, an empty string counts as not relative, as does a path starting with '/'.
    EXPECT_TRUE(CSongDatabase::IsRelativePath(U("Song.mp3")));
    EXPECT_FALSE(CSongDatabase::IsRelativePath(U("")));
    EXPECT_FALSE(CSongDatabase::IsRelativePath(U("/Song.mp3")));
}

TEST_F(SearchPaths, WellKnownFoldersHoldTheirFilesByWholeComponents) {
    FSRef temp;
    // ASSERT rather than EXPECT, because every case below is built from this path.
    ASSERT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
    std::string tempPath;
    ASSERT_EQ(FSRefMakePath(temp, &tempPath), 0);
    // Must match the cache location set in SetUp.
    const std::string cache = i_home + "/.cache/Sonvi/Cache";
    struct Case {
        std::string path;
        bool iTunes, temp, cache;
    } const cases[] = {
        {"/Volumes/Other/Music/iTunes/iTunes Media/Song.mp3", true, false, false},
        {"/home/x/iTunesBackup/Song.mp3", false, false, false},
        {tempPath + "/1234/Song.cdg", false, true, false},
        {tempPath + "Other/Song.cdg", false, false, false},
        {"/media/stick/Sonvi Temp/Song.cdg", false, false, false},
        // A volume's own temporary folder, by its name, on the home volume.
        {i_home + "/" + FSVolumeTempFolderName() + "/Song.cdg", false, false, false},
        {cache + "/Artist/Song.pcm", false, false, true},
        {cache + " Old/Song.pcm", false, false, false},
        {i_music + "/Song.mp3", false, false, false},
    };
    // Each path is checked against all three folders and is in at most one of them.
    // "iTunesBackup", tempPath + "Other" and cache + " Old" begin with a folder's characters
    // without matching it as a whole component, so none of them counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CSongDatabase::FilePathIsIn_iTunesMusicFolder(U(c.path)), c.iTunes);
        EXPECT_EQ(CSongDatabase::FilePathIsIn_TempFolder(U(c.path)), c.temp);
        EXPECT_EQ(CSongDatabase::FilePathIsIn_CacheFolder(U(c.path)), c.cache);
    }
}

TEST_F(SearchPaths, WithoutAMusicFolderNothingIsInIt) {
    // With an empty music folder no path counts as inside it, and stripping leaves the path as it
    // was.
    i_prefsP->i_libraryRootPath.clear();
    ustring path = U("/Song.mp3");
    EXPECT_FALSE(CSongDatabase::IsInSearchPath(path));
    EXPECT_FALSE(CSongDatabase::StripSearchPath(&path));
    EXPECT_EQ(S(path), "/Song.mp3");
}

} // namespace
