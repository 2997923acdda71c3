// Moving a CFileRef through the folder tree, the relative-path grammar and
// the queries on the named object.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

#include "files/FileTestTools.h"
#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"

namespace {

// Copies the UTF-8 bytes so the expectations compare plain std::string values.
std::string S(const SuperString& s) {
    const ustring& u = s.utf8();
    return std::string(u.begin(), u.end());
}

// A small library below a temporary folder:
//   Music/sub/file.mp3, Music/Song:Name.mp3, Music/Song.MP3, Music/Song.CDG,
//   Music/linked -> sub, Music/x/Volumes/D/Music/a.mp3, secret.txt beside Music.
class Navigation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(i_dir.isValid());
        i_root = i_dir.path().toStdString();
        i_music = i_root + "/Music";
        QDir().mkpath(QString::fromStdString(i_music + "/sub"));
        QDir().mkpath(QString::fromStdString(i_music + "/x/Volumes/D/Music"));
        Touch(i_music + "/sub/file.mp3", "12345");
        Touch(i_music + "/Song:Name.mp3");
        Touch(i_music + "/Song.MP3");
        Touch(i_music + "/Song.CDG");
        Touch(i_music + "/x/Volumes/D/Music/a.mp3");
        Touch(i_root + "/secret.txt");
        // An absolute link into sub, for the case where Descend must follow a link.
        ASSERT_EQ(symlink((i_music + "/sub").c_str(), (i_music + "/linked").c_str()), 0);
    }
    CFileRef Music() { return CFileRef{SuperString(i_music.c_str())}; }

    QTemporaryDir i_dir;
    std::string i_root, i_music;
};

TEST_F(Navigation, RelativePathGrammar) {
    struct Case {
        const char* from; // below Music
        const char* text;
        int err;
        const char* ends; // below Music
    };
    const Case cases[] = {
        {"", "sub/file.mp3", 0, "/sub/file.mp3"},
        {"", "sub", 0, "/sub"},
        {"", "Song:Name.mp3", 0, "/Song:Name.mp3"},
        {"", "missing.mp3", kFS_FileNotFound, ""},
        {"", "sub/missing.mp3", kFS_FileNotFound, ""},
        {"", "linked", 0, "/sub"},
        {"/x", "\\\\?\\D:\\Music\\a.mp3", 0, "/x/Volumes/D/Music/a.mp3"},
        // Texts from outside never climb out or jump elsewhere.
        {"", "..", kFS_FileNotFound, ""},
        {"", ".", kFS_FileNotFound, ""},
        {"", "../secret.txt", kFS_FileNotFound, ""},
        {"/sub", "../../secret.txt", kFS_FileNotFound, ""},
        {"", "sub/../../secret.txt", kFS_FileNotFound, ""},
        {"", "./sub", kFS_FileNotFound, ""},
        {"", "/etc/passwd", kFS_FileNotFound, ""},
        {"", "\\\\?\\D:\\..\\..\\secret.txt", kFS_FileNotFound, ""},
    };
    for (const Case& c : cases) {
        // Each case starts afresh at Music plus from; on failure the reference must stay where it
        // started.
        CFileRef ref{SuperString((i_music + c.from).c_str())};
        int err = ref.Descend(SuperString(c.text));
        EXPECT_EQ(err, c.err) << c.text;
        // So ../secret.txt from /sub leaves the path at Music/sub, while sub/file.mp3 from Music
        // ends at Music/sub/file.mp3, and the drive-letter text from /x resolves to
        // x/Volumes/D/Music/a.mp3 below that start.
        std::string expected = err == 0 ? i_music + c.ends : i_music + c.from;
        EXPECT_EQ(S(ref.path()), expected) << c.text;
    }
    CFileRef root{SuperString("/")};
    // Even from the root, an absolute text is refused rather than followed.
    EXPECT_EQ(root.Descend("/etc"), kFS_FileNotFound);
}

TEST_F(Navigation, ChildrenAreFoundOrCreated) {
    CFileRef ref = Music();
    bool exists = true;
    // With an exists flag a missing folder is only reported: the reference stays and nothing is
    // created; without the flag the folder is made and the reference moves into it.
    ASSERT_EQ(ref.GetChildFolder("new", &exists), 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(S(ref.path()), i_music);
    EXPECT_FALSE(PathExists(i_music + "/new"));

    ASSERT_EQ(ref.GetChildFolder("new"), 0);
    EXPECT_EQ(S(ref.path()), i_music + "/new");
    EXPECT_TRUE(ref.IsFolder());

    ref = Music();
    // The folders a and b are created on the way, so the later lookup with a flag finds c.txt
    // existing.
    ASSERT_EQ(ref.GetChild("a/b/c.txt"), 0);
    EXPECT_EQ(S(ref.path()), i_music + "/a/b/c.txt");
    EXPECT_FALSE(ref.IsFolder());

    // With a flag a missing folder on the way leaves everything as it was.
    ref = Music();
    // Here q is missing, so the flag reports false and neither q nor the reference comes into
    // being or moves.
    ASSERT_EQ(ref.GetChild("q/r.txt", &exists), 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(S(ref.path()), i_music);
    EXPECT_FALSE(PathExists(i_music + "/q"));
    ASSERT_EQ(ref.GetChild("a/b/c.txt", &exists), 0);
    EXPECT_TRUE(exists);
    EXPECT_EQ(S(ref.path()), i_music + "/a/b/c.txt");

    // Climbing, absolute, dot-led and empty texts fail for both calls and leave the reference at
    // Music; the check below shows nothing was made beside it.
    for (const char* bad : {"..", "../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "./x", ""}) {
        ref = Music();
        EXPECT_NE(ref.GetChild(bad), 0) << bad;
        EXPECT_EQ(S(ref.path()), i_music) << bad;
        EXPECT_NE(ref.GetChildFolder(bad), 0) << bad;
    }
    EXPECT_FALSE(PathExists(i_root + "/evil.txt"));
}

TEST_F(Navigation, UpAndAcross) {
    CFileRef ref{SuperString((i_music + "/sub/file.mp3").c_str())};
    FSRef parent;
    ASSERT_EQ(ref.GetParent(&parent), 0);
    EXPECT_EQ(parent.path, i_music + "/sub");
    EXPECT_EQ(S(ref.GetParent().path()), i_music + "/sub");
    // Two steps up from the file: first sub, then Music.
    ASSERT_EQ(ref.Ascend(2), 0);
    EXPECT_EQ(S(ref.path()), i_music);

    CFileRef root{SuperString("/")};
    // Ascending past the root stops at / and still answers 0.
    ASSERT_EQ(root.Ascend(3), 0);
    EXPECT_EQ(S(root.path()), "/");

    CFileRef gone{SuperString((i_root + "/nowhere/x.mp3").c_str())};
    // The parent folder of this path does not exist either, so GetParent fails.
    EXPECT_EQ(gone.GetParent(&parent), kFS_FileNotFound);
    EXPECT_FALSE(gone.Exists());

    // Companions are found when they differ in case only.
    CFileRef song{SuperString((i_music + "/Song.MP3").c_str())};
    // The match ignores case, and on success the reference moves to the name on disk, Song.CDG; a
    // failed search leaves it there. With creation allowed, the missing .kar is made beside it
    // with the extension as passed.
    EXPECT_TRUE(song.GetNeighborFile(".cdg", false));
    EXPECT_EQ(S(song.path()), i_music + "/Song.CDG");
    EXPECT_FALSE(song.GetNeighborFile(".kar", false));
    EXPECT_EQ(S(song.path()), i_music + "/Song.CDG");
    EXPECT_TRUE(song.GetNeighborFile(".kar", true));
    EXPECT_TRUE(PathExists(i_music + "/Song.kar"));
}

TEST_F(Navigation, Queries) {
    CFileRef file{SuperString((i_music + "/sub/file.mp3").c_str())};
    EXPECT_TRUE(file.Exists());
    // For a file size is its byte count, five here; for a folder, as with sub below, it is 1 with
    // one entry inside.
    EXPECT_EQ(file.size(), 5u);
    EXPECT_FALSE(file.empty());
    EXPECT_TRUE(file.IsVisible());
    EXPECT_FALSE(file.IsWritableFolder());

    struct Case {
        const char* path;
        const char* name;
        const char* ext;
    };
    // The extension is the part from the last dot, lowercased, and empty without a dot; a path
    // ending in a slash gives the whole path as its name.
    for (const Case& c : {Case{"/a/Song.MP3", "Song.MP3", ".mp3"}, Case{"/a/README", "README", ""},
                          Case{"/a/b/", "/a/b/", ""}, Case{"x.tar.GZ", "x.tar.GZ", ".gz"}}) {
        CFileRef ref{SuperString(c.path)};
        EXPECT_EQ(S(ref.GetName()), c.name) << c.path;
        EXPECT_EQ(S(ref.GetExtension()), c.ext) << c.path;
    }

    CFileRef sub{SuperString((i_music + "/sub").c_str())};
    EXPECT_EQ(sub.size(), 1u);
    EXPECT_TRUE(sub.IsWritableFolder());
    CFileRef empty = Music();
    ASSERT_EQ(empty.GetChildFolder("hollow"), 0);
    EXPECT_TRUE(empty.empty());

    // The reference is made before the file exists; the leading dot alone makes it invisible.
    CFileRef hidden{SuperString((i_music + "/.hidden").c_str())};
    Touch(i_music + "/.hidden");
    EXPECT_FALSE(hidden.IsVisible());

    file.SetExtensionType(0x2E6B6172); // ".kar"
    // The extension change renames the file on disk as well as the reference.
    EXPECT_EQ(S(file.path()), i_music + "/sub/file.kar");
    EXPECT_TRUE(PathExists(i_music + "/sub/file.kar"));
}

} // namespace
