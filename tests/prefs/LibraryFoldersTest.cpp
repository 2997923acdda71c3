// The library root and the cache folder: set, resolved, reset to the
// defaults, and a library root that moved found again at load.

#include <gtest/gtest.h>

#include <filesystem>

#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "support/FileEnvironment.h"
#include "threads/CAppState.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// Built at static initialisation through SONVI_FILE_ENVIRONMENT; the pointer is never read again,
// hence [[maybe_unused]].
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// A failed conversion is recorded as a non-fatal failure and whatever path holds is still
// returned, so the comparison using it fails too instead of the test stopping here.
std::string PathOf(const FSRef& ref) {
    std::string path;
    EXPECT_EQ(FSRefMakePath(ref, &path), 0);
    return path;
}

// Each test gets its own settings dictionary, root reference and root text, and i_folders is bound
// to all three by reference, so checks read directly what CLibraryFolders writes back into them.
class LibraryFolders : public FileTestHome {
protected:
    void TearDown() override {
        // The ask hook is global and tests install lambdas that capture their own locals; clearing
        // it first keeps such a lambda from reaching the next test.
        SetFindMissingAsk(nullptr);
        FileTestHome::TearDown();
    }
    std::string Stored(const char* key) { return i_settings.GetAs_SString(key).utf8_cstr(); }
    std::string ProductFolder() {
        FSRef product;
        EXPECT_EQ(Get_SonviFolder(&product), 0);
        return PathOf(product);
    }

    CCFDictionary i_settings;
    CFileRef i_libRoot;
    ustring i_rootPath;
    // Declared after the three members it refers to, so they are constructed before it and
    // destroyed after it.
    CLibraryFolders i_folders{i_settings, i_libRoot, i_rootPath};
};

// Records instead of ending the program.
class TestFinder : public CFindMissingLibraryRoot {
public:
    using CFindMissingLibraryRoot::CFindMissingLibraryRoot;
    void GiveUp() override { i_gaveUpB = true; }
    // Set only by GiveUp, so a finder that never gives up still reads false here.
    bool i_gaveUpB = false;
};

TEST_F(LibraryFolders, RootMovedWithTheHomeIsFoundUnderTheProgramFolderAndTheTextKept) {
    // The stored path lies under an old home on another volume, while a folder with the same
    // trailing name exists under the program folder; the finder must find it there without asking,
    // point the root reference and text at it, and leave the stored text as it was.
    const std::string music = ProductFolder() + "/Sonvi Music";
    fs::create_directories(music + "/Artist");
    const char* old = "/Volumes/Old/Users/x/Music/Sonvi/Sonvi Music";
    i_settings.SetValue(kLibraryLocationKey, old);
    // Answering Quit would make the finder give up; ADD_FAILURE fails the test if the hook is
    // reached at all.
    SetFindMissingAsk([](auto&&...) {
        ADD_FAILURE() << "asked although the folder can be found";
        return int(kFindMissing_Quit);
    });

    TestFinder finder(i_folders, i_settings);
    finder();
    FSRef root;
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, true), 0);
    EXPECT_EQ(root, RefOf(music));
    EXPECT_EQ(std::string(i_rootPath.begin(), i_rootPath.end()), music);
    EXPECT_EQ(Stored(kLibraryLocationKey), old);
    EXPECT_FALSE(finder.i_gaveUpB);

    // A folder below the library root is found the same way.
    i_settings.SetValue(kLibraryLocationKey, "/Volumes/Old/Users/x/Music/Sonvi/Sonvi Music/Artist");
    // With a stored path one level below the library root, the extra Artist part is carried over
    // onto the folder that is found.
    TestFinder deeper(i_folders, i_settings);
    deeper();
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, true), 0);
    EXPECT_EQ(root, RefOf(music + "/Artist"));
}

TEST_F(LibraryFolders, MissingRootAsksAndStoresThePickedFolder) {
    // The hook is asked three times: TryAgain re-checks the still-missing path and asks again,
    // FindIt with pickedB left false acts as a cancelled picker and asks again, and only the third
    // answer fills out and pickedB, after which the picked path is stored and the dirty callback
    // runs.
    const std::string picked = i_home + "/Picked Music";
    fs::create_directories(picked);
    i_settings.SetValue(kLibraryLocationKey, (i_home + "/Gone/Music").c_str());
    int asked = 0;
    SetFindMissingAsk([&](const SuperString& title, const SuperString& text, FSRef* out, bool* pickedB) {
        ++asked;
        EXPECT_STREQ(title.utf8_cstr(), "“Sonvi Music” folder not found");
        EXPECT_NE(std::string(text.utf8_cstr()).find("your “Sonvi Music” folder."), std::string::npos);
        EXPECT_NE(std::string(text.utf8_cstr()).find("(" + i_home + "/Gone/Music)"), std::string::npos);
        if (asked == 1) return int(kFindMissing_TryAgain);
        if (asked == 2) return int(kFindMissing_FindIt); // the picker was cancelled
        *pickedB = true;
        *out = RefOf(picked);
        return int(kFindMissing_FindIt);
    });
    bool dirty = false;
    // EXPECT_TRUE(dirty) below needs CanSetDirty to be true when this callback runs, although the
    // finder runs inside the ScSetDirtyOK(false) scope.
    i_folders.i_setDirty = [&] { dirty = gApp && gApp->CanSetDirty(); };

    ScSetDirtyOK loading(false);
    TestFinder finder(i_folders, i_settings);
    finder();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(Stored(kLibraryLocationKey), picked);
    EXPECT_TRUE(dirty);
    FSRef root;
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, true), 0);
    EXPECT_EQ(root, RefOf(picked));

    // A Quit answer ends the search through GiveUp, which TestFinder records.
    SetFindMissingAsk([](auto&&...) { return int(kFindMissing_Quit); });
    i_settings.SetValue(kLibraryLocationKey, (i_home + "/Gone/Music").c_str());
    TestFinder quitting(i_folders, i_settings);
    quitting();
    EXPECT_TRUE(quitting.i_gaveUpB);
}

// A drive plugged in while the question is up: "Try again" finds the
// folder, and from that second pass on what is found is stored.
TEST_F(LibraryFolders, RootBackAfterTryAgainIsStored) {
    // The drive folder does not exist when the finder starts; the hook creates it and answers
    // TryAgain, so the second pass finds it: one question, the stored text equal to the path, and
    // exactly one dirty call.
    const std::string drive = i_root + "/media/Karaoke";
    const std::string stored = drive + "/Songs";
    i_settings.SetValue(kLibraryLocationKey, stored.c_str());
    int asked = 0;
    SetFindMissingAsk([&](auto&&...) {
        ++asked;
        fs::create_directories(stored);
        return int(kFindMissing_TryAgain);
    });
    int dirtied = 0;
    i_folders.i_setDirty = [&] { ++dirtied; };

    TestFinder finder(i_folders, i_settings);
    finder();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(finder.i_gaveUpB);
    EXPECT_EQ(Stored(kLibraryLocationKey), stored);
    EXPECT_EQ(dirtied, 1);
    FSRef root;
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, true), 0);
    EXPECT_EQ(root, RefOf(stored));
}

// A library root named by a volume's display name is found on the volume's
// mount point, and the stored text follows the mount.
TEST_F(LibraryFolders, RootOnAVolumeNamedByItsLabelIsRepaired) {
    const std::string media = i_root + "/media";
    fs::create_directories(media + "/KARAOKE/Sonvi Music");
    // The variable is saved and restored around the test; only EXPECT checks come in between, so
    // the restore at the end always runs.
    const char* old = std::getenv("SONVI_MEDIA_ROOTS");
    const std::string saved = old ? old : "";
    setenv("SONVI_MEDIA_ROOTS", media.c_str(), 1);

    // With SONVI_MEDIA_ROOTS naming media, /Volumes/KARAOKE/... is looked up as media/KARAOKE/...;
    // that folder exists, so the lookup succeeds and the stored text is rewritten to it.
    i_settings.SetValue(kLibraryLocationKey, "/Volumes/KARAOKE/Sonvi Music");
    FSRef root;
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, false), 0);
    EXPECT_EQ(root, RefOf(media + "/KARAOKE/Sonvi Music"));
    EXPECT_EQ(Stored(kLibraryLocationKey), media + "/KARAOKE/Sonvi Music");

    // No Unplugged folder exists under media, so the lookup fails and the stored text stays
    // untouched.
    i_settings.SetValue(kLibraryLocationKey, "/Volumes/Unplugged/Sonvi Music");
    EXPECT_NE(i_folders.Get_MusicFolder_Pref(&root, false), 0);
    EXPECT_EQ(Stored(kLibraryLocationKey), "/Volumes/Unplugged/Sonvi Music");

    if (old)
        setenv("SONVI_MEDIA_ROOTS", saved.c_str(), 1);
    else
        unsetenv("SONVI_MEDIA_ROOTS");
}

// Through the store: a location that moved with the home is found at load
// without asking and without rewriting the file; settings without any
// location are left to the defaults, and nobody is asked either.
TEST_F(LibraryFolders, TheStoreFindsItsRootAtLoad) {
    SetFindMissingAsk([](auto&&...) {
        ADD_FAILURE() << "asked at load";
        return int(kFindMissing_TryAgain);
    });
    const std::string music = ProductFolder() + "/Sonvi Music";
    fs::create_directories(music);
    const std::string prefsFile = i_home + "/.config/Sonvi/Sonvi Preferences.plist";
    // The file holds only a location under another home; loading finds the folder of the same
    // trailing name under the program folder and keeps the stored text as it was.
    MakeFile(prefsFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>Music Library Location</key>"
                        "<string>/home/someone/Music/Sonvi/Sonvi Music</string></dict></plist>\n");
    {
        CPreferences prefs;
        FSRef root;
        EXPECT_EQ(prefs.Get_MusicFolder_Pref(&root, true), 0);
        EXPECT_EQ(root, RefOf(music));
        EXPECT_EQ(prefs.GetAs_String(kLibraryLocationKey),
                  SuperString("/home/someone/Music/Sonvi/Sonvi Music"));
    }

    // A file with no location at all: the new store fills in the program folder path.
    MakeFile(prefsFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>Calculate file sizes</key><true/></dict></plist>\n");
    CPreferences fresh;
    EXPECT_EQ(std::string(fresh.GetAs_String(kLibraryLocationKey).utf8_cstr()), music);
}

TEST_F(LibraryFolders, SettingTheRootKeepsTheTextOnlyForTheSameFolder) {
    const std::string i_base = i_root;
    FSRef root;
    // With no location stored the call still returns 0 but leaves the root null.
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, true), 0);
    EXPECT_TRUE(root.IsNull());

    fs::create_directories(i_base + "/Music");
    // Two separate folders whose names differ only in case, which needs a case-sensitive file
    // system.
    fs::create_directories(i_base + "/music");
    // Another spelling that leads to the same folder stays as the user wrote it.
    fs::create_directory_symlink(i_base + "/Music", i_base + "/MUSIC");
    i_settings.SetValue(kLibraryLocationKey, (i_base + "/MUSIC").c_str());
    // MUSIC is a symlink to Music, so the new reference names the folder the stored text already
    // leads to.
    EXPECT_TRUE(i_folders.SetLibraryRootRef(RefOf(i_base + "/Music"), false));
    EXPECT_EQ(Stored(kLibraryLocationKey), i_base + "/MUSIC");
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, true), 0);
    EXPECT_EQ(root, RefOf(i_base + "/Music"));

    // Differing only in case names another folder here: it is stored.
    EXPECT_TRUE(i_folders.SetLibraryRootRef(RefOf(i_base + "/music"), false));
    EXPECT_EQ(Stored(kLibraryLocationKey), i_base + "/music");
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, false), 0);
    EXPECT_EQ(root, RefOf(i_base + "/music"));

    // A folder that is gone is not kept.
    FSRef gone = RefOf(i_base + "/Music");
    fs::remove(i_base + "/MUSIC");
    fs::remove(i_base + "/Music");
    EXPECT_FALSE(i_folders.SetLibraryRootRef(gone, false));
    EXPECT_EQ(Stored(kLibraryLocationKey), i_base + "/music");

    // An empty location never stands for the root of the file system.
    i_settings.SetValue(kLibraryLocationKey, "");
    // An empty stored text makes the lookup fail with -43 rather than resolve to "/".
    EXPECT_EQ(i_folders.Get_MusicFolder_Pref(&root, false), -43);
}

TEST_F(LibraryFolders, MissingCacheFolderIsResetToTheDefaultWithAnAlert) {
    RecordingPresenter alerts;
    FSRef cache;
    // No cache location is stored, so the default folder is used and its path stored; the alert
    // arrives asynchronously, so PumpUntil runs the event loop until it is counted.
    ASSERT_EQ(i_folders.GetCacheFolder(&cache, true), 0);
    FSRef expected;
    ASSERT_EQ(GetDefaultCacheFolder(&expected), 0);
    EXPECT_EQ(cache, expected);
    EXPECT_EQ(Stored(kCacheLocationKey), PathOf(expected));
    EXPECT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
    EXPECT_EQ(alerts.Shown()[0], "Cache folder not found, resetting to default location.");

    // Found again without a word.
    ASSERT_EQ(i_folders.GetCacheFolder(&cache, true), 0);
    // The stored default is found this time; pumping for 0.05 s gives any late alert the chance to
    // arrive before the count is checked.
    PumpFor(0.05);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(LibraryFolders, CacheFolderThatCannotBeWrittenIsForgotten) {
    const std::string writable = i_home + "/My Cache";
    fs::create_directories(writable);
    ASSERT_EQ(i_folders.SetCacheFolder(RefOf(writable)), 0);
    i_folders.TestCache();
    EXPECT_EQ(Stored(kCacheLocationKey), writable);

    // No folder can be made in a file, whoever runs the test.
    const std::string file = MakeFile(i_home + "/not a folder");
    // A path that names a plain file: TestCache removes the key instead of keeping it.
    i_settings.SetValue(kCacheLocationKey, file.c_str());
    i_folders.TestCache();
    EXPECT_FALSE(i_settings.ContainsKey(kCacheLocationKey));
}

TEST_F(LibraryFolders, DefaultsFillOnlyWhatIsMissingAndNotAfterALoadError) {
    // With a load error passed in, SetDefaultFolders returns it unchanged and writes neither key.
    EXPECT_EQ(i_folders.SetDefaultFolders(-39), -39);
    EXPECT_FALSE(i_settings.ContainsKey(kLibraryLocationKey));
    EXPECT_FALSE(i_settings.ContainsKey(kCacheLocationKey));
    const std::string cache = i_home + "/Kept Cache";
    fs::create_directories(cache);
    i_settings.SetValue(kCacheLocationKey, cache.c_str());
    // Without an error it fills only the missing library location, creates that folder, and leaves
    // the stored cache location alone.
    EXPECT_EQ(i_folders.SetDefaultFolders(), 0);
    EXPECT_EQ(Stored(kLibraryLocationKey), ProductFolder() + "/Sonvi Music");
    EXPECT_TRUE(fs::is_directory(ProductFolder() + "/Sonvi Music"));
    EXPECT_EQ(Stored(kCacheLocationKey), cache);
}

} // namespace
