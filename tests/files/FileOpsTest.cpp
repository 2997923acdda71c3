// Creating, linking, duplicating, renaming, moving and copying through file
// references, in a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/CFileRef.h"
#include "files/FileCopy.h"
#include "files/FolderListing.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "threads/CTaskMgr.h"

namespace fs = std::filesystem;

namespace {

// Runs body and returns the int it throws, or 0 if it throws nothing; any other exception type
// passes through to the test.
int Thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (int err) {
        return err;
    }
    return 0;
}

// Fixture giving each test its own work folder under i_root, after the base set-up has run.
class FileOps : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/work";
        fs::create_directories(i_dir);
    }
    std::string i_dir;
};

// CreateFile makes the missing file and leaves the reference pointing at it.
TEST_F(FileOps, CreateFileMakesTheMissingFileAndFollowsIt) {
    CFileRef ref(U(i_dir + "/new.txt"));
    ref.CreateFile();
    EXPECT_TRUE(fs::is_regular_file(i_dir + "/new.txt"));
    ASSERT_TRUE(ref.HasRef());
    EXPECT_EQ(ref.refP()->path, i_dir + "/new.txt");
    // A second call leaves the existing file and its content alone.
    MakeFile(i_dir + "/new.txt", "kept");
    CFileRef again(U(i_dir + "/new.txt"));
    again.CreateFile();
    EXPECT_EQ(ReadAll(i_dir + "/new.txt"), "kept");
}

// With an empty name the alias takes the target's name; with a name it takes that name; the alias
// is a symbolic link that Resolve follows back to the target.
TEST_F(FileOps, AliasFileIsNamedAfterTheTargetWhenNoNameIsGivenAndResolves) {
    MakeFile(i_dir + "/target/Song.mp3", "audio");
    fs::create_directories(i_dir + "/links");
    CFileRef target(U(i_dir + "/target/Song.mp3"));
    CFileRef folder(U(i_dir + "/links"));
    const FSRef link = folder.CreateAliasFile(target, SuperString());
    EXPECT_EQ(link.path, i_dir + "/links/Song.mp3");
    EXPECT_TRUE(fs::is_symlink(link.path));
    EXPECT_EQ(folder.path(), U(i_dir + "/links")); // the folder reference stays

    const FSRef named = folder.CreateAliasFile(target, U("Other"));
    EXPECT_EQ(named.path, i_dir + "/links/Other");

    CFileRef viaLink(link);
    viaLink.Resolve();
    EXPECT_EQ(viaLink.refP()->path, i_dir + "/target/Song.mp3");
}

// "Song 1.mp3" is taken, so the duplicate becomes "Song 2.mp3", and the reference moves to the
// copy while the original stays.
TEST_F(FileOps, DuplicateGivesNumberedUniqueNames) {
    MakeFile(i_dir + "/Song.mp3", "data");
    MakeFile(i_dir + "/Song 1.mp3", "taken");
    CFileRef ref(U(i_dir + "/Song.mp3"));
    ref.Duplicate();
    EXPECT_EQ(ref.refP()->path, i_dir + "/Song 2.mp3");
    EXPECT_EQ(ReadAll(i_dir + "/Song 2.mp3"), "data");
    EXPECT_EQ(ReadAll(i_dir + "/Song 1.mp3"), "taken");

    // A copy of a numbered copy counts on from its number.
    CFileRef copy(U(i_dir + "/Song 2.mp3"));
    // Duplicating "Song 2.mp3" gives "Song 3.mp3", not "Song 2 1.mp3".
    copy.Duplicate();
    EXPECT_EQ(copy.refP()->path, i_dir + "/Song 3.mp3");
}

// "A 9.txt" with "A 10.txt" also present becomes "A 11.txt", the number counting on past the taken
// ones; "x.tar.gz" gets its number before the last dot only.
TEST_F(FileOps, UniqueNameRules) {
    struct Case {
        std::vector<std::string> present;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "Free.txt", "Free.txt"},
        {{"A.txt"}, "A.txt", "A 1.txt"},
        {{"A 9.txt", "A 10.txt"}, "A 9.txt", "A 11.txt"},
        {{"Folder"}, "Folder", "Folder 1"},
        {{".hidden"}, ".hidden", " 1.hidden"},
        {{"x.tar.gz"}, "x.tar.gz", "x.tar 1.gz"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = i_dir + "/u" + std::to_string(n++);
        fs::create_directories(dir);
        for (const std::string& p : c.present) MakeFile(dir + "/" + p);
        SuperString name = U(c.name);
        // changed starts true so the free-name case shows that FSrUniqueName writes false.
        bool changed = true;
        EXPECT_EQ(FSrUniqueName(RefOf(dir), &name, &changed), 0);
        EXPECT_EQ(std::string(name.utf8_cstr()), c.expected) << c.name;
        EXPECT_EQ(changed, c.expected != c.name);
    }
}

// A rename onto a taken name throws -48 and leaves both files as they were; a free name moves the
// file and the reference.
TEST_F(FileOps, RenameFollowsTheObjectAndNeverOverwrites) {
    MakeFile(i_dir + "/a.txt", "A");
    MakeFile(i_dir + "/b.txt", "B");
    CFileRef ref(U(i_dir + "/a.txt"));
    EXPECT_EQ(Thrown([&] { ref.Rename(U("b.txt")); }), -48);
    EXPECT_EQ(ReadAll(i_dir + "/b.txt"), "B");
    EXPECT_EQ(ReadAll(i_dir + "/a.txt"), "A");

    ref.Rename(U("c.txt"));
    EXPECT_EQ(ref.refP()->path, i_dir + "/c.txt");
    EXPECT_EQ(ReadAll(i_dir + "/c.txt"), "A");
    EXPECT_FALSE(fs::exists(i_dir + "/a.txt"));
}

// An empty name keeps the object's own name in the destination; a given name renames it there; the
// reference follows in both cases.
TEST_F(FileOps, MoveKeepsOrChangesTheNameAndFollowsTheObject) {
    MakeFile(i_dir + "/src/one.txt", "1");
    MakeFile(i_dir + "/src/two.txt", "2");
    fs::create_directories(i_dir + "/dst");
    const FSRef dst = RefOf(i_dir + "/dst");

    CFileRef one(U(i_dir + "/src/one.txt"));
    one.Move(dst, SuperString());
    EXPECT_EQ(one.refP()->path, i_dir + "/dst/one.txt");

    CFileRef two(U(i_dir + "/src/two.txt"));
    two.Move(dst, U("renamed.txt"));
    EXPECT_EQ(two.refP()->path, i_dir + "/dst/renamed.txt");
    EXPECT_EQ(ReadAll(i_dir + "/dst/renamed.txt"), "2");
    EXPECT_TRUE(fs::is_empty(i_dir + "/src"));
}

// Moving onto a taken name puts the occupant in the trash; the search covers all of i_root, which
// holds the home and its trash.
TEST_F(FileOps, MoveOntoATakenNameSendsTheOccupantToTheTrash) {
    MakeFile(i_dir + "/src/song.txt", "new");
    MakeFile(i_dir + "/dst/song.txt", "old");
    CFileRef ref(U(i_dir + "/src/song.txt"));
    ref.Move(RefOf(i_dir + "/dst"), SuperString());
    EXPECT_EQ(ReadAll(i_dir + "/dst/song.txt"), "new");
    // The old one is kept in the trash, not lost.
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(i_root))
        if (e.path().filename() == "song.txt" && e.path().string().find("Trash") != std::string::npos)
            found = ReadAll(e.path()) == "old";
    EXPECT_TRUE(found);
}

// 700 KiB with one changed byte, so a copy that loses or shifts data fails the content check; the
// task records the total size and all bytes written.
TEST_F(FileOps, CopyIntoReportsProgressToTheTask) {
    std::string big(700 * 1024, 'q');
    big[12345] = 'Z';
    MakeFile(i_dir + "/big.bin", big);
    fs::create_directories(i_dir + "/dst");
    CFileRef source(U(i_dir + "/big.bin"));
    CFileRef folder(U(i_dir + "/dst"));
    CTask task(U("Copy"), 0, nullptr);
    FSRef copy;
    EXPECT_EQ(source.CopyInto(folder, SuperString(), false, &task, &copy), 0);
    EXPECT_EQ(copy.path, i_dir + "/dst/big.bin");
    EXPECT_EQ(ReadAll(copy.path), big);
    EXPECT_EQ(task.i_progData.size, big.size());
    EXPECT_EQ(task.i_progData.written, big.size());
}

// With the skip flag, a taken name is left alone and the returned reference stays null; a
// "~"-prefixed name in the destination also counts as taken, so "other.txt" is not copied.
TEST_F(FileOps, CopyIntoWithSkipLeavesATakenNameAlone) {
    MakeFile(i_dir + "/song.txt", "new");
    MakeFile(i_dir + "/dst/song.txt", "old");
    MakeFile(i_dir + "/dst/~other.txt", "tilde");
    MakeFile(i_dir + "/other.txt", "new");
    CFileRef folder(U(i_dir + "/dst"));
    for (const char* name : {"song.txt", "other.txt"}) {
        CFileRef source(U(i_dir + "/" + name));
        FSRef copy;
        EXPECT_EQ(source.CopyInto(folder, SuperString(), true, nullptr, &copy), 0) << name;
        EXPECT_TRUE(copy.IsNull()) << name;
    }
    EXPECT_EQ(ReadAll(i_dir + "/dst/song.txt"), "old");
    EXPECT_FALSE(fs::exists(i_dir + "/dst/other.txt"));
    // Without the flag the copy replaces the content.
    CFileRef source(U(i_dir + "/song.txt"));
    EXPECT_EQ(source.CopyInto(folder, SuperString(), false), 0);
    EXPECT_EQ(ReadAll(i_dir + "/dst/song.txt"), "new");
}

// The target need not exist: its folder and name say where the copy goes.
TEST_F(FileOps, CopyToAFileThatDoesNotExistYetUsesItsFolderAndName) {
    MakeFile(i_dir + "/a.txt", "content");
    fs::create_directories(i_dir + "/dst");
    CFileRef source(U(i_dir + "/a.txt"));
    CFileRef target(U(i_dir + "/dst/b.txt"));
    EXPECT_EQ(source.CopyTo(target), 0);
    EXPECT_EQ(ReadAll(i_dir + "/dst/b.txt"), "content");
}

// Copying into the source's own folder under the same name answers -48 before anything is opened
// for writing.
TEST_F(FileOps, CopyOntoItselfNeverTruncatesTheSource) {
    MakeFile(i_dir + "/a.txt", "precious");
    CFileRef source(U(i_dir + "/a.txt"));
    CFileRef folder(U(i_dir));
    EXPECT_EQ(source.CopyInto(folder, SuperString(), false), -48);
    EXPECT_EQ(ReadAll(i_dir + "/a.txt"), "precious");
}

// A folder copy takes its whole tree, copies a symbolic link as a link rather than what it points
// to, and moves the reference to the copy.
TEST_F(FileOps, FolderCopiesWithItsTreeAndLinksStayLinks) {
    MakeFile(i_dir + "/tree/a.txt", "A");
    MakeFile(i_dir + "/tree/sub/b.txt", "B");
    MakeFile(i_root + "/outside/secret.txt", "S");
    fs::create_symlink(i_root + "/outside", i_dir + "/tree/out");
    fs::create_directories(i_dir + "/dst");
    CFileRef tree(U(i_dir + "/tree"));
    CFileRef folder(U(i_dir + "/dst"));
    tree.CopyIntoRef(folder, U("copy"), false);
    EXPECT_EQ(tree.refP()->path, i_dir + "/dst/copy");
    EXPECT_EQ(ReadAll(i_dir + "/dst/copy/a.txt"), "A");
    EXPECT_EQ(ReadAll(i_dir + "/dst/copy/sub/b.txt"), "B");
    EXPECT_TRUE(fs::is_symlink(i_dir + "/dst/copy/out"));

    // Into its own tree it would never end.
    CFileRef again(U(i_dir + "/dst/copy"));
    CFileRef inside(U(i_dir + "/dst/copy/sub"));
    // Copying a folder into its own subfolder answers -50 and makes nothing.
    EXPECT_EQ(again.CopyInto(inside, SuperString(), false), -50);
    EXPECT_FALSE(fs::exists(i_dir + "/dst/copy/sub/copy"));
}

// The filter drops every name that does not start with the given prefix, the match being
// case-sensitive, and also drops objects that no longer exist.
TEST_F(FileOps, RemoveIfNotMyFileKeepsOnlyNamesWithThePrefix) {
    for (const char* name : {"sonvi.log", "sonvi 2.log", "other.log", "Sonvi.log"})
        MakeFile(i_dir + "/" + name);
    std::vector<FSRef> refs;
    ASSERT_EQ(FSrGetCatInfoBulk(RefOf(i_dir), refs), 0);
    FSRef gone = RefOf(i_dir + "/other.log");
    fs::remove(i_dir + "/other.log"); // a name that can no longer be read goes too
    refs.erase(std::remove_if(refs.begin(), refs.end(), RefVec_RemoveIf_NotMyFile(U("sonvi"))), refs.end());
    std::vector<std::string> kept;
    for (const FSRef& r : refs) kept.push_back(r.path.substr(i_dir.size() + 1));
    EXPECT_EQ(kept, (std::vector<std::string>{"sonvi 2.log", "sonvi.log"}));
}

} // namespace
