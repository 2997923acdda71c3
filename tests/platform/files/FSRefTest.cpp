/*
 * Tests FSRef, a file reference built on POSIX paths. The fixture makes a temporary folder in
 * SetUp, resolves it with realpath, and removes it in TearDown. Make writes a file and creates its
 * parent folders, Read returns a file's bytes, and Ref builds a reference while expecting success.
 * The cases check the errno-to-status table, identity across different paths, verification after a
 * rename, catalogue data, renames that never replace, name checks, exchange, links treated as
 * alias files, ScResolvedFolders caching, Unicode normalization, and volume numbers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/FSRef.h"
#include "platform/files/ScResolvedFolders.h"

namespace {

class FSRefTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/sonvi-fsref-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        // The folder is resolved so expected paths match those Ref returns, since references
        // resolve the folders on their way.
        ASSERT_NE(realpath(pattern, real), nullptr);
        i_dir = real;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing.
        std::filesystem::remove_all(i_dir, ignored);
    }
    std::string Make(const std::string& name, const std::string& content = "data") {
        std::string path = i_dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    FSRef Ref(const std::string& path) {
        FSRef ref;
        // ASSERT cannot be used in a function returning a value, so a failure is recorded and the
        // reference is still returned.
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0) << path;
        return ref;
    }
    std::string i_dir;
};

TEST(FSErrTable, MapsEveryNamedErrno) {
    // Some errno values share a status: EACCES and EPERM both give -5000, and EBUSY and ENOTEMPTY
    // both give -47.
    const std::pair<int, int> table[] = {{0, 0},           {ENOENT, -43}, {EEXIST, -48},  {EACCES, -5000},
                                         {EPERM, -5000},   {ENOSPC, -34}, {EIO, -36},     {EBUSY, -47},
                                         {ENOTEMPTY, -47}, {EINVAL, -50}, {ENOMEM, -108}, {EXDEV, -1303}};
    for (auto [err, status] : table) EXPECT_EQ(FSErrFromErrno(err), status) << err;
}

TEST_F(FSRefTest, SameObjectByDeviceAndInodeWhateverThePath) {
    Make("a/song.mp3");
    std::filesystem::create_directory_symlink(i_dir + "/a", i_dir + "/link");
    FSRef direct = Ref(i_dir + "/a/song.mp3");
    FSRef viaLink = Ref(i_dir + "/link/song.mp3");
    FSRef dotted = Ref(i_dir + "/a/../a/./song.mp3");
    // References reached through a link or through "." and ".." compare equal to the direct one.
    EXPECT_EQ(direct, viaLink);
    EXPECT_EQ(direct, dotted);
    // Folders on the way are resolved; the name is kept.
    EXPECT_EQ(viaLink.path, i_dir + "/a/song.mp3");
    FSRef other = Ref(Make("a/other.mp3"));
    EXPECT_NE(direct, other);
}

TEST_F(FSRefTest, ARenamedObjectNoLongerVerifiesAtItsOldPath) {
    FSRef ref = Ref(Make("old.txt"));
    EXPECT_EQ(FSVerifyRef(ref), 0);
    ASSERT_EQ(rename((i_dir + "/old.txt").c_str(), (i_dir + "/new.txt").c_str()), 0);
    // After the rename, the old path fails with -43, the same status the table gives ENOENT.
    EXPECT_EQ(FSVerifyRef(ref), -43);
    std::string path;
    EXPECT_EQ(FSRefMakePath(ref, &path), -43);
    // Another object now at the old path is not the referenced one.
    Make("old.txt");
    // A new file at the old path has a different identity, so verification still fails.
    EXPECT_EQ(FSVerifyRef(ref), -43);
    FSRef missing;
    EXPECT_EQ(FSPathMakeRef(i_dir + "/nothing", &missing), -43);
    // A path that goes through a regular file fails with -120, which differs from a missing entry
    // (-43).
    EXPECT_EQ(FSPathMakeRef(i_dir + "/old.txt/below", &missing), -120);
}

TEST_F(FSRefTest, CatalogueInformation) {
    Make("f/one", "12345");
    Make("f/.two");
    FSRef folder = Ref(i_dir + "/f");
    FSCatalogInfo info;
    std::string name;
    FSRef parent;
    ASSERT_EQ(FSGetCatalogInfo(folder, kFSCatInfoGettableInfo, &info, &name, &parent), 0);
    EXPECT_TRUE(info.nodeFlags & kFSNodeIsDirectoryMask);
    // The valence counts the hidden ".two" as well.
    EXPECT_EQ(info.valence, 2u);
    EXPECT_EQ(name, "f");
    EXPECT_EQ(parent, Ref(i_dir));
    EXPECT_LT(info.volume, 0);
    EXPECT_GT(info.createDate, 0);

    ASSERT_EQ(FSGetCatalogInfo(Ref(i_dir + "/f/one"), kFSCatInfoGettableInfo, &info, nullptr, nullptr), 0);
    EXPECT_FALSE(info.nodeFlags & kFSNodeIsDirectoryMask);
    EXPECT_EQ(info.dataLogicalSize, 5u);

    FSRef root = Ref("/"), rootParent;
    ASSERT_EQ(FSGetCatalogInfo(root, kFSCatInfoNone, nullptr, &name, &rootParent), 0);
    // The root's parent is the root itself, and an empty path names the root.
    EXPECT_EQ(rootParent, root);
    EXPECT_EQ(Ref(""), root);
}

TEST_F(FSRefTest, RenamesNeverReplace) {
    FSRef a = Ref(Make("a.txt", "A"));
    Make("b.txt", "B");
    // Renaming onto an existing name fails with -48, leaves b.txt untouched, and leaves the
    // reference's path unchanged.
    EXPECT_EQ(FSRenameNoReplace(&a, "b.txt"), -48);
    EXPECT_EQ(Read(i_dir + "/b.txt"), "B");
    EXPECT_EQ(a.path, i_dir + "/a.txt");
    // A successful rename updates the reference's path in place.
    EXPECT_EQ(FSRenameNoReplace(&a, "c.txt"), 0);
    EXPECT_EQ(a.path, i_dir + "/c.txt");
    EXPECT_EQ(FSVerifyRef(a), 0);

    FSRef folder = Ref(i_dir);
    FSRef made;
    // Creating a file or a folder under an existing name fails with the same -48.
    EXPECT_EQ(FSCreateFile(folder, "c.txt", &made), -48);
    EXPECT_EQ(FSCreateFolder(folder, "c.txt", &made), -48);
}

TEST_F(FSRefTest, NamesThatClimbOutAreRefused) {
    Make("inner/file");
    FSRef folder = Ref(i_dir + "/inner");
    FSRef out;
    // Names that are ".", "..", empty, contain a slash, or are absolute are refused with -37 by
    // lookup, by creation and by rename.
    for (const char* name : {"..", ".", "", "a/b", "/etc"}) {
        EXPECT_EQ(FSMakeChildRef(folder, name, &out), -37) << name;
        EXPECT_EQ(FSCreateFile(folder, name, &out), -37) << name;
        FSRef file = Ref(i_dir + "/inner/file");
        EXPECT_EQ(FSRenameNoReplace(&file, name), -37) << name;
    }
}

TEST_F(FSRefTest, ExchangeSwapsPlacesAndReferencesFollowTheirObjects) {
    FSRef target = Ref(Make("target", "old"));
    FSRef replacement = Ref(Make("tmp/new", "new"));
    ino_t oldIno = target.ino, newIno = replacement.ino;
    // The exchange swaps the contents at the two paths, and each reference moves with its inode to
    // the other path.
    ASSERT_EQ(FSExchangeObjects(&target, &replacement), 0);
    EXPECT_EQ(Read(i_dir + "/target"), "new");
    EXPECT_EQ(Read(i_dir + "/tmp/new"), "old");
    EXPECT_EQ(replacement.path, i_dir + "/target");
    EXPECT_EQ(replacement.ino, newIno);
    EXPECT_EQ(target.path, i_dir + "/tmp/new");
    EXPECT_EQ(target.ino, oldIno);
    EXPECT_EQ(FSVerifyRef(target), 0);
    EXPECT_EQ(FSVerifyRef(replacement), 0);
}

TEST_F(FSRefTest, SymbolicLinksAreAliasFiles) {
    Make("music/song.cdg");
    FSRef folder = Ref(i_dir);
    FSRef link;
    // The alias is created as a link to a folder, so isFolder comes back true.
    ASSERT_EQ(FSCreateAliasFile(folder, "alias", i_dir + "/music", &link), 0);
    bool isAlias = false, isFolder = false;
    ASSERT_EQ(FSIsAliasFile(link, &isAlias, &isFolder), 0);
    EXPECT_TRUE(isAlias);
    EXPECT_TRUE(isFolder);
    bool wasAliased = false;
    FSRef resolved = link;
    // Resolving rewrites the reference in place to point at the link's target.
    ASSERT_EQ(FSResolveAliasFile(&resolved, &isFolder, &wasAliased), 0);
    EXPECT_TRUE(wasAliased);
    EXPECT_EQ(resolved, Ref(i_dir + "/music"));

    FSRef dangling;
    // A link to a missing target can be created, but resolving it fails with -43.
    ASSERT_EQ(FSCreateAliasFile(folder, "gone", i_dir + "/nowhere", &dangling), 0);
    EXPECT_EQ(FSResolveAliasFile(&dangling), -43);
    // A plain file resolves to itself.
    FSRef plain = Ref(i_dir + "/music/song.cdg");
    FSRef same = plain;
    EXPECT_EQ(FSResolveAliasFile(&same, nullptr, &wasAliased), 0);
    EXPECT_FALSE(wasAliased);
    EXPECT_EQ(same.path, plain.path);
}

// Within a scope a folder is resolved once; a removal or a rename made
// through these calls forgets what was resolved, and the scope's end does.
TEST_F(FSRefTest, FoldersResolvedOnceWithinAScopeAreForgottenOnChange) {
    Make("music/song.cdg");
    Make("other/song.cdg");
    std::filesystem::create_directory_symlink(i_dir + "/music", i_dir + "/shown");
    {
        // While this object lives, a folder's resolution is cached.
        ScResolvedFolders scope;
        EXPECT_EQ(Ref(i_dir + "/shown/song.cdg").path, i_dir + "/music/song.cdg");
        EXPECT_EQ(Ref(i_dir + "/music/song.cdg").path, i_dir + "/music/song.cdg");

        // Changed by another program, the link is not followed anew.
        std::filesystem::remove(i_dir + "/shown");
        std::filesystem::create_directory_symlink(i_dir + "/other", i_dir + "/shown");
        // The link was changed outside these calls, so the cached target "music" is still used.
        EXPECT_EQ(Ref(i_dir + "/shown/song.cdg").path, i_dir + "/music/song.cdg");

        // Removed through these calls, it is.
        ASSERT_EQ(FSDeleteObject(Ref(i_dir + "/shown")), 0);
        std::filesystem::create_directory_symlink(i_dir + "/other", i_dir + "/shown");
        // Deleting through FSDeleteObject clears the cache, so the new link is followed.
        EXPECT_EQ(Ref(i_dir + "/shown/song.cdg").path, i_dir + "/other/song.cdg");

        // A rename forgets as well: "music" is a link to "other" now.
        FSRef music = Ref(i_dir + "/music");
        ASSERT_EQ(FSRenameNoReplace(&music, "moved"), 0);
        std::filesystem::create_directory_symlink(i_dir + "/other", i_dir + "/music");
        EXPECT_EQ(Ref(i_dir + "/music/song.cdg").path, i_dir + "/other/song.cdg");

        // "shown" was cached as "other" after the rename cleared the cache.
        EXPECT_EQ(Ref(i_dir + "/shown/song.cdg").path, i_dir + "/other/song.cdg");
        std::filesystem::remove(i_dir + "/shown");
        std::filesystem::create_directory_symlink(i_dir + "/moved", i_dir + "/shown");
        // This change to "shown" was made outside these calls, so the cached "other" remains.
        EXPECT_EQ(Ref(i_dir + "/shown/song.cdg").path, i_dir + "/other/song.cdg");
    }
    // Outside a scope every look-up resolves anew.
    EXPECT_EQ(Ref(i_dir + "/shown/song.cdg").path, i_dir + "/moved/song.cdg");
}

TEST_F(FSRefTest, NfcAndNfdNamesFindOneFile) {
    const std::string nfc = "Caf\xC3\xA9.mp3";        // é precomposed
    const std::string nfd = "Cafe\xCC\x81.mp3";       // e + combining acute
    const std::string nfdFolder = "Bj\x6F\xCC\x88rk"; // ö decomposed
    const std::string nfcFolder = "Bj\xC3\xB6rk";
    Make(nfdFolder + "/" + nfc);
    // The folder exists under its NFD name. Looking up NFC or NFD forms of either part finds the
    // same file.
    FSRef a = Ref(i_dir + "/" + nfdFolder + "/" + nfc);
    FSRef b = Ref(i_dir + "/" + nfcFolder + "/" + nfd);
    FSRef c = Ref(i_dir + "/" + nfcFolder + "/" + nfc);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    FSRef child;
    // An NFD child name finds the file that was stored under its NFC name.
    EXPECT_EQ(FSMakeChildRef(Ref(i_dir + "/" + nfdFolder), nfd, &child), 0);
    EXPECT_EQ(child, a);
}

TEST_F(FSRefTest, VolumeNumbersAreSmallNegativeAndStable) {
    FSRef file = Ref(Make("v"));
    short v1 = 0, v2 = 0;
    ASSERT_EQ(FSGetVRefNum(file, &v1), 0);
    ASSERT_EQ(FSGetVRefNum(Ref(i_dir), &v2), 0);
    // A file and the folder holding it report the same volume number.
    EXPECT_EQ(v1, v2);
    EXPECT_LT(v1, 0);
    EXPECT_GT(v1, -1000);
    FSRef root;
    ASSERT_EQ(FSGetVolumeRoot(v1, &root), 0);
    std::string mountPoint;
    ASSERT_EQ(FSGetVolumeMountPoint(v1, &mountPoint), 0);
    // The mount point must be a prefix of the temporary folder's path.
    EXPECT_EQ(i_dir.compare(0, mountPoint.size(), mountPoint), 0) << mountPoint;
    short rootVolume = 0;
    ASSERT_EQ(FSGetVRefNum(root, &rootVolume), 0);
    EXPECT_EQ(rootVolume, v1);
    // An unknown volume number fails with -35.
    EXPECT_EQ(FSGetVolumeRoot(-29999, &root), -35);
}

} // namespace
