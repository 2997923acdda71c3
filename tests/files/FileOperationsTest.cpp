// Trashing, deleting, renaming, temporary items, safe replacement and the
// volume questions on bare references, in a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/FileOperations.h"
#include "files/FileServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/OtherVolume.h"
#include "platform/files/FSXattr.h"
#include "support/TestHelpers.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the trash and replace tests: each test gets its own work folder under i_root, and
// i_trash names the home trash, whose "files" and "info" subfolders hold the trashed items and
// their .trashinfo records.
class FileOperations : public FileTestHome {
protected:
    // The base set-up runs first, before i_root and i_home are read here.
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/work";
        fs::create_directories(i_dir);
        // Only a path: nothing is created here, so a test sees this trash only once FSrMoveToTrash
        // or the test itself makes it.
        i_trash = i_home + "/.local/share/Trash";
    }
    std::string i_dir;
    std::string i_trash;
};

// The same name is trashed twice from the same folder, each time with new content, so the second
// pass must find "My Song.mp3" taken and fall back to "My Song 1.mp3".
TEST_F(FileOperations, TrashingTheSameNameTwiceKeepsBothUnderUniqueNamesWithRecords) {
    for (const char* content : {"first", "second"}) {
        MakeFile(i_dir + "/My Song.mp3", content);
        FSRef ref = RefOf(i_dir + "/My Song.mp3");
        ASSERT_EQ(FSrMoveToTrash(&ref), 0) << content;
        // The reference follows the object into the trash.
        EXPECT_EQ(ReadAll(ref.path), content);
        EXPECT_EQ(fs::path(ref.path).parent_path(), fs::path(i_trash + "/files"));
    }
    EXPECT_FALSE(fs::exists(i_dir + "/My Song.mp3"));
    EXPECT_EQ(ReadAll(i_trash + "/files/My Song.mp3"), "first");
    EXPECT_EQ(ReadAll(i_trash + "/files/My Song 1.mp3"), "second");
    // Each trashed item needs its own record named after its name in the trash, so two items give
    // exactly two records.
    EXPECT_EQ(Names(i_trash + "/info"),
              (std::set<std::string>{"My Song.mp3.trashinfo", "My Song 1.mp3.trashinfo"}));
    for (const char* record : {"My Song.mp3.trashinfo", "My Song 1.mp3.trashinfo"}) {
        const std::string text = ReadAll(i_trash + "/info/" + record);
        // rfind with a start of 0 only matches at position 0, so this checks that the record
        // begins with the header and then the Path line.
        EXPECT_EQ(text.rfind("[Trash Info]\nPath=", 0), 0u) << text;
        // Both came from the same place, written as a URL path.
        EXPECT_NE(text.find("Path=" + i_dir + "/My%20Song.mp3\n"), std::string::npos) << text;
        // The leading newline requires DeletionDate to start its own line, and "20" requires a
        // four-digit year beginning with 20.
        EXPECT_NE(text.find("\nDeletionDate=20"), std::string::npos) << text;
    }
}

// Table of trash collisions: each case fills the trash and the object's folder, trashes one
// object, and states the name it must get.
TEST_F(FileOperations, TrashNamesAreUniqueInTheTrashAndInTheObjectsOwnFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> inTrash;  // items of "files"
        std::vector<std::string> records;  // records of "info" without an item
        std::vector<std::string> besideIt; // other items of the object's folder
        // The object's own name in its folder before trashing.
        std::string name;
        // The name the object must end up with under "files", also the stem of its record.
        std::string trashedAs;
    };
    const Case cases[] = {
        {"free", {}, {}, {}, "Song.mp3", "Song.mp3"},
        {"taken in the trash", {"Song.mp3"}, {}, {}, "Song.mp3", "Song 1.mp3"},
        // The object is renamed in its own folder first, so the next name
        // must be free there as well.
        {"next one taken beside it", {"Song.mp3"}, {}, {"Song 1.mp3"}, "Song.mp3", "Song 2.mp3"},
        {"only a record left", {}, {"Take 9.wav"}, {}, "Take 9.wav", "Take 10.wav"},
        {"digits only", {"2024"}, {}, {}, "2024", "2024 1"},
        {"dot-file", {".DS_Store"}, {}, {}, ".DS_Store", " 1.DS_Store"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty trash, so names left by earlier cases cannot collide.
        fs::remove_all(i_trash);
        fs::create_directories(i_trash + "/files");
        fs::create_directories(i_trash + "/info");
        for (const std::string& name : c.inTrash) {
            MakeFile(i_trash + "/files/" + name, "old");
            MakeFile(i_trash + "/info/" + name + ".trashinfo", "[Trash Info]\n");
        }
        for (const std::string& name : c.records) MakeFile(i_trash + "/info/" + name + ".trashinfo", "x");
        // A fresh folder per case, so neighbours of one case do not block names in the next.
        const std::string folder = i_dir + "/case" + std::to_string(n++);
        for (const std::string& name : c.besideIt) MakeFile(folder + "/" + name, "neighbour");
        MakeFile(folder + "/" + c.name, "mine");

        FSRef ref = RefOf(folder + "/" + c.name);
        // Cases as traced: "Take 9.wav" with only a record left becomes "Take 10.wav", since a
        // record alone blocks a name and the trailing number counts on; "2024" becomes "2024 1";
        // ".DS_Store" becomes " 1.DS_Store", the number going before the dot with an empty stem.
        ASSERT_EQ(FSrMoveToTrash(&ref), 0);
        EXPECT_EQ(ref.path, i_trash + "/files/" + c.trashedAs);
        EXPECT_EQ(ReadAll(i_trash + "/files/" + c.trashedAs), "mine");
        EXPECT_TRUE(fs::exists(i_trash + "/info/" + c.trashedAs + ".trashinfo"));
        // Items already in the trash keep their content, so the new item never replaces one of
        // them.
        for (const std::string& name : c.inTrash) EXPECT_EQ(ReadAll(i_trash + "/files/" + name), "old");
        for (const std::string& name : c.besideIt) EXPECT_EQ(ReadAll(folder + "/" + name), "neighbour");
        // Only the neighbours remain, so no renamed copy of the object is left behind in its
        // folder.
        EXPECT_EQ(Names(folder).size(), c.besideIt.size());
    }
}

// Trashing "Song.mp3" takes "Song.xattr" along, but not "Song.cdg", even though it shares the
// stem.
TEST_F(FileOperations, TrashingCarriesTheSidecarAndLeavesWhatIsAlreadyInTheTrash) {
    MakeFile(i_dir + "/Song.mp3", "audio");
    MakeFile(i_dir + "/Song.xattr", "meta");
    MakeFile(i_dir + "/Song.cdg", "graphics");
    FSRef ref = RefOf(i_dir + "/Song.mp3");
    ASSERT_EQ(FSrMoveToTrash(&ref), 0);
    EXPECT_EQ(ReadAll(i_trash + "/files/Song.xattr"), "meta");
    EXPECT_EQ(Names(i_dir), (std::set<std::string>{"Song.cdg"}));

    // Already in the trash: nothing moves, no second record.
    const FSRef before = ref;
    // A second call on the reference that now points into the trash answers 0 and moves nothing.
    EXPECT_EQ(FSrMoveToTrash(&ref), 0);
    EXPECT_EQ(ref.path, before.path);
    EXPECT_EQ(Names(i_trash + "/files"), (std::set<std::string>{"Song.mp3", "Song.xattr"}));
    // Two records, one for the item and one for its sidecar, so the second call added none.
    EXPECT_EQ(Names(i_trash + "/info").size(), 2u);
}

// A missing object fails with -43 before anything else happens, so its sidecar is not moved or
// deleted.
TEST_F(FileOperations, AnObjectThatIsGoneMovesNothingNotEvenItsSidecar) {
    MakeFile(i_dir + "/Song.mp3");
    MakeFile(i_dir + "/Song.xattr", "meta");
    FSRef ref = RefOf(i_dir + "/Song.mp3");
    fs::remove(i_dir + "/Song.mp3");
    EXPECT_EQ(FSrMoveToTrash(&ref), -43);
    EXPECT_EQ(FSrDeleteFile(&ref, false), -43);
    EXPECT_EQ(ReadAll(i_dir + "/Song.xattr"), "meta");
}

TEST_F(FileOperations, DeletingTakesTheSidecarAlongAndLeavesNothingInTheTrash) {
    // Both values of the second argument must end the same way: the object and its sidecar are
    // gone and the trash holds neither an item nor a record.
    for (bool viaTrash : {false, true}) {
        SCOPED_TRACE(viaTrash);
        MakeFile(i_dir + "/Song.mp3", "audio");
        MakeFile(i_dir + "/Song.xattr", "meta");
        MakeFile(i_dir + "/Other.mp3", "stays");
        FSRef ref = RefOf(i_dir + "/Song.mp3");
        ASSERT_EQ(FSrDeleteFile(&ref, viaTrash), 0);
        // The unrelated file beside it stays, so only the object and its own sidecar are removed.
        EXPECT_EQ(Names(i_dir), (std::set<std::string>{"Other.mp3"}));
        EXPECT_TRUE(Names(i_trash + "/files").empty());
        EXPECT_TRUE(Names(i_trash + "/info").empty());
    }
}

// Every pairing of file and folder for the source and the taken name must answer -48 and leave
// both sides as they were.
TEST_F(FileOperations, RenameOntoATakenNameAnswersDuplicateAndTouchesNeither) {
    struct Case {
        const char* what;
        bool sourceIsFolder;
        bool takenIsFolder;
    };
    // An empty folder is what a plain rename would silently replace.
    const Case cases[] = {{"file onto file", false, false},
                          {"folder onto empty folder", true, true},
                          {"file onto empty folder", false, true},
                          {"folder onto file", true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = i_dir + "/r" + std::to_string(n++);
        if (c.sourceIsFolder)
            MakeFile(folder + "/a/inside.txt", "A");
        else
            MakeFile(folder + "/a", "A");
        if (c.takenIsFolder)
            fs::create_directories(folder + "/b");
        else
            MakeFile(folder + "/b", "B");

        FSRef ref = RefOf(folder + "/a");
        const FSRef before = ref;
        // -48 is the duplicate-name answer; the reference keeps its old path, as nothing moved.
        EXPECT_EQ(FSrRename(&ref, U("b")), -48);
        EXPECT_EQ(ref.path, before.path);
        // The source's content, or the file inside the source folder, is unchanged.
        EXPECT_EQ(ReadAll(c.sourceIsFolder ? folder + "/a/inside.txt" : folder + "/a"), "A");
        if (c.takenIsFolder)
            EXPECT_TRUE(fs::is_directory(folder + "/b") && fs::is_empty(folder + "/b"));
        else
            EXPECT_EQ(ReadAll(folder + "/b"), "B");
    }
}

// Each call makes a new folder with an all-digit name under the temporary root in the home cache,
// and the item, if any, inside it.
TEST_F(FileOperations, TemporaryItemsLiveInFreshClockNamedFolders) {
    short vRefNum = 0;
    // The volume number of the home is what FSrCreateTemp takes to choose the temporary root.
    ASSERT_EQ(FSrGetVRefNum(RefOf(i_home), &vRefNum), 0);
    const std::string temp = i_home + "/.cache/Sonvi/Temp";
    struct Case {
        FSCreateTempType kind;
        std::string name;
        std::string made; // the item's name; empty for the folder alone
        bool folder;
    };
    // NONE makes only the folder; FILE with an empty name gives a file named "temp"; a given name
    // is used as it stands.
    const Case cases[] = {{FSCreateTemp_NONE, "", "", true},
                          {FSCreateTemp_FILE, "", "temp", false},
                          {FSCreateTemp_FILE, "Song.pcm", "Song.pcm", false},
                          {FSCreateTemp_FOLDER, "Unpack", "Unpack", true}};
    std::set<std::string> clockFolders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        FSRef out;
        ASSERT_EQ(FSrCreateTemp(c.kind, &out, U(c.name), vRefNum), 0);
        EXPECT_EQ(fs::is_directory(out.path), c.folder);
        // When only the folder is made, out is the clock folder itself; otherwise the item's
        // parent is.
        const fs::path clock = c.made.empty() ? fs::path(out.path) : fs::path(out.path).parent_path();
        EXPECT_EQ(clock.parent_path(), fs::path(temp));
        if (!c.made.empty()) {
            EXPECT_EQ(fs::path(out.path).filename(), c.made);
        }
        const std::string clockName = clock.filename().string();
        EXPECT_FALSE(clockName.empty());
        EXPECT_EQ(clockName.find_first_not_of("0123456789"), std::string::npos) << clockName;
        clockFolders.insert(clockName);
    }
    // Four calls must give four different folder names, so a call never reuses a folder an earlier
    // call made.
    EXPECT_EQ(clockFolders.size(), std::size(cases));
    // Private to the user: other users must not see into it.
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    // No group or other permission bits may be set on the temporary root.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// A failed temp file or folder must log its own error and the general one, and must not leave its
// clock folder behind, in place or in the trash.
TEST_F(FileOperations, ATemporaryItemThatCannotBeMadeLeavesNoFolderBehind) {
    short vRefNum = 0;
    ASSERT_EQ(FSrGetVRefNum(RefOf(i_home), &vRefNum), 0);
    const std::string temp = i_home + "/.cache/Sonvi/Temp";
    // A song name longer than the file system allows.
    const SuperString tooLong = U(std::string(300, 'x') + ".pcm");
    struct Case {
        FSCreateTempType kind;
        const char* logged;
    };
    const Case cases[] = {{FSCreateTemp_FILE, "### Error creating temp file"},
                          {FSCreateTemp_FOLDER, "### Error creating temp folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        FSRef out;
        int status = 0;
        // Capture returns what was logged while the lambda ran; status is set inside it by
        // reference.
        const std::string log = Capture([&] { status = FSrCreateTemp(c.kind, &out, tooLong, vRefNum); });
        EXPECT_NE(status, 0);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("$$$ Error creating temp file"), std::string::npos) << log;
        // The clock-named folder made for it is gone, not left in the trash.
        EXPECT_TRUE(Names(temp).empty());
        EXPECT_TRUE(Names(i_trash + "/files").empty());
        EXPECT_TRUE(Names(i_trash + "/info").empty());
    }
}

// A name that fits on disk but whose record name would not fit makes the trash fail and leaves the
// object and its reference where they were.
TEST_F(FileOperations, ANameTheTrashCannotRecordLeavesTheObjectWhereItWas) {
    // Fits a folder, but not with ".trashinfo" after it.
    const std::string name = std::string(246, 's') + ".mp3";
    MakeFile(i_dir + "/" + name, "audio");
    FSRef ref = RefOf(i_dir + "/" + name);
    int status = 0;
    const std::string log = Capture([&] { status = FSrMoveToTrash(&ref); });
    EXPECT_NE(status, 0);
    EXPECT_NE(log.find("### Error moving file to trash"), std::string::npos) << log;
    // The reference is rewritten only on success, so it still points at the original path.
    EXPECT_EQ(ref.path, i_dir + "/" + name);
    EXPECT_EQ(ReadAll(i_dir + "/" + name), "audio");
    EXPECT_TRUE(Names(i_trash + "/files").empty());
}

// With the third argument true and the fourth false, the replacement's content takes the target's
// place and name, and the target reference is cleared.
TEST_F(FileOperations, ReplaceAndExchangeLeaveTheReferencesWhereTheContentIs) {
    MakeFile(i_dir + "/Library.xml", "old");
    MakeFile(i_dir + "/tmp/Library.xml", "new");
    FSRef target = RefOf(i_dir + "/Library.xml");
    FSRef replacement = RefOf(i_dir + "/tmp/Library.xml");
    // After this call the replacement's reference follows its content to the target's path, and
    // nothing is left at the old temporary path.
    ASSERT_EQ(FSrReplaceObject(&target, &replacement, true, false), 0);
    EXPECT_EQ(ReadAll(i_dir + "/Library.xml"), "new");
    EXPECT_EQ(replacement.path, i_dir + "/Library.xml");
    EXPECT_TRUE(target.IsNull());
    EXPECT_FALSE(fs::exists(i_dir + "/tmp/Library.xml"));

    MakeFile(i_dir + "/A.txt", "one");
    MakeFile(i_dir + "/tmp/B.txt", "two");
    FSRef a = RefOf(i_dir + "/A.txt");
    FSRef b = RefOf(i_dir + "/tmp/B.txt");
    // With the third argument false and the fourth true, the two contents change places and each
    // reference follows its own content.
    ASSERT_EQ(FSrReplaceObject(&a, &b, false, true), 0);
    EXPECT_EQ(ReadAll(i_dir + "/A.txt"), "two");
    EXPECT_EQ(ReadAll(i_dir + "/tmp/B.txt"), "one");
    EXPECT_EQ(b.path, i_dir + "/A.txt");
    EXPECT_EQ(a.path, i_dir + "/tmp/B.txt");
    EXPECT_EQ(ReadAll(b.path), "two");
    EXPECT_EQ(ReadAll(a.path), "one");
}

// Probe answer for a file system that refuses extended attributes, the errno reported when the
// operation is not supported.
int RefusesAttributes(const char*) {
    return EOPNOTSUPP;
}
// Probe answer for a file system that supports extended attributes, but where the file has none.
int KeepsAttributes(const char*) {
    return ENODATA;
}

// The sidecar travels only when asked and only where the target's file
// system refuses extended attributes; elsewhere it is left where it was.
TEST_F(FileOperations, ReplacingCarriesTheReplacementsSidecarOnlyWhenAskedAndNeeded) {
    // Eight combinations, traced with a tag such as "101" for refuses, carry, targetHasOne, each
    // in its own folder.
    for (bool refuses : {true, false}) {
        // The probe replaces the real extended-attribute check, so both file system behaviours can
        // be tested on one disk.
        FSSetXattrProbe(refuses ? RefusesAttributes : KeepsAttributes);
        for (bool carry : {true, false}) {
            for (bool targetHasOne : {true, false}) {
                const std::string tag = std::to_string(refuses) + std::to_string(carry) + std::to_string(targetHasOne);
                SCOPED_TRACE(tag);
                const std::string folder = i_dir + "/c" + tag;
                MakeFile(folder + "/Song.mp3", "old");
                if (targetHasOne) MakeFile(folder + "/Song.xattr", "old meta");
                MakeFile(folder + "/tmp/Song.mp3", "new");
                MakeFile(folder + "/tmp/Song.xattr", "new meta");
                FSRef target = RefOf(folder + "/Song.mp3");
                FSRef replacement = RefOf(folder + "/tmp/Song.mp3");
                ASSERT_EQ(FSrReplaceObject(&target, &replacement, carry, false), 0);
                EXPECT_EQ(ReadAll(folder + "/Song.mp3"), "new");
                // Only this combination moves the replacement's sidecar over the target's, and the
                // temporary sidecar is gone.
                if (carry && refuses) {
                    EXPECT_EQ(ReadAll(folder + "/Song.xattr"), "new meta");
                    EXPECT_FALSE(fs::exists(folder + "/tmp/Song.xattr"));
                } else {
                    // Otherwise the target keeps whatever sidecar it had, and the replacement's
                    // sidecar stays in its temporary folder.
                    EXPECT_EQ(fs::exists(folder + "/Song.xattr"), targetHasOne);
                    EXPECT_EQ(ReadAll(folder + "/tmp/Song.xattr"), "new meta");
                }
            }
        }
    }
    FSSetXattrProbe(nullptr);
}

// When the two objects are on different volumes, the contents are still exchanged: the old content
// ends on the other volume under the replacement's name.
TEST_F(FileOperations, ReplacingAcrossVolumesExchangesByHand) {
    OtherVolume other(i_root);
    // A second volume may not be available on the test machine; the test is then skipped, not
    // failed.
    if (!other.ok()) GTEST_SKIP() << other.why();
    MakeFile(i_dir + "/Library.xml", "old");
    MakeFile(other.path() + "/Library.xml", "new");
    FSRef target = RefOf(i_dir + "/Library.xml");
    FSRef replacement = RefOf(other.path() + "/Library.xml");
    ASSERT_EQ(FSrReplaceObject(&target, &replacement, false, false), 0);
    EXPECT_EQ(ReadAll(i_dir + "/Library.xml"), "new");
    EXPECT_EQ(ReadAll(replacement.path), "new");
    EXPECT_EQ(replacement.path, i_dir + "/Library.xml");
    // The old content went to where the replacement was, under its name.
    EXPECT_EQ(target.path, other.path() + "/Library.xml");
    EXPECT_EQ(ReadAll(other.path() + "/Library.xml"), "old");
    EXPECT_EQ(Names(i_dir), (std::set<std::string>{"Library.xml"}));
    EXPECT_EQ(Names(other.path()), (std::set<std::string>{"Library.xml"}));
}

// An object on another volume goes to the trash at that volume's top, with its own record, and the
// home trash stays empty.
TEST_F(FileOperations, TrashOnAnotherVolumeIsTheTrashAtItsTop) {
    OtherVolume other(i_root, true);
    if (!other.ok()) GTEST_SKIP() << other.why();
    MakeFile(other.path() + "/Song.mp3", "away");
    FSRef ref = RefOf(other.path() + "/Song.mp3");
    ASSERT_EQ(FSrMoveToTrash(&ref), 0);
    EXPECT_EQ(fs::path(ref.path).parent_path(), fs::path(other.trash() + "/files"));
    EXPECT_EQ(ReadAll(ref.path), "away");
    const std::string record =
        ReadAll(other.trash() + "/info/" + fs::path(ref.path).filename().string() + ".trashinfo");
    // The record's Path is the object's full original path on that volume.
    EXPECT_NE(record.find("Path=" + other.path() + "/Song.mp3\n"), std::string::npos) << record;
    EXPECT_TRUE(Names(i_trash + "/files").empty());
    struct stat st {};
    ASSERT_EQ(stat(other.trash().c_str(), &st), 0);
    // As with the temporary root, the volume's trash has no group or other permission bits.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// Work folder and home share a volume; a volume root counts as a volume and the work folder does
// not.
TEST_F(FileOperations, VolumeQuestions) {
    bool same = false;
    EXPECT_EQ(FSrOnSameVolume(RefOf(i_dir), RefOf(i_home), &same), 0);
    EXPECT_TRUE(same);

    FSRef root;
    ASSERT_EQ(FSrGetParentVolume(RefOf(i_dir), &root), 0);
    bool isVolume = false;
    EXPECT_EQ(FSrIsVolume(root, &isVolume), 0);
    EXPECT_TRUE(isVolume);
    EXPECT_EQ(FSrIsVolume(RefOf(i_dir), &isVolume), 0);
    EXPECT_FALSE(isVolume);

    FSRef gone = RefOf(MakeFile(i_dir + "/gone.txt"));
    fs::remove(gone.path);
    same = true;
    // A missing object answers -43 and still writes false into the result, so a caller never reads
    // a stale true.
    EXPECT_EQ(FSrOnSameVolume(gone, RefOf(i_dir), &same), -43);
    EXPECT_FALSE(same);

    OtherVolume other(i_root);
    if (!other.ok()) GTEST_SKIP() << other.why();
    EXPECT_EQ(FSrOnSameVolume(RefOf(other.path()), RefOf(i_dir), &same), 0);
    EXPECT_FALSE(same);
    // Its root is the mount point, not "/" above it.
    ASSERT_EQ(FSrGetParentVolume(RefOf(other.path()), &root), 0);
    // The other volume is mounted at "/dev/shm", so the volume root is that mount point.
    EXPECT_EQ(root.path, "/dev/shm");
    short vRefNum = 0;
    ASSERT_EQ(FSrGetVRefNum(RefOf(other.path()), &vRefNum), 0);
    SuperString name;
    EXPECT_EQ(FSrGetVolumeName(vRefNum, &name), 0);
    // The volume name is the last part of the mount point's path.
    EXPECT_EQ(std::string(name.utf8_cstr()), "shm");
}

// Checking whether a folder is writable must not touch a user file named "write_test" and must
// leave no file of its own behind.
TEST_F(FileOperations, WriteProbeIsItsOwnAndLeavesTheUsersFilesAlone) {
    MakeFile(i_dir + "/write_test", "the user's");
    EXPECT_TRUE(FSrCanWriteToFolder(RefOf(i_dir)));
    EXPECT_EQ(ReadAll(i_dir + "/write_test"), "the user's");
    EXPECT_EQ(Names(i_dir), (std::set<std::string>{"write_test"}));
    EXPECT_TRUE(Names(i_trash + "/files").empty());

    fs::create_directories(i_dir + "/sub");
    const FSRef gone = RefOf(i_dir + "/sub");
    fs::remove(i_dir + "/sub");
    // A folder that has been removed answers false instead of failing.
    EXPECT_FALSE(FSrCanWriteToFolder(gone));
    // Even root cannot make files here.
    EXPECT_FALSE(FSrCanWriteToFolder(RefOf("/proc/self")));
}

} // namespace
