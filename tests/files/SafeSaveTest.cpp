// Safe saving and property-list files, in a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "foundation/CCFDictionary.h"
#include "support/TestHelpers.h"

namespace {

// Each test gets a fresh temporary home with a Music folder, and HOME and the three XDG variables
// point into it, so saves, temporary files and backups land only under that directory; TearDown
// puts back the caller's values.
class SafeSaveTest : public testing::Test {
protected:
    // Every previous value is recorded before any setenv, with an absent variable kept as nullopt,
    // so TearDown can unset it rather than leave it set to a path inside the deleted directory.
    void SetUp() override {
        ASSERT_TRUE(i_dir.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* old = std::getenv(name);
            i_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        i_home = i_dir.path().toStdString() + "/home";
        QDir().mkpath(QString::fromStdString(i_home + "/Music"));
        setenv("HOME", i_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (i_home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (i_home + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (i_home + "/.cache").c_str(), 1);
    }
    void TearDown() override {
        // The fault hook is cleared first, so a test that stopped early on a failed ASSERT cannot
        // inject faults into the tests after it.
        SetSafeSaveFaultHook(nullptr);
        for (const auto& [name, value] : i_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    std::string Music(const std::string& name) const { return i_home + "/Music/" + name; }
    // The tests expect any temporary files of a save to appear in this folder, and after every
    // save, whether it succeeded or failed, they require it to be empty.
    std::string TempRoot() const { return i_home + "/.cache/Sonvi/Temp"; }

    // Overwrites path with exactly these bytes in binary mode; an empty string makes an empty
    // file, which serves as a target that exists but holds nothing.
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Uses EXPECT rather than ASSERT because it returns a value; on failure the test goes on with
    // whatever ref holds, and the path is printed.
    static FSRef Ref(const std::string& path) {
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0) << path;
        return ref;
    }
    // Hidden entries are listed and the names sorted, so comparisons do not depend on order and
    // leftover dotfiles are caught; a folder that does not exist gives an empty list.
    static std::vector<std::string> Items(const std::string& folder) {
        std::vector<std::string> names;
        for (const QString& n :
             QDir(QString::fromStdString(folder))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            names.push_back(n.toStdString());
        return names;
    }

    // Saves content over the file at path with a backup, as the library does.
    static int SaveWithBackup(const std::string& path, const std::string& content) {
        FSRef target = Ref(path);
        CSafeSave save(&target, false);
        // A nonzero code from Start is returned as it is, before any content is written.
        if (int err = save.Start()) return err;
        // Writes to target.path rather than to path, because after Start the reference may name
        // the file the save will put in place of the target.
        Put(target.path, content);
        // Finish(true) keeps the old contents as a backup, which goes into a "[Backups]" folder
        // beside the file.
        return save.Finish(true);
    }

    static CCFDictionary Dict(const char* key, const char* value) {
        CCFDictionary dict;
        CFStringRef k = CFStringCreateWithCString(key, kCFStringEncodingUTF8);
        CFStringRef v = CFStringCreateWithCString(value, kCFStringEncodingUTF8);
        CFDictionarySetValue(dict.Get(), k, v);
        CFRelease(k);
        CFRelease(v);
        return dict;
    }

    // A file that cannot be read as a property list gives "<unreadable>", so a failed read shows
    // up in the assertion message instead of passing for some value.
    static std::string ValueOf(const std::string& path, const char* key) {
        CFDictionaryRef out = nullptr;
        if (!Read_PList(Ref(path), &out)) return "<unreadable>";
        CCFDictionary dict(const_cast<CFMutableDictionaryRef>(out), false);
        return dict.GetAs_SString(key).utf8_cstr();
    }

    QTemporaryDir i_dir;
    std::string i_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> i_saved;
};

// In both formats target.path must still equal path after the save, but the inode must change: the
// target was replaced by another file rather than rewritten in place.
TEST_F(SafeSaveTest, XmlAndJsonBothReplaceTheTargetThroughATemporaryFile) {
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "xml");
        const std::string path = Music(json ? "prefs.json" : "prefs.plist");
        Put(path, "old");
        FSRef target = Ref(path);
        const ino_t before = target.ino;
        // A non-ASCII title checks that the text survives the write and the read as UTF-8.
        ASSERT_EQ(Write_PList(Dict("Title", "Grün").Get(), &target, CPlistFormat(json)), 0);
        EXPECT_EQ(target.path, path);
        EXPECT_NE(Ref(path).ino, before);
        EXPECT_EQ(ValueOf(path, "Title"), "Grün");
        // The first character is enough to tell the formats apart: "{" for JSON, "<" for XML.
        EXPECT_EQ(ReadFileText(path).substr(0, 1), json ? "{" : "<");
        EXPECT_TRUE(Items(TempRoot()).empty());
    }
}

TEST_F(SafeSaveTest, JsonOfAnEmptyDictionaryOnOneLine) {
    Put(Music("empty.json"), "junk");
    FSRef target = Ref(Music("empty.json"));
    CCFDictionary empty;
    // With this format an empty dictionary must come out as exactly "{}", with no spaces or line
    // break, replacing the old junk entirely.
    ASSERT_EQ(Write_PList(empty.Get(), &target, CPlistFormat(true, -1)), 0);
    EXPECT_EQ(ReadFileText(Music("empty.json")), "{}");
}

// The file does not exist before WritePList, so this covers creating a new file rather than
// replacing one.
TEST_F(SafeSaveTest, ReferenceSavesANewFileAndReadsItBack) {
    CFileRef ref(SuperString(Music("new.plist").c_str()));
    ASSERT_EQ(ref.WritePList(Dict("a", "b").Get()), 0);
    CFDictionaryRef out = ref.CopyContentsAsDict();
    CCFDictionary back(const_cast<CFMutableDictionaryRef>(out), false);
    EXPECT_EQ(back.GetAs_SString("a"), SuperString("b"));
}

// Three backed-up saves over v0: the first backup takes the bare name, and later ones get " 1", "
// 2" before the extension, so the folder holds v0, v1 and v2 and the file holds v3.
TEST_F(SafeSaveTest, ThreeSavesWithBackupsAreNumbered) {
    const std::string path = Music("Songs.vtd");
    Put(path, "v0");
    for (const char* content : {"v1", "v2", "v3"}) ASSERT_EQ(SaveWithBackup(path, content), 0);
    const std::string backups = Music("Songs.vtd [Backups]");
    EXPECT_EQ(Items(backups), (std::vector<std::string>{"Songs 1.vtd", "Songs 2.vtd", "Songs.vtd"}));
    EXPECT_EQ(ReadFileText(backups + "/Songs.vtd"), "v0");
    EXPECT_EQ(ReadFileText(backups + "/Songs 1.vtd"), "v1");
    EXPECT_EQ(ReadFileText(backups + "/Songs 2.vtd"), "v2");
    EXPECT_EQ(ReadFileText(path), "v3");

    // When the name has no extension, the number goes at the end of the name.
    Put(Music("Songs"), "x0");
    for (const char* content : {"x1", "x2"}) ASSERT_EQ(SaveWithBackup(Music("Songs"), content), 0);
    EXPECT_EQ(Items(Music("Songs [Backups]")), (std::vector<std::string>{"Songs", "Songs 1"}));
}

// A stray file named like the next backup, placed beside the target, is moved into the backups
// folder under that name, and the new backup of v1 takes the following number, 2.
TEST_F(SafeSaveTest, StrayItemOfTheBackupNameJoinsTheBackups) {
    const std::string path = Music("Songs.vtd");
    Put(path, "v0");
    ASSERT_EQ(SaveWithBackup(path, "v1"), 0);
    Put(Music("Songs 1.vtd"), "stray");
    ASSERT_EQ(SaveWithBackup(path, "v2"), 0);
    const std::string backups = Music("Songs.vtd [Backups]");
    EXPECT_EQ(Items(backups), (std::vector<std::string>{"Songs 1.vtd", "Songs 2.vtd", "Songs.vtd"}));
    EXPECT_EQ(ReadFileText(backups + "/Songs 1.vtd"), "stray");
    EXPECT_EQ(ReadFileText(backups + "/Songs 2.vtd"), "v1");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Music("Songs 1.vtd"))));
}

// An empty file has nothing worth keeping, so a save with backup replaces it and puts nothing in
// the backups folder.
TEST_F(SafeSaveTest, EmptyTargetIsReplacedNotBackedUp) {
    const std::string path = Music("Songs.vtd");
    Put(path, "");
    ASSERT_EQ(SaveWithBackup(path, "v1"), 0);
    EXPECT_EQ(ReadFileText(path), "v1");
    EXPECT_TRUE(Items(Music("Songs.vtd [Backups]")).empty());
}

// step is the step name the fault hook answers, code the value it returns there, backup whether
// the save goes through SaveWithBackup, and alert and sendLog whether each of the two messages
// must appear in the log.
struct FaultCase {
    const char* step;
    int code;
    bool backup;
    bool alert;
    bool sendLog;
};

TEST_F(SafeSaveTest, FailureAtAnyStepLeavesThePreviousFileAndSaysSo) {
    // Of the replace faults, only the -48 case asks for the log file, and the -1 case shows
    // neither message, yet it is still returned as the error.
    const std::vector<FaultCase> cases = {
        {"write", -36, false, true, false},  {"replace", -34, false, true, false},
        {"replace", -48, false, true, true}, {"replace", -1, false, false, false},
        {"backup", -36, true, true, false},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.code));
        const std::string path = Music("Songs.plist");
        Put(path, "");
        FSRef first = Ref(path);
        ASSERT_EQ(Write_PList(Dict("v", "old").Get(), &first, CPlistFormat()), 0);
        // A first backed-up save that writes the same text again creates the backups folder
        // holding one backup, while "old" stays in the file.
        if (c.backup) {
            ASSERT_EQ(SaveWithBackup(path, ReadFileText(path)), 0);
        }
        const auto backupsBefore = Items(Music("Songs.plist [Backups]"));

        // The hook holds a reference to the loop variable c, so it is cleared before the iteration
        // ends and c is gone.
        SetSafeSaveFaultHook([&c](const char* step) { return std::string(step) == c.step ? c.code : 0; });
        FSRef target = Ref(path);
        // The copy is compared after the failed save: a failure must leave the caller's reference
        // exactly as it was.
        const FSRef original = target;
        int err = 0;
        const std::string log = Capture([&] {
            if (c.backup)
                err = SaveWithBackup(path, "new");
            else
                err = Write_PList(Dict("v", "new").Get(), &target, CPlistFormat());
        });
        SetSafeSaveFaultHook(nullptr);

        EXPECT_EQ(err, c.code);
        EXPECT_EQ(ValueOf(path, "v"), "old");
        EXPECT_EQ(target.path, original.path);
        EXPECT_EQ(target, original);
        EXPECT_TRUE(Items(TempRoot()).empty());
        EXPECT_EQ(Items(Music("Songs.plist [Backups]")), backupsBefore);
        EXPECT_EQ(log.find("There was an error saving the file “Songs.plist”") != std::string::npos, c.alert);
        EXPECT_EQ(log.find("Please Send the log file") != std::string::npos, c.sendLog);
        // Removing the backups lets the next case start with none; the file itself is written
        // afresh at the top of the loop.
        QDir(QString::fromStdString(Music("Songs.plist [Backups]"))).removeRecursively();
    }
}

// For a target already inside the program's temporary folder, Start does not redirect the save:
// the reference stays the same, and after Finish only the file itself is in the folder.
TEST_F(SafeSaveTest, TargetInTheTemporaryFolderIsWrittenInPlace) {
    FSRef temp;
    ASSERT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
    const std::string path = temp.path + "/scratch.plist";
    Put(path, "old");
    FSRef target = Ref(path);
    CSafeSave save(&target, false);
    ASSERT_EQ(save.Start(), 0);
    EXPECT_FALSE(save.UsesTempFolder());
    EXPECT_EQ(target, Ref(path));
    Put(path, "new");
    EXPECT_EQ(save.Finish(false), 0);
    EXPECT_EQ(Items(temp.path), std::vector<std::string>{"scratch.plist"});
    EXPECT_EQ(ReadFileText(path), "new");
}

// A default FSRef has an empty name, and Start refuses it with -37 before doing anything.
TEST_F(SafeSaveTest, EmptyNameFailsTheStart) {
    FSRef target;
    CSafeSave save(&target, false);
    EXPECT_EQ(save.Start(), -37);
}

// While the lock on "Songs.vtd" is held, the other thread's lock on the same path in capitals must
// block; after 100 ms it has not entered, and releasing the lock lets it through.
TEST_F(SafeSaveTest, PathsDifferingInCaseShareOneLock) {
    std::atomic<bool> entered{false};
    std::optional<ScFileMutex> held;
    held.emplace(SuperString(Music("Songs.vtd").c_str()));
    std::thread other([&] {
        ScFileMutex lock(SuperString(Music("SONGS.VTD").c_str()));
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load());
    held.reset();
    other.join();
    EXPECT_TRUE(entered.load());
    // Another path is not held up, and the lock is recursive.
    ScFileMutex a(SuperString(Music("a").c_str()));
    // On the same thread a second lock on "A" while "a" is held would hang if the shared lock were
    // not recursive.
    ScFileMutex again(SuperString(Music("A").c_str()));
}

// A missing or empty file reads as an empty dictionary, while a damaged one is an error:
// CopyContentsAsDict throws -43 and GetAsPList returns -43.
TEST_F(SafeSaveTest, ContentsAsDictionaryOfMissingEmptyAndDamagedFiles) {
    Put(Music("empty.plist"), "");
    Put(Music("damaged.plist"), "<plist><dict><key>a</key>");
    for (const char* name : {"missing.plist", "empty.plist"}) {
        CFileRef ref(SuperString(Music(name).c_str()));
        CFDictionaryRef dict = ref.CopyContentsAsDict();
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(CFDictionaryGetCount(dict), 0);
        CFRelease(dict);
    }
    CFileRef damaged(SuperString(Music("damaged.plist").c_str()));
    // CFRelease is reached only when no exception is thrown.
    EXPECT_EQ(ThrownStatus([&] { CFRelease(damaged.CopyContentsAsDict()); }), -43);
    CFDictionaryRef out = nullptr;
    EXPECT_EQ(damaged.GetAsPList(&out), -43);
}

} // namespace
