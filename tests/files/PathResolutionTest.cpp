// Path resolution, finding and creating by name, volume paths and deleting
// trees, in a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <map>

#include "files/FileTestTools.h"
#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/RecoverableName.h"
#include "files/TestLibrary.h"
#include "support/TestHelpers.h"
#include "threads/CAppState.h"

namespace {

// Copies each byte of the std::string into one ustring element, so UTF-8 text passes through byte
// for byte with no decoding. S below copies the bytes back the other way.
ustring U(const std::string& s) {
    return ustring(s.begin(), s.end());
}

std::string S(const ustring& u) {
    return std::string(u.begin(), u.end());
}

// HOME and the XDG places point into a fresh folder for each test.
class TempHomeTest : public testing::Test {
protected:
    // The ASSERT runs first, so a missing temporary folder ends SetUp before any variable is
    // touched. Each variable is recorded before it is overwritten, so TearDown can put back
    // exactly what the process had.
    void SetUp() override {
        ASSERT_TRUE(i_dir.isValid());
        i_root = i_dir.path().toStdString();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "XDG_CACHE_HOME", "SONVI_MEDIA_ROOTS"}) {
            const char* old = std::getenv(name);
            // nullopt records that the variable was unset, so TearDown unsets it instead of
            // setting it to an empty string.
            i_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        i_home = i_root + "/home";
        // Only the home folder is made here. The XDG folders are only named, and whatever the code
        // under test needs inside them it must create itself.
        QDir().mkpath(QString::fromStdString(i_home));
        setenv("HOME", i_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (i_home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (i_home + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (i_home + "/.local/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (i_home + "/.cache").c_str(), 1);
        // The media roots point at root/media, which starts out missing.
        // VolumePathsAreRepairedByLabel builds its labelled folder there with Mk.
        setenv("SONVI_MEDIA_ROOTS", (i_root + "/media").c_str(), 1);
    }
    void TearDown() override {
        // Restores every variable SetUp recorded, including ones a test changed again after SetUp.
        for (auto& [name, value] : i_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    // Creates the folder and any missing parents under the temporary root and returns its absolute
    // path. For example, Mk("tree/inner") makes root/tree and root/tree/inner.
    std::string Mk(const std::string& rel) {
        std::string path = i_root + "/" + rel;
        QDir().mkpath(QString::fromStdString(path));
        return path;
    }
    // Resolves without following a link at the end. A failure is an EXPECT and not an ASSERT, so
    // the test goes on with a default reference, and the message names the path.
    FSRef Ref(const std::string& path) {
        FSRef ref;
        EXPECT_EQ(FSrCreateFromPath(U(path), &ref, false), 0) << path;
        return ref;
    }

    // Removes the whole temporary tree, home and media roots included, when the fixture is
    // destroyed.
    QTemporaryDir i_dir;
    std::string i_root, i_home;
    std::map<std::string, std::optional<std::string>> i_saved;
};

using PathResolution = TempHomeTest;

// The song library, open for the scope.
class OpenLibrary : public TestLibrary {
public:
    // Registers this library with CLibraryLink for the object's lifetime. The destructor clears
    // the link, so later code sees no open library.
    OpenLibrary() { CLibraryLink::Set(this); }
    ~OpenLibrary() override { CLibraryLink::Set(nullptr); }
};

// An application object for the scope, with the working folder moved.
class ScApp {
public:
    // The old working folder is saved before it changes. gApp points at the embedded App, so code
    // that reads the global sees its IsInitializing. The destructor undoes both steps in reverse
    // order.
    explicit ScApp(const std::string& cwd) : i_savedCwd(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(cwd));
        gApp = &i_app;
    }
    ~ScApp() {
        gApp = nullptr;
        QDir::setCurrent(i_savedCwd);
    }
    // Its loading flag is set while a library loads.
    struct App : CAppState {
        // Tests switch loading on and off by writing i_loadingB directly.
        bool IsInitializing() const override { return i_loadingB; }
        bool i_loadingB = false;
    } i_app;

private:
    QString i_savedCwd;
};

TEST_F(PathResolution, PathsResolveAndRelativePathsAreTheLibrarysOnceItIsOpen) {
    FSRef ref;
    // An empty path resolves to the root folder.
    EXPECT_EQ(FSrCreateFromPath(U(""), &ref, false), 0);
    EXPECT_EQ(ref.path, "/");
    // Starts at 9 so the checks show that the call wrote the flag and did not just leave it alone.
    unsigned char isFolder = 9;
    // A null path is taken as the root too, and is reported as a folder.
    EXPECT_EQ(MyFSPathMakeRef(nullptr, &ref, &isFolder), 0);
    EXPECT_EQ(ref.path, "/");
    EXPECT_EQ(isFolder, 1);
    Touch(i_root + "/home/file.txt");
    EXPECT_EQ(MyFSPathMakeRef(U(i_root + "/home/file.txt").c_str(), &ref, &isFolder), 0);
    EXPECT_EQ(isFolder, 0);
    EXPECT_EQ(MyFSPathMakeRef(U(i_root + "/none").c_str(), &ref, &isFolder), kFS_FileNotFound);
    // A missing path fails in the same way whether or not resolving is asked for.
    EXPECT_EQ(FSrCreateFromPath(U(i_root + "/missing"), &ref, true), kFS_FileNotFound);
    {
        // Before a library is open a relative path is the working folder's.
        ScApp app(i_root);
        // The working folder is the temporary root here, so both modes turn "home/file.txt" into
        // the absolute path under it.
        for (bool resolve : {false, true}) {
            ASSERT_EQ(FSrCreateFromPath(U("home/file.txt"), &ref, resolve), 0) << resolve;
            EXPECT_EQ(ref.path, i_root + "/home/file.txt");
        }
        // While a library is open, relative paths are refused with kFS_RelativePathErr in both
        // modes. An absolute path still resolves, as the next check shows.
        OpenLibrary library;
        for (bool resolve : {false, true})
            EXPECT_EQ(FSrCreateFromPath(U("home/file.txt"), &ref, resolve), kFS_RelativePathErr) << resolve;
        EXPECT_EQ(FSrCreateFromPath(U(i_root + "/home/file.txt"), &ref, true), 0);
    }

    // A link at the end is followed only when asked to resolve.
    std::string target = Mk("target");
    // The link holds the absolute path of the target folder.
    ASSERT_EQ(symlink(target.c_str(), (i_root + "/link").c_str()), 0);
    ASSERT_EQ(FSrCreateFromPath(U(i_root + "/link"), &ref, false), 0);
    EXPECT_EQ(ref.path, i_root + "/link");
    ASSERT_EQ(FSrCreateFromPath(U(i_root + "/link"), &ref, true), 0);
    EXPECT_EQ(ref.path, target);
}

// A path that does not resolve is walked name by name, which leaves its trace
// in the log, except while a library loads.
TEST_F(PathResolution, WhileALibraryLoadsPathsAreNotWalked) {
    // file.txt is a plain file, so a path that goes through it can never exist, and the error is
    // kFS_DirNotFound instead of kFS_FileNotFound.
    Touch(i_root + "/file.txt");
    const ustring through = U(i_root + "/file.txt/inside");
    ScApp app(i_root);
    for (bool loading : {false, true}) {
        SCOPED_TRACE(loading);
        app.i_app.i_loadingB = loading;
        FSRef ref;
        int err = 0;
        // Capture returns the log text written while the lambda runs. err is assigned by reference
        // inside it.
        const std::string log = Capture([&] { err = FSrCreateFromPath(through, &ref, true); });
        EXPECT_EQ(err, kFS_DirNotFound);
        // The Descend error line appears only when no library is loading. The error code is the
        // same either way.
        EXPECT_EQ(log.find("### Error CFileRef::Descend::FSrObjectExists") != std::string::npos, !loading)
            << log;
    }
}

TEST_F(PathResolution, ComposedAndDecomposedNamesFindOneFile) {
    const std::string nfc = "Caf\xC3\xA9.mp3", nfd = "Cafe\xCC\x81.mp3";
    std::string folder = Mk("songs");
    // Both directions are tried: first the decomposed spelling is stored and the composed one is
    // asked for, then the other way round.
    for (const auto& [stored, asked] : {std::pair{nfd, nfc}, std::pair{nfc, nfd}}) {
        Touch(folder + "/" + stored);
        FSRef ref;
        // The resolved path carries the name as it is stored on disk, not as it was asked for.
        ASSERT_EQ(FSrCreateFromPath(U(folder + "/" + asked), &ref, false), 0);
        EXPECT_EQ(ref.path, folder + "/" + stored);

        // Descend on a reference to the folder finds the same entry from the other spelling.
        CFileRef songs{SuperString(folder.c_str())};
        SuperString askedName;
        askedName.Set(asked.c_str(), kCFStringEncodingUTF8);
        ASSERT_EQ(songs.Descend(askedName), 0);
        EXPECT_EQ(S(songs.path().utf8()), folder + "/" + stored);
        // The file is removed so that in the second round the only file of that name is the newly
        // stored spelling.
        unlink((folder + "/" + stored).c_str());
    }
}

TEST_F(PathResolution, VolumePathsAreRepairedByLabel) {
    // Lies under the media roots the fixture set, so "KARAOKE" is a label the volume lookup can
    // find.
    std::string song = Mk("media/KARAOKE/Songs") + "/a.mp3";
    Touch(song);
    // The lower-case label finds the upper-case folder, so labels match without regard to case.
    for (const char* label : {"KARAOKE", "karaoke"}) {
        SuperString path;
        path.ssprintf("/Volumes/%s/Songs/a.mp3", label);
        FSRef ref;
        // The path text is rewritten in place to the real file, and ref is filled in as well.
        ASSERT_EQ(FSrResolveVolumePath(&path, &ref), 0) << label;
        EXPECT_EQ(S(path.utf8()), song);
        EXPECT_EQ(ref.path, song);

        ustring fixed = U(std::string("/Volumes/") + label + "/Songs/a.mp3");
        // FSrFixVolumePath rewrites only the text and gives no reference.
        EXPECT_EQ(FSrFixVolumePath(&fixed), 0);
        EXPECT_EQ(S(fixed), song);
    }
    ustring unknown = U("/Volumes/NOPE/a.mp3");
    FSRef ref;
    // An unknown label is an error for resolving. Fixing returns 0 and leaves the text as it was.
    EXPECT_EQ(FSrResolveVolumePath(&unknown, &ref), kFS_NoSuchVolume);
    EXPECT_EQ(FSrFixVolumePath(&unknown), 0);
    EXPECT_EQ(S(unknown), "/Volumes/NOPE/a.mp3");
    // A label cannot climb out of the media folders.
    ustring climbing = U("/Volumes/../" + i_root.substr(1) + "/media/KARAOKE/Songs/a.mp3");
    EXPECT_NE(FSrResolveVolumePath(&climbing, &ref), 0);
    EXPECT_EQ(FSrEnsureHFSVolName(&unknown), kFS_NoSuchVolume);
}

TEST_F(PathResolution, HomeFolderHasAVolume) {
    FSRef home;
    // The user domain with Code("cusr") finds the home folder, which here is the fixture's HOME.
    ASSERT_EQ(FSrFindFolder(kFS_UserDomain, Code("cusr"), &home), 0);
    EXPECT_EQ(home.path, i_home);
    short vRefNum = 0;
    ASSERT_EQ(FSrGetVRefNum(home, &vRefNum), 0);
    EXPECT_LT(vRefNum, 0);
    FSRef root;
    ASSERT_EQ(FSrGetVolume(vRefNum, &root), 0);
    // The volume root is either "/" or a folder that contains the home folder.
    EXPECT_TRUE(root.path == "/" ||
                FSPathIsInFolder(SuperString(i_home.c_str()), SuperString(root.path.c_str())))
        << root.path;
    EXPECT_EQ(CFileRef(home).VolRefNum(), vRefNum);
    FSRef parent;
    ASSERT_EQ(FSrGetParentFolder(root, &parent), 0);
    // The parent of a volume root is the root itself, not an error.
    EXPECT_TRUE(FSrEqual(parent, root));
}

TEST_F(PathResolution, FindOrCreateByName) {
    FSRef folder = Ref(Mk("lib"));
    FSRef out;
    bool created = false;
    // The first call creates the folder. The second finds it and reports created as false.
    ASSERT_EQ(FSrFindOrCreateFolder(folder, "Sub", &out, &created, false), 0);
    EXPECT_TRUE(created);
    EXPECT_EQ(out.path, i_root + "/lib/Sub");
    ASSERT_EQ(FSrFindOrCreateFolder(folder, "Sub", &out, &created, false), 0);
    EXPECT_FALSE(created);

    // A file of the name counts as an existing folder, never as a file when
    // it is a folder.
    Touch(i_root + "/lib/plain");
    bool exists = false;
    ASSERT_EQ(FSrFolderExists(folder, "plain", &exists, &out, false), 0);
    EXPECT_TRUE(exists);
    ASSERT_EQ(FSrFileExists(folder, "Sub", &exists, nullptr), 0);
    EXPECT_FALSE(exists);
    ASSERT_EQ(FSrFileExists(folder, "plain", &exists, nullptr), 0);
    EXPECT_TRUE(exists);

    // With the "xxxx" codes the call creates nothing and answers kFS_FileNotFound, while "TEXT"
    // and "ttxt" do create the file.
    EXPECT_EQ(FSrFindOrCreateFile(folder, "new.txt", &out, Code("xxxx"), Code("xxxx"), &created),
              kFS_FileNotFound);
    EXPECT_FALSE(PathExists(i_root + "/lib/new.txt"));
    ASSERT_EQ(FSrFindOrCreateFile(folder, "new.txt", &out, Code("TEXT"), Code("ttxt"), &created), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(PathExists(i_root + "/lib/new.txt"));
    // Creating a name that already exists fails with kFS_DuplicateName and does not reuse the
    // existing folder.
    EXPECT_EQ(FSrCreateFolder(folder, "Sub", nullptr), kFS_DuplicateName);

    // Names never leave the folder.
    for (const char* bad : {"..", ".", "", "a/b", "../escape"}) {
        EXPECT_NE(FSrFindOrCreateFolder(folder, bad, &out, &created, false), 0) << bad;
        EXPECT_NE(FSrFindOrCreateFile(folder, bad, &out, Code("TEXT"), Code("ttxt"), &created), 0) << bad;
    }
    EXPECT_FALSE(PathExists(i_root + "/escape"));
}

TEST_F(PathResolution, InvisibleItemsAreRemovedInOrder) {
    std::vector<FSRef> refs;
    for (const char* name : {"b", ".hidden", "a", ".DS_Store"}) {
        Touch(i_root + "/" + name);
        refs.push_back(Ref(i_root + "/" + name));
    }
    // The dot-prefixed names are dropped, and the ones left keep their first order, b before a,
    // with no sorting.
    EXPECT_EQ(FSRefVecRemoveInvisible(refs), 0);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].path, i_root + "/b");
    EXPECT_EQ(refs[1].path, i_root + "/a");
}

TEST_F(PathResolution, DeletingATreeNeverFollowsLinksOutOfIt) {
    std::string outside = Mk("outside");
    Touch(outside + "/keep.txt");
    std::string tree = Mk("tree/inner");
    Touch(tree + "/a.txt");
    // Three links inside the tree: one to the outside folder, one to a file in it, and one that
    // leads nowhere.
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (i_root + "/tree/to-file").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere", (i_root + "/tree/dangling").c_str()), 0);

    CFileRef ref{SuperString((i_root + "/tree").c_str())};
    // Deletes directly, not by way of the trash, and not only when empty. The links themselves go,
    // and what they point to stays.
    ASSERT_EQ(ref.Delete(false, false), 0);
    // A successful delete leaves the reference empty.
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_FALSE(PathExists(i_root + "/tree"));
    EXPECT_TRUE(PathExists(outside + "/keep.txt"));

    // keepFolder empties the folder only.
    Touch(outside + "/more.txt");
    // With keepFolder true the folder stays and everything in it goes, keep.txt and more.txt
    // alike. QDir::Hidden makes dot entries count too.
    EXPECT_EQ(FSrDeleteFolder(Ref(outside), true, false), 0);
    EXPECT_TRUE(PathExists(outside));
    EXPECT_EQ(QDir(QString::fromStdString(outside))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                  .size(),
              0);
}

TEST_F(PathResolution, DeleteIfEmptyLeavesAFolderThatHoldsAnything) {
    std::string folder = Mk("full");
    // The folder's only entry is hidden, and it still counts as content.
    Touch(folder + "/.hidden");
    CFileRef ref{SuperString(folder.c_str())};
    // Both the direct delete and the delete by way of the trash refuse with kFS_FolderNotEmpty,
    // and the reference still names the folder.
    for (bool viaTrash : {false, true}) {
        EXPECT_EQ(ref.Delete(viaTrash, true), kFS_FolderNotEmpty);
        EXPECT_TRUE(PathExists(folder + "/.hidden"));
        ASSERT_FALSE(ref.IsEmpty());
        EXPECT_EQ(S(ref.path().utf8()), folder);
    }
    unlink((folder + "/.hidden").c_str());
    // Once the folder is empty, delete-if-empty removes it and clears the reference.
    EXPECT_EQ(ref.Delete(false, true), 0);
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_FALSE(PathExists(folder));

    // The static Delete reports an error by throwing an int. The lambda turns the throw into a
    // value and gives 0 if nothing was thrown.
    EXPECT_EQ(
        [&] {
            try {
                CFileRef::Delete(SuperString((i_root + "/gone").c_str()), false, false);
            } catch (int err) {
                return err;
            }
            return 0;
        }(),
        kFS_FileNotFound);
}

TEST_F(PathResolution, DeleteViaTrashLeavesNothingBehind) {
    std::string folder = Mk("bin/sub");
    Touch(folder + "/a.txt");
    CFileRef ref{SuperString((i_root + "/bin").c_str())};
    // Goes by way of the trash, which the fixture placed under its own data home.
    ASSERT_EQ(ref.Delete(true, false), 0);
    EXPECT_FALSE(PathExists(i_root + "/bin"));
    QDir trash(QString::fromStdString(i_home + "/.local/share/Trash"));
    // Each trash subfolder counts no entries, which holds whether the subfolder is empty or was
    // never made.
    for (const char* part : {"files", "info"})
        EXPECT_EQ(QDir(trash.filePath(part))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      .size(),
                  0)
            << part;
}

TEST(PathText, Helpers) {
    // The count is the number of slashes plus one: "" gives 1 and "/a/b" gives 3.
    EXPECT_EQ(count_slashes(U("")), 1u);
    EXPECT_EQ(count_slashes(U("/a/b")), 3u);
    struct Case {
        const char* path;
        size_t n;
        const char* cut;
    };
    // The path is kept up to the nth slash, not counting that slash: n 1 gives "/a" and n 2 gives
    // "/a/b". n 3 keeps the whole path because no third slash exists, and n 0 empties it.
    for (const Case& c : {Case{"/a/b/c", 1, "/a"}, Case{"/a/b/c", 2, "/a/b"}, Case{"/a/b/c", 3, "/a/b/c"},
                          Case{"/a/b/c", 0, ""}}) {
        ustring path = U(c.path);
        TruncAtSlash(&path, c.n);
        EXPECT_EQ(S(path), c.cut) << c.path << " " << c.n;
    }
    SuperString p("\\\\?\\UNC\\server\\share");
    // The long UNC prefix comes off and leaves the plain UNC path. "C:\x" has no prefix, so the
    // next call answers false.
    EXPECT_TRUE(PopWindowsLongPath(&p, false));
    EXPECT_EQ(p, SuperString("\\\\server\\share"));
    p = "C:\\x";
    EXPECT_FALSE(PopWindowsLongPath(&p, false));
    EXPECT_EQ(FSPathGetRoot("/x"), SuperString("/"));
    EXPECT_TRUE(FSPathGetRoot("x").empty());
}

TEST(PathText, NamesFromOutsideBecomeOneSafeComponent) {
    // 300 bytes, over the 240-byte limit. longAccented is 150 two-byte characters, also 300 bytes,
    // so a cut in the middle of a character would be noticed.
    const std::string longAscii(300, 'n');
    std::string longAccented;
    for (int i = 0; i < 150; ++i) longAccented += "\xC3\xA9"; // é
    struct Case {
        std::string name;
        const char* recovered; // null: not checked
    };
    // The cases cover dot names, separators, empty text, control bytes, leading dots, an
    // apostrophe and overlong names.
    const Case cases[] = {
        {".", nullptr},       {"..", nullptr},        {"../../x", nullptr}, {"a/b", "a/b"},
        {"/", nullptr},       {"", nullptr},          {"\x01\x7f", nullptr}, {"...hidden", nullptr},
        {"Ann's", "Ann's"},   {longAscii, nullptr},   {longAccented, nullptr},
    };
    for (const Case& c : cases) {
        // Every result must be non-empty, pass FSIsSafeName, not start with a dot, be at most 240
        // bytes long, hold no control byte or slash, and be whole UTF-8 characters.
        const SuperString made = FSMakeChildName(FromUTF8(c.name));
        const std::string bytes = made.utf8_cstr();
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(FSIsSafeName(made));
        EXPECT_NE(bytes[0], '.');
        EXPECT_LE(bytes.size(), 240u);
        EXPECT_EQ(bytes.find_first_of(std::string("\x01\x7f/", 3)), std::string::npos);
        EXPECT_EQ(FromUTF8(bytes).utf8_cstr(), bytes); // whole characters only
        if (c.recovered) {
            // For "a/b" and "Ann's", CFStrRecoverName gives back the original text, so the slash
            // is mapped in a way that can be undone.
            EXPECT_EQ(SuperString(CFStrRecoverName(made.ref()), false).std_str(), c.recovered);
        }
    }
    // The accented name is cut to exactly 240 bytes, which is 120 whole two-byte characters.
    EXPECT_EQ(std::string(FSMakeChildName(FromUTF8(longAccented)).utf8_cstr()).size(), 240u);
}

TEST(PathText, InFolderComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool in;
    };
    // "/Music Old" and "/Musical" share text but not a component. A folder is not inside itself,
    // with or without a trailing slash. Everything is inside "/", and nothing is inside an empty
    // folder.
    for (const Case& c : {Case{"/Music/a.mp3", "/Music", true}, Case{"/Music/sub/a.mp3", "/Music/", true},
                          Case{"/Music Old/a.mp3", "/Music", false}, Case{"/Musical", "/Music", false},
                          Case{"/Music", "/Music", false}, Case{"/Music/", "/Music", false},
                          Case{"/a", "/", true}, Case{"/Music/a", "", false}})
        EXPECT_EQ(FSPathIsInFolder(c.path, c.folder), c.in) << c.path << " in " << c.folder;
}

} // namespace
