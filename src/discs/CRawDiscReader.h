#pragma once
// The drive below the file system: its full TOC and track information,
// whether it can read and write CD+G subchannel data, and sector reads by a
// READ CD of its own after taking the drive for itself (no other opener
// meanwhile). Every raw reader belongs to one disc reader, whose drive name
// it uses; it runs on that reader's thread.

#include <memory>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/disc/CdDrive.h"
#include "platform/disc/ICdDevice.h"

class CDiscReader;
struct dk_cd_read_t;

// No drive answers under the disc's name.
constexpr int kRaw_NoDevice = -9083;
// A command that came back with a status other than GOOD.
constexpr int kRaw_TaskFailed = -10780;

class CRawDiscReader {
public:
    explicit CRawDiscReader(CDiscReader* owner);
    ~CRawDiscReader();
    CRawDiscReader(const CRawDiscReader&) = delete;
    CRawDiscReader& operator=(const CRawDiscReader&) = delete;

    // The full TOC into buffer, its length in *size; an errno.
    static int ReadTOC(ICdDevice* device, std::vector<char>& buffer, unsigned long* size);
    // The drive's information on a track number, asked twice before it
    // gives up; an errno.
    static int GetTrackInfo(ICdDevice* device, int track, CdTrackInfo* info);

    // The drive to ask: the one held for reading, the owner's, or one opened
    // for the call; "vendor product" into description when asked.
    int OpenMMCDev(SuperString* description);
    // Whether the drive reads and writes CD+G; the flags are always written
    // (false on failure).
    int GetCapabilities(bool* readsCDG, bool* writesCDG, SuperString* description);
    // Takes the drive for this reader alone; 0 also when it could not (reads
    // then fail with 5).
    int Open();
    // One sector by READ CD: 0, -1 or 5 (EIO).
    int raw_read(dk_cd_read_t& request);
    // Audio CDs are never mounted here: the owner lets go of its device and
    // there is nothing to unmount.
    bool UnMount();
    bool Mount() { return true; }
    int Close();

    bool HoldsDrive() const { return i_task != nullptr; }

private:
    CDiscReader* i_ownerP;
    // The drive held for this reader alone (the READ CD task).
    std::unique_ptr<ICdDevice> i_task;
    // A drive opened for a query while the owner holds none.
    std::unique_ptr<ICdDevice> i_mmc;
    ICdDevice* i_mmcP = nullptr;
};
