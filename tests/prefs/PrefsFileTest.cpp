// The preferences file: where it lives and how it is found, made and brought
// over from earlier names, what a save writes beside the settings, and that a
// failed save is tried again.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/FileTestHome.h"
#include "foundation/CCFDictionary.h"
#include "platform/cf/CFURL.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefHooks.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// Registers the worker test environment through the file-environment macro. The pointer is kept
// only so the registration runs when the program starts.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Builds on FileTestHome, which supplies i_home and i_root. It saves the global preference hooks
// before each test and restores them afterwards, so hooks set by one test don't carry into the
// next.
class PrefsFile : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_savedHooks = PrefHooks();
        // Runs before any CPreferences is built. The column test calls it again after pointing the
        // resources at a new folder.
        InstallDefaultFiles(gApp);
    }
    void TearDown() override {
        PrefHooks() = i_savedHooks;
        FileTestHome::TearDown();
    }

    std::string Folder() const { return i_home + "/.config/Sonvi"; }
    std::string FilePath() const { return Folder() + "/Sonvi Preferences.plist"; }
    // Starts over without the program's folder in Preferences.
    void RemoveFolder() { fs::remove_all(Folder()); }

    CPrefHooks i_savedHooks;
};

// Python's plistlib reading the file: the script's output, empty on failure.
std::string PlistLib(const std::string& path, const char* script) {
    // Runs python3 with a script that first loads the plist at argv[1] into d and then runs the
    // caller's script. If the run takes longer than 30 s or exits with a nonzero code, the stderr
    // is recorded as a test failure. Output is trimmed so that printed values compare without a
    // trailing newline.
    QProcess python;
    python.start(QStandardPaths::findExecutable("python3"),
                 {"-c",
                  QString("import plistlib, sys\nd = plistlib.load(open(sys.argv[1], 'rb'))\n") + script,
                  QString::fromStdString(path)});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return std::string();
    }
    return python.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(PrefsFile, AFirstStartMakesTheFolderAndAnEmptyFileAndStartsFromDefaults) {
    // The folder is removed first, so the constructor finds nothing and must create both the
    // folder and the file.
    RemoveFolder();
    CPreferences prefs;
    EXPECT_TRUE(prefs.PrefsFileWasMissing());
    ASSERT_TRUE(fs::is_regular_file(FilePath()));
    EXPECT_EQ(fs::file_size(FilePath()), 0u);
    EXPECT_TRUE(prefs.ContainsKey("Auto-cue")); // the defaults
    EXPECT_FALSE(prefs.LoadPrefs());            // an empty file reads as nothing
}

TEST_F(PrefsFile, AnEarlierFileIsReadUnderTheCurrentName) {
    const struct {
        const char* name;
        const char* folder;
        const char* file;
    } cases[] = {
        {"the earlier product's folder and file", "Melodo", "Melodo Preferences.xml"},
        {"the earlier file name", "Sonvi", "Sonvi Preferences.xml"},
    };
    // Each case starts without the current folder and writes a file with Auto-cue false under the
    // older name. The checks after the inner scope run once that store has been destroyed. By then
    // the old file and the old folder are gone, and Python reads False from the current file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFolder();
        const std::string old = i_home + "/.config/" + c.folder + "/" + c.file;
        CCFDictionary settings;
        settings.SetValue("Auto-cue", false);
        MakeFile(old, settings.GetXML().utf8_cstr());
        {
            CPreferences prefs;
            EXPECT_FALSE(prefs.GetAs_Bool("Auto-cue"));
            EXPECT_TRUE(prefs.PrefsFileWasMissing()); // not there under its name
        }
        EXPECT_FALSE(fs::exists(old));
        EXPECT_FALSE(fs::exists(i_home + "/.config/Melodo"));
        EXPECT_EQ(PlistLib(FilePath(), "print(d['Auto-cue'])"), "False");
    }
}

TEST_F(PrefsFile, ASaveWritesVersionTwoAndEveryWindowRecord) {
    CPreferences prefs;
    // Only Rotation's visibility is changed here. Browser reads True and Editor False from the
    // stored window records.
    prefs.SetShowing(kPrefWind_Rotation, true);
    prefs.SetShowing(kPrefWind_None, false); // ignored
    ASSERT_TRUE(prefs.IsDirty());
    ASSERT_TRUE(prefs.SavePrefs());
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_TRUE(prefs.SavePrefs()); // nothing to save
    const std::string read = PlistLib(
        FilePath(), "print(d['Prefs file version (do not change!)'],"
                    " sum(k.endswith(' Window Rectangle') and isinstance(d[k], dict) for k in d),"
                    " sum(k.endswith(' Window Visible') and isinstance(d[k], bool) for k in d),"
                    " d['Rotation Window Visible'], d['Browser Window Visible'], d['Editor Window Visible'],"
                    " sorted(d['Disc Burn Dialog Window Rectangle']))");
    // The expected output has the version number 2, then 16 rectangle dictionaries and 16
    // visibility booleans. It ends with the three visibility values and the six sorted rectangle
    // keys.
    EXPECT_EQ(read, "2 16 16 True True False ['Bottom', 'Height', 'Left', 'Right', 'Top', 'Width']");
}

TEST_F(PrefsFile, AFailedWriteKeepsTheStoreDirtyUntilASaveSucceeds) {
    CPreferences prefs;
    prefs.SetValue("Auto-cue", false);
    // A value no property list can hold makes the write fail.
    CFURLRef url = CFURLCreateWithString(CFSTR("file:///tmp"), nullptr);
    prefs.SetValue("Not for a file", static_cast<CFTypeRef>(url));
    CFRelease(url);
    EXPECT_FALSE(prefs.SavePrefs());
    EXPECT_TRUE(prefs.IsDirty());
    // The file keeps the zero size that the constructor gave it, because the failed save did not
    // replace it.
    EXPECT_EQ(fs::file_size(FilePath()), 0u); // the earlier file stands

    prefs.RemoveValue("Not for a file");
    EXPECT_TRUE(prefs.SavePrefs());
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_EQ(PlistLib(FilePath(), "print(d['Auto-cue'])"), "False");
}

// The application's volumes and windows, and the media maps, as the hooks
// give them.
float s_volumes[2] = {-1, -1};
// Device 0 reports 0.567 and any other device 0.25. A save stores the value scaled to 0–100, so
// 0.567 is written as 56 and 0.25 as 25.
bool AppVolume(int device, float* volume) {
    *volume = device == 0 ? 0.567f : 0.25f;
    return true;
}
void SetAppVolume(int device, float volume) {
    s_volumes[device] = volume;
}
// Reports a record for the Graphics window only, with top 10, left 20, bottom 490 and right 660.
// It uses "Full Screen" as the zoom key, set to true.
bool WindowRecord(short window, Rect* bounds, SuperString* zoomKey, bool* zoomed) {
    if (window != kPrefWind_Graphics) return false;
    *bounds = Rect{10, 20, 490, 660};
    *zoomKey = "Full Screen";
    *zoomed = true;
    return true;
}
void AddCodecMaps(CFMutableDictionaryRef settings) {
    CFDictionarySetValue(settings, CFSTR("QT Imporer Map"), CFSTR("maps"));
}

TEST_F(PrefsFile, VolumesWindowsAndMediaMapsGoThroughTheApplication) {
    CPrefHooks& hooks = PrefHooks();
    hooks.appVolume = &AppVolume;
    hooks.setAppVolume = &SetAppVolume;
    hooks.windowRecord = &WindowRecord;
    hooks.addCodecMaps = &AddCodecMaps;
    CCFDictionary settings;
    // On load, 40 becomes 0.4 and is passed to setAppVolume for device 0.
    settings.SetValue("Current Volume (0-100)", 40);
    MakeFile(FilePath(), settings.GetXML().utf8_cstr());
    {
        CPreferences prefs;
        EXPECT_FLOAT_EQ(s_volumes[0], 0.4f);
        EXPECT_FLOAT_EQ(s_volumes[1], -1.0f); // absent: left alone
    }
    // A saved 250 is clamped to 1.0 when it is loaded.
    settings.SetValue("Microphone 1 Volume (0-100)", 250);
    MakeFile(FilePath(), settings.GetXML().utf8_cstr());
    {
        CPreferences prefs;
        EXPECT_FLOAT_EQ(s_volumes[1], 1.0f); // never beyond full
        // Marks the store dirty so the save writes even though nothing was changed.
        prefs.SetDirty();
        ASSERT_TRUE(prefs.SavePrefs());
        EXPECT_EQ(prefs.GetWindowRec(kPrefWind_Graphics).i_bounds.bottom, 490);
        // The codec map is added only to the dictionary being written, not to the store.
        EXPECT_FALSE(prefs.ContainsKey("QT Imporer Map")); // in the file only
    }
    EXPECT_EQ(PlistLib(FilePath(), "print(d['Current Volume (0-100)'], d['Microphone 1 Volume (0-100)'],"
                                   " d['Full Screen'], d['Graphics Window Rectangle']['Right'],"
                                   " d['QT Imporer Map'])"),
              "56 25 True 660 maps");
}

// Returns the "width" entry as a 32-bit integer, or 0 when it is missing or not a number.
int Width(CFDictionaryRef columns) {
    SInt32 width = 0;
    CFTypeRef value = CFDictionaryGetValue(columns, CFSTR("width"));
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &width);
    return width;
}

// Supplies 3 through the storeIncludeLibEnum hook.
short StoreEnum3() {
    return 3;
}

TEST_F(PrefsFile, TheStoresStreamedSongsSettingBecomesAllStoreSongsOnce) {
    PrefHooks().storeIncludeLibEnum = &StoreEnum3;
    {
        CCFDictionary settings;
        settings.SetValue("Include store songs in Library enum", 3);
        MakeFile(FilePath(), settings.GetXML().utf8_cstr());
        CPreferences prefs;
        // A stored 3 loads as 4 and records that the update was done.
        EXPECT_EQ(prefs.GetAs_SInt32("Include store songs in Library enum"), 4);
        EXPECT_TRUE(prefs.GetAs_Bool("Include store songs in Library enum has been updated"));
        prefs.SetValue("Include store songs in Library enum", 3);
    }
    // This new store reads back the 3 that was set, so the change from 3 to 4 is not made a second
    // time.
    CPreferences again;
    EXPECT_EQ(again.GetAs_SInt32("Include store songs in Library enum"), 3);
}

TEST_F(PrefsFile, ColumnDefaultsComeFromTheStoreElseFromTheResources) {
    // Writes a default-columns plist that gives column type 3 a width of 120 and points
    // SONVI_RESOURCES at that folder. It then drops the cached file references and reinstalls the
    // default files so the new folder is used.
    const std::string resources = i_root + "/resources";
    CCFDictionary builtIn, columns;
    columns.SetValue("width", 120);
    builtIn.SetValue("ColumnType_3", static_cast<CFTypeRef>(columns.Get()));
    MakeFile(resources + "/Default Columns.plist", builtIn.GetXML().utf8_cstr());
    Put("SONVI_RESOURCES", resources);
    CFileRefMgr::DisposeForTesting();
    InstallDefaultFiles(gApp);

    CPreferences prefs;
    CFDictionaryRef found = nullptr;
    // Returns 0 and a dictionary that the caller must release.
    EXPECT_EQ(prefs.CopyColumnDefault(3, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Width(found), 120);
    CFRelease(found);

    CCFDictionary own;
    own.SetValue("width", 80);
    // The dirty flag is cleared first, so the check after the store proves that storing a column
    // default set it.
    prefs.ClearDirty();
    EXPECT_EQ(prefs.StoreColumnDefault(3, own.Get()), 0);
    EXPECT_TRUE(prefs.IsDirty());
    EXPECT_EQ(prefs.CopyColumnDefault(3, &found), 0);
    EXPECT_EQ(Width(found), 80);
    CFRelease(found);

    // Starts with a non-null value, so the check can show that the failed lookup for the unknown
    // type 9 resets it to nullptr and returns -43.
    found = reinterpret_cast<CFDictionaryRef>(1);
    EXPECT_EQ(prefs.CopyColumnDefault(9, &found), -43);
    EXPECT_EQ(found, nullptr);
    ASSERT_TRUE(prefs.SavePrefs());
    // The stored column default is saved under "Default Columns" in the file.
    EXPECT_EQ(PlistLib(FilePath(), "print(d['Default Columns']['ColumnType_3']['width'])"), "80");
}

} // namespace
