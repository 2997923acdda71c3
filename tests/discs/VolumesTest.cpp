// Volumes and discs on a machine that may have no drive and no D-Bus: the
// mounted volumes are listed and every disc path answers "no disc" cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "discs/CDiscReader.h"
#include "files/FileTestHome.h"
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
    EXPECT_EQ(reader.Open(0, SuperString("sr99"), false), -43);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.GetToc().empty());
    EXPECT_EQ(reader.Open(0, SuperString(), false), -43);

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
