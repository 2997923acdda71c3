// Audio discs arriving in and leaving the drives, as the drives tell them.

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/disc/OpticalMediaMonitor.h"

namespace {

// The drives as the test has them now.
std::vector<OpticalDriveInfo> s_drives;

// Builds drive sr<minor> with device number major 11. It counts as holding a CD whenever it has
// any track, so Drive(n, 0) is an empty drive.
OpticalDriveInfo Drive(unsigned minor, int audioTracks, int dataTracks = 0) {
    OpticalDriveInfo drive;
    drive.bsdName = FromUTF8("sr" + std::to_string(minor));
    drive.devNode = FromUTF8("/dev/sr" + std::to_string(minor));
    drive.devNum = makedev(11, minor);
    drive.hasMedia = audioTracks + dataTracks > 0;
    drive.isCD = drive.hasMedia;
    drive.audioTracks = audioTracks;
    drive.dataTracks = dataTracks;
    return drive;
}

class MediaMonitor : public testing::Test {
protected:
    void SetUp() override {
        // The lister returns whatever s_drives holds, so each Rescan sees the drives the test
        // stored last. The lister it replaces is kept for TearDown.
        i_previous = SetOpticalDriveLister([] { return s_drives; });
    }
    void TearDown() override {
        // Restores the previous lister and empties the drives, so the next test starts with none.
        SetOpticalDriveLister(i_previous);
        s_drives.clear();
    }
    OpticalMediaMonitor::Listener Recorder() {
        // Records the change code with the device node of the drive concerned.
        return [this](unsigned change, const OpticalDriveInfo& drive) {
            i_told.emplace_back(change, drive.devNode.std_str());
        };
    }

    OpticalDriveLister i_previous = nullptr;
    std::vector<std::pair<unsigned, std::string>> i_told;
};

TEST_F(MediaMonitor, TellsAudioDiscsThatComeAndGoButNotThoseAlreadyIn) {
    s_drives = {Drive(0, 12), Drive(1, 0)};
    OpticalMediaMonitor monitor(Recorder());
    // The first Rescan only learns the drives, so the audio disc already in sr0 is not told.
    monitor.Rescan();
    EXPECT_TRUE(i_told.empty());

    struct Step {
        const char* name;
        std::vector<OpticalDriveInfo> drives;
        std::vector<std::pair<unsigned, std::string>> told;
    };
    // Change 1 is told when a drive gains audio tracks, and change 2 when it loses them by
    // ejection or removal. Data-only discs and unchanged drives tell nothing.
    const Step steps[] = {
        {"a data disc in the second drive", {Drive(0, 12), Drive(1, 0, 1)}, {}},
        {"the first disc ejected", {Drive(0, 0), Drive(1, 0, 1)}, {{2, "/dev/sr0"}}},
        {"a mixed disc in the second drive", {Drive(0, 0), Drive(1, 9, 1)}, {{1, "/dev/sr1"}}},
        {"nothing changed", {Drive(0, 0), Drive(1, 9, 1)}, {}},
        {"an audio disc back in the first", {Drive(0, 10), Drive(1, 9, 1)}, {{1, "/dev/sr0"}}},
        {"the second drive unplugged with its disc", {Drive(0, 10)}, {{2, "/dev/sr1"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared so that each step checks only what its own rescan told.
        i_told.clear();
        s_drives = step.drives;
        monitor.Rescan();
        EXPECT_EQ(i_told, step.told);
    }
}

TEST_F(MediaMonitor, StartsWithOrWithoutUdev) {
    OpticalMediaMonitor monitor(Recorder());
    // Containers have no udev daemon: listening may be refused, never fatal.
    const bool listening = monitor.Start();
    // A second Start returns the same answer as the first, whether or not listening was allowed.
    EXPECT_EQ(monitor.Start(), listening);
    EXPECT_TRUE(i_told.empty());
}

} // namespace
