/*
 * Checks ParseMountTable against lines in the mountinfo layout, and ReadMountTable against a
 * missing file and against the running process's own table. The first test turns each line into
 * exactly one entry and compares its device numbers, root, mount point, filesystem type and
 * source. The second test checks which lines of a longer text give entries at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/files/MountTable.h"

TEST(MountTable, FieldsOfEachLine) {
    struct Case {
        const char* line;
        bool hasDevice;
        unsigned major, minor;
        const char* root;
        const char* mountPoint;
        const char* fsType;
        const char* source;
    };
    // Fields are taken by position, so a mount point of "-" stays a mount point. Filesystem type
    // and source come after the separator and are empty when the separator, or anything after it,
    // is missing. A device field that is not two decimal numbers, overflows or carries an extra
    // colon clears hasDevice and leaves 0:0, while the other fields still parse.
    const Case cases[] = {
        {"36 35 98:0 / /mnt rw,noatime master:1 - ext3 /dev/root rw", true, 98, 0, "/", "/mnt", "ext3",
         "/dev/root"},
        {"40 1 8:17 /sub /media/My\\040Stick\\011x rw - vfat /dev/sdb\\1341 rw", true, 8, 17, "/sub",
         "/media/My Stick\tx", "vfat", "/dev/sdb\\1"},
        // Escapes need three octal digits; anything else stays as written.
        {"1 1 0:1 / /a\\08\\04 rw - tmpfs none", true, 0, 1, "/", "/a\\08\\04", "tmpfs", "none"},
        {"1 1 0:1 / - rw - proc proc rw", true, 0, 1, "/", "-", "proc", "proc"},
        {"1 1 0:1 / /x rw", true, 0, 1, "/", "/x", "", ""},
        {"1 1 0:1 / /x rw -", true, 0, 1, "/", "/x", "", ""},
        {"1 1 x:y / /x rw - ext4 /dev/sda", false, 0, 0, "/", "/x", "ext4", "/dev/sda"},
        {"1 1 99999999999:1 / /x rw - ext4 /dev/sda", false, 0, 0, "/", "/x", "ext4", "/dev/sda"},
        {"1 1 8:1: / /x rw - ext4 /dev/sda", false, 0, 0, "/", "/x", "ext4", "/dev/sda"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<MountEntry> entries = ParseMountTable(c.line);
        ASSERT_EQ(entries.size(), 1u);
        const MountEntry& e = entries[0];
        EXPECT_EQ(e.hasDevice, c.hasDevice);
        EXPECT_EQ(e.major, c.major);
        EXPECT_EQ(e.minor, c.minor);
        EXPECT_EQ(e.root, c.root);
        EXPECT_EQ(e.mountPoint, c.mountPoint);
        EXPECT_EQ(e.fsType, c.fsType);
        EXPECT_EQ(e.source, c.source);
    }
}

TEST(MountTable, ShortAndEmptyLinesAreSkipped) {
    // Of these six lines only the two with at least five fields survive. "1 2 3:4" and "1 2 3:4 /"
    // are dropped, while "9 9 1:1 / /c" is kept even though it has no options.
    const std::vector<MountEntry> entries =
        ParseMountTable("\n1 2 3:4\n\n5 6 7:8 / /b rw - ext4 /dev/b rw\n1 2 3:4 /\n9 9 1:1 / /c");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/b");
    EXPECT_EQ(entries[1].mountPoint, "/c");
    EXPECT_TRUE(ReadMountTable("/nonexistent/mountinfo").empty());
    EXPECT_FALSE(ReadMountTable().empty()); // this process's own table
}
