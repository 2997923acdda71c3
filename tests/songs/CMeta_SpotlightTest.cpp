// Metadata in extended attributes, and in the ".xattr" side file where a
// file system refuses them.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include "SongsTestTools.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "foundation/FourCharCodes.h"
#include "platform/files/FSXattr.h"
#include "songs/CMeta_Spotlight.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

SuperString U(const char* utf8) {
    return SuperString(QString::fromUtf8(utf8));
}

// Installed as the xattr probe. Answering EOPNOTSUPP for every name makes the code behave as on a
// file system without extended attributes.
int Refuses(const char*) {
    return EOPNOTSUPP;
}

// The attribute's bytes as getfattr reads them; false when it has none.
bool GetAttribute(const std::string& path, const char* name, std::string* value) {
    QByteArray out, err;
    // --only-values prints the raw bytes, so a terminating zero would show in the value. A nonzero
    // status means the attribute is missing.
    const int status = RunTool("getfattr", {"--only-values", "--absolute-names", "-n", name, Q(path)}, &out, &err);
    if (value) *value = out.toStdString();
    return status == 0;
}

// The side file's values as Python's plistlib reads them, one "key=value" a line.
std::string PlistLines(const std::string& path) {
    // Reads the side file with Python's plistlib, a reader independent of the code under test.
    // Keys are sorted, so the lines come in a fixed order.
    QByteArray out, err;
    const char* script =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print('\\n'.join('%s=%s' % (k, d[k]) for k in sorted(d)))\n";
    EXPECT_EQ(RunTool("python3", {"-c", script, Q(path)}, &out, &err), 0) << err.toStdString();
    return out.toStdString();
}

// A non-ASCII title and a comment with a newline check that neither store mangles them.
FDB_Entry Record() {
    FDB_Entry entry;
    entry.title = U("Tïtle ☃");
    entry.artist = SuperString("Artist");
    entry.comment = SuperString("Two\nlines");
    entry.trackNumber = 4;
    return entry;
}

class Attributes : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/songs";
        std::filesystem::create_directories(i_dir);
    }
    void TearDown() override {
        FSSetXattrProbe(nullptr);
        FileTestHome::TearDown();
    }
    // Writes the record into the file's metadata store.
    static OSStatus Store(const std::string& path, const FDB_Entry& entry) {
        // The adapter is destroyed after Write, so the status returned is that of the explicit
        // Write.
        CFileRef file(FromUTF8(path));
        CMeta_Spotlight meta(&file, false);
        meta.SetMetaData(entry);
        return meta.Write();
    }
    // Reads back through a fresh adapter, so nothing comes from the adapter that wrote.
    static FDB_Entry Load(const std::string& path) {
        CFileRef file(FromUTF8(path));
        CMeta_Spotlight meta(&file, true);
        FDB_Entry entry;
        meta.GetMetaData(&entry);
        return entry;
    }
    std::string i_dir;
};

TEST_F(Attributes, KeysLiveInUserAttributesWithoutATerminatingZero) {
    const std::string path = MakeFile(i_dir + "/Song.wav", "RIFF");
    // A leftover side file is planted to show that a successful attribute write removes it.
    MakeFile(i_dir + "/Song.xattr", "left over");
    ASSERT_EQ(Store(path, Record()), 0);

    std::string value;
    ASSERT_TRUE(GetAttribute(path, "user.com.meta.name", &value));
    EXPECT_EQ(value, "Tïtle ☃");
    ASSERT_TRUE(GetAttribute(path, "user.com.meta.trak", &value));
    // An exact comparison: "4" with no trailing zero byte.
    EXPECT_EQ(value, "4");
    ASSERT_TRUE(GetAttribute(path, "user.com.meta.soft", &value));
    // rfind at position 0 checks that the value starts with "Sonvi".
    EXPECT_EQ(value.rfind("Sonvi", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(i_dir + "/Song.xattr"));

    const FDB_Entry back = Load(path);
    EXPECT_EQ(back.title, U("Tïtle ☃"));
    EXPECT_EQ(back.artist, SuperString("Artist"));
    EXPECT_EQ(back.comment, SuperString("Two\nlines"));
    EXPECT_EQ(back.trackNumber, 4u);

    // Clearing the title removes its attribute.
    {
        CFileRef file(FromUTF8(path));
        CMeta_Spotlight meta(&file, true);
        // "-" clears the title. Write then removes that attribute, while other keys such as the
        // artist remain.
        EXPECT_TRUE(meta.SetValue(CharToOSType("name"), "-"));
        EXPECT_EQ(meta.Write(), 0);
    }
    EXPECT_FALSE(GetAttribute(path, "user.com.meta.name", nullptr));
    EXPECT_TRUE(GetAttribute(path, "user.com.meta.arts", nullptr));
}

TEST_F(Attributes, WhereAttributesAreRefusedTheSideFileHoldsEverything) {
    FSSetXattrProbe(Refuses);
    // Only the last extension gives way to ".xattr".
    const std::string path = MakeFile(i_dir + "/Karaoke Song.cdg.wav", "RIFF");
    ASSERT_EQ(Store(path, Record()), 0);
    const std::string side = i_dir + "/Karaoke Song.cdg.xattr";
    ASSERT_TRUE(std::filesystem::exists(side));
    const std::string lines = PlistLines(side);
    EXPECT_NE(lines.find("name=Tïtle ☃\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("trak=4\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("soft=Sonvi"), std::string::npos) << lines;
    // With the probe refusing, no attribute is set on the file itself.
    EXPECT_FALSE(GetAttribute(path, "user.com.meta.name", nullptr));

    const FDB_Entry back = Load(path);
    EXPECT_EQ(back.title, U("Tïtle ☃"));
    EXPECT_EQ(back.comment, SuperString("Two\nlines"));

    // An empty container leaves no side file behind.
    {
        CFileRef file(FromUTF8(path));
        CMeta_Spotlight meta(&file, true);
        // Forcing the changed flag after clear makes Write run on an empty container. That must
        // delete the side file rather than leave an empty one.
        meta.clear();
        meta.i_changedB = true;
        EXPECT_EQ(meta.Write(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(side));
}

TEST_F(Attributes, AFailedSideFileWriteIsReportedAndKeepsTheChanges) {
    FSSetXattrProbe(Refuses);
    const std::string path = MakeFile(i_dir + "/Song.wav", "RIFF");
    ASSERT_EQ(Store(path, Record()), 0);
    const std::string before = ReadFile(i_dir + "/Song.xattr");
    // The hook fails only the save's "replace" step, so the first side file stands and the next
    // write fails at its last step.
    SetSafeSaveFaultHook([](const char* step) { return std::string(step) == "replace" ? -34 : 0; });
    CFileRef file(FromUTF8(path));
    {
        CMeta_Spotlight meta(&file, true);
        meta.SetValue(CharToOSType("name"), "Other");
        EXPECT_NE(meta.Write(), 0);
        // The failed write keeps the changes marked as pending.
        EXPECT_TRUE(meta.IsChanged());
        // Removing the hook before the scope closes lets the destructor's retry succeed.
        SetSafeSaveFaultHook(nullptr);
    }
    // The destructor tried again, and got through.
    EXPECT_NE(ReadFile(i_dir + "/Song.xattr"), before);
    EXPECT_EQ(Load(path).title, SuperString("Other"));
}

TEST_F(Attributes, OnARamfsMountTheSideFileIsWritten) {
    const std::string mountPoint = i_root + "/ramfs";
    std::filesystem::create_directories(mountPoint);
    // Mounting needs privileges the test run may lack, so a failure skips the test.
    if (mount("none", mountPoint.c_str(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a ramfs here (" << std::strerror(errno) << "); the side file is covered by "
                     << "WhereAttributesAreRefusedTheSideFileHoldsEverything";
    // Detaches the mount on every exit path, including failed assertions. MNT_DETACH lets it go
    // even while something in it is still open.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string path = MakeFile(mountPoint + "/Song.wav", "RIFF");
    // On ramfs the side file must be used, while the ordinary test folder does not need it.
    EXPECT_TRUE(CMeta_Spotlight::MustUseXattr(FromUTF8(path)));
    EXPECT_FALSE(CMeta_Spotlight::MustUseXattr(FromUTF8(i_dir)));
    ASSERT_EQ(Store(path, Record()), 0);
    const std::string lines = PlistLines(mountPoint + "/Song.xattr");
    EXPECT_NE(lines.find("name=Tïtle ☃\n"), std::string::npos) << lines;
    EXPECT_EQ(Load(path).artist, SuperString("Artist"));
}

// Attribute values come from outside: a read takes at most the cap and the
// length the system reports, never the size asked for before.
TEST_F(Attributes, ReadingAnAttributeIsCapped) {
    const std::string path = MakeFile(i_dir + "/Song.wav", "RIFF");
    const std::string value(300, 'v');
    // The value is 300 bytes, so a cap of 299 falls one byte short.
    ASSERT_EQ(FSSetXattr(path, "user.com.meta.name", value), 0);
    std::string read;
    EXPECT_EQ(FSGetXattr(path, "user.com.meta.name", &read), 0);
    EXPECT_EQ(read, value);
    // A value too long for the cap gives E2BIG and an emptied output, never a partial value.
    EXPECT_EQ(FSGetXattr(path, "user.com.meta.name", &read, 299), E2BIG);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(FSGetXattr(path, "user.com.meta.none", &read), ENODATA);
    EXPECT_EQ(FSRemoveXattr(path, "user.com.meta.name"), 0);
    // Removing twice: the second call finds nothing and reports ENODATA.
    EXPECT_EQ(FSRemoveXattr(path, "user.com.meta.name"), ENODATA);
}

TEST_F(Attributes, NamesAndCopies) {
    EXPECT_EQ(CMeta_Spotlight::Key_CommonToCustom(CharToOSType("arts")), SuperString("user.com.meta.arts"));
    // Both the "user.com.meta." form and the bare "com.meta." form map back to the four-character
    // key.
    EXPECT_EQ(CMeta_Spotlight::Key_CustomToCommon(SuperString("user.com.meta.arts")), CharToOSType("arts"));
    EXPECT_EQ(CMeta_Spotlight::Key_CustomToCommon(SuperString("com.meta.albm")), CharToOSType("albm"));

    const std::string from = MakeFile(i_dir + "/From.wav", "RIFF");
    const std::string to = MakeFile(i_dir + "/To.wav", "RIFF");
    ASSERT_EQ(Store(from, Record()), 0);
    FSRef toRef = *CFileRef(FromUTF8(to)).refP();
    // Copy carries the stored metadata to the other file and leaves toRef naming the same path.
    EXPECT_EQ(CMeta_Spotlight::Copy(*CFileRef(FromUTF8(from)).refP(), toRef), 0);
    EXPECT_EQ(toRef.path, to);
    std::string value;
    ASSERT_TRUE(GetAttribute(to, "user.com.meta.name", &value));
    EXPECT_EQ(value, "Tïtle ☃");
}

} // namespace
