#pragma once
// Mounted volumes and audio discs: which volume is a CD and its device name,
// volume sizes, and ejecting. Audio CDs are not mounted here: each optical
// drive holding audio media is a volume of its own, with a number of the run.

#include <sys/types.h>

#include <vector>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "threads/CT_Preemptive.h"

struct VolumeInfo {
    short vRefNum = 0;
    SuperString name;
    SuperString mountPoint; // empty for an audio CD
    SuperString bsdName;    // the device's kernel name ("sda1", "sr0"); empty when not a device
    SuperString fsType;     // empty for an audio CD
    bool isAudioCD = false;
};

// The mounted volumes in mount order, then the drives holding audio CDs.
std::vector<VolumeInfo> FSGetMountedVolumes();

// The volume number of a drive's audio disc, the same for the drive all run.
short FSAudioCDVolume(dev_t drive);

// The root of an audio disc's volume: its drive's device node, which the
// disc reader opens. -35 for any other volume number.
int FSGetAudioCDRoot(short vRefNum, FSRef* root);

// The device name of the volume and whether it is an audio CD (checked by
// reading the disc's table of contents with checkAudio). isAudioCD must not
// be null; bsdName may be.
int FSVolRefNumToBSD(short vRefNum, SuperString* bsdName, bool* isAudioCD, bool checkAudio);

// What the volume layer needs of an audio CD's table of contents, read by
// the disc layer (src/discs), which installs the reader at start-up.
struct DiscTocSummary {
    int audioTracks = 0;
    // The lead-out position in frames (75 a second), from the start.
    unsigned long long leadOutFrames = 0;
};
// Opens the CD of the volume's device ("sr0") and reads it; 0 on success.
using DiscTocReader = int (*)(short vRefNum, const SuperString& bsdName, DiscTocSummary* out);
// Null: no disc can be read, as with a device that is not there (-43).
void SetDiscTocReader(DiscTocReader reader);
// The volume's source as the mount table gives it ("/dev/sda1", "tmpfs").
int FSVolumeRefNumToNodeName(short vRefNum, SuperString* name);
// The volume's total size in bytes.
int FSGetVolSize(short vRefNum, unsigned long long* bytes);
// Starts ejecting the volume on a thread of its own and answers 0; a failed
// eject shows only in the log and in the volume staying where it is.
int FSEjectVolume(short vRefNum);

class CT_Eject : public CT_Preemptive {
public:
    CT_Eject(short vRefNum, const SuperString& devNode) : i_vRefNum(vRefNum), i_devNode(devNode) {}
    int operator()(int status) override;
    int completion(int status) override;

    short i_vRefNum;
    SuperString i_devNode;
};
