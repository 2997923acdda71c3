// Volumes and discs on a machine that may have no drive and no D-Bus: the
// mounted volumes are listed and every disc path answers "no disc" cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/sysmacros.h>

#include "discs/CDiscReader.h"
#include "files/FileTestHome.h"
#include "files/FileUtils.h"
#include "files/Volumes.h"
#include "platform/disc/DesktopBus.h"
#include "platform/disc/OpticalMedia.h"
#include "platform/files/FSRef.h"

namespace {

// As at start-up: the volume layer reads discs through the disc reader.
class Volumes : public FileTestHome {
protected:
    void SetUp() override {
        InstallDiscTocReader();
        FileTestHome::SetUp();
    }
};

TEST_F(Volumes, MountedVolumesIncludeTheOneHoldingTheTemporaryFolder) {
    FSRef tmp;
    ASSERT_EQ(FSPathMakeRef(i_root, &tmp), 0);
    short vRefNum = 0;
    ASSERT_EQ(FSGetVRefNum(tmp, &vRefNum), 0);

    const std::vector<VolumeInfo> volumes = FSGetMountedVolumes();
    auto it = std::find_if(volumes.begin(), volumes.end(),
                           [&](const VolumeInfo& v) { return v.vRefNum == vRefNum; });
    ASSERT_NE(it, volumes.end());
    EXPECT_FALSE(it->mountPoint.empty());
    EXPECT_EQ(i_root.rfind(it->mountPoint.utf8_cstr(), 0), 0u) << it->mountPoint.utf8_cstr();
    EXPECT_FALSE(it->isAudioCD);

    SuperString bsd;
    bool isAudioCD = true;
    EXPECT_EQ(FSVolRefNumToBSD(vRefNum, &bsd, &isAudioCD, true), 0);
    EXPECT_FALSE(isAudioCD);
    EXPECT_EQ(bsd, it->bsdName);

    SuperString node;
    EXPECT_EQ(FSVolumeRefNumToNodeName(vRefNum, &node), 0);
    EXPECT_FALSE(node.empty());

    unsigned long long bytes = 0;
    EXPECT_EQ(FSGetVolSize(vRefNum, &bytes), 0);
    EXPECT_GT(bytes, 0u);
}

// An audio CD is not mounted: its drive is its volume, the drive's device
// node its root, and it is told an audio CD by that drive.
TEST_F(Volumes, AnAudioDiscsVolumeIsItsDrive) {
    static std::string s_node;
    s_node = i_root + "/sr7";
    std::filesystem::create_directories(i_root);
    std::ofstream(s_node) << "";
    const OpticalDriveLister previous = SetOpticalDriveLister([] {
        OpticalDriveInfo drive;
        drive.bsdName = SuperString("sr7");
        drive.devNode = FromUTF8(s_node);
        drive.devNum = makedev(11, 7);
        drive.hasMedia = drive.isCD = true;
        drive.audioTracks = 12;
        return std::vector<OpticalDriveInfo>{drive};
    });
    const std::vector<VolumeInfo> volumes = FSGetMountedVolumes();
    auto disc = std::find_if(volumes.begin(), volumes.end(), [](const VolumeInfo& v) { return v.isAudioCD; });
    ASSERT_NE(disc, volumes.end());

    FSRef root;
    SuperString bsd;
    bool isAudioCD = false;
    EXPECT_EQ(FSrGetVolume(disc->vRefNum, &root, &bsd, &isAudioCD), 0);
    EXPECT_EQ(root.path, s_node);
    EXPECT_EQ(bsd, SuperString("sr7"));
    EXPECT_TRUE(isAudioCD);

    // The volume of an ordinary folder is no CD, and its device is named.
    FSRef here;
    ASSERT_EQ(FSPathMakeRef(i_root, &here), 0);
    short vRefNum = 0;
    ASSERT_EQ(FSGetVRefNum(here, &vRefNum), 0);
    SuperString expected;
    bool ignored = false;
    ASSERT_EQ(FSVolRefNumToBSD(vRefNum, &expected, &ignored, false), 0);
    isAudioCD = true;
    EXPECT_EQ(FSrGetVolume(vRefNum, &root, &bsd, &isAudioCD), 0);
    EXPECT_FALSE(isAudioCD);
    EXPECT_EQ(bsd, expected);
    EXPECT_EQ(FSrGetVolume(12345, &root, &bsd, &isAudioCD), -35);
    SetOpticalDriveLister(previous);
}

TEST_F(Volumes, UnknownVolumeAnswersNoSuchVolume) {
    const short unknown = 12345;
    bool isAudioCD = true;
    EXPECT_EQ(FSVolRefNumToBSD(unknown, nullptr, &isAudioCD, false), -35);
    EXPECT_FALSE(isAudioCD);
    unsigned long long bytes = 0;
    EXPECT_EQ(FSGetVolSize(unknown, &bytes), -35);
    EXPECT_EQ(FSEjectVolume(unknown), -35);
}

TEST_F(Volumes, MemoryFileSystemsAreNeverEjected) {
    for (const VolumeInfo& v : FSGetMountedVolumes()) {
        if (v.isAudioCD || !v.bsdName.empty()) continue;
        EXPECT_NE(FSEjectVolume(v.vRefNum), 0) << v.mountPoint.utf8_cstr();
    }
}

TEST_F(Volumes, NoDiscAnswersCleanly) {
    // A device that is not there.
    CDiscReader reader;
    reader.SetQuiet(true);
    EXPECT_EQ(reader.Open(0, SuperString("sr99"), false), -1);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.GetTocBuffer().empty());
    EXPECT_NE(reader.Open(0, SuperString(), false), 0);
    EXPECT_FALSE(reader.IsOpen());

    EXPECT_EQ(Get_CD_ServiceObject(SuperString("sr99")), nullptr);
    EXPECT_EQ(Get_CD_ServiceObject(SuperString("tmpfs")), nullptr);
    EXPECT_FALSE(IsWholeMedia(nullptr, nullptr));
    EXPECT_FALSE(IsOnWholeMedia(nullptr));
    EXPECT_NE(EjectDevice(SuperString("/dev/sr99")), 0);
    EXPECT_NE(EjectDevice(SuperString()), 0);

    // Only a drive holding audio tracks is an audio volume.
    const std::vector<OpticalDriveInfo> drives = ListOpticalDrives();
    for (const VolumeInfo& v : FSGetMountedVolumes()) {
        if (!v.isAudioCD) continue;
        EXPECT_TRUE(std::any_of(drives.begin(), drives.end(), [&](const OpticalDriveInfo& d) {
            return d.bsdName == v.bsdName && d.audioTracks > 0;
        }));
    }
}

} // namespace
