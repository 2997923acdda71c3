/*
 * Lists the volumes the program can open and answers device facts for a volume number. Mounted
 * volumes keep the numbers FSGetVolumeList gives. An audio disc that is not mounted gets a
 * negative number from AudioVolumeNumber, fixed per drive for the run, and FindAudioDrive turns
 * that number back into the drive by listing the optical drives again. Each per-volume call tries
 * that audio path first and the mounted path after; table-of-contents reads go through the reader
 * installed with SetDiscTocReader.
 */
#include "files/Volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#include "files/FileServices.h"
#include "foundation/Log.h"
#include "platform/disc/DesktopBus.h"
#include "platform/disc/OpticalMedia.h"
#include "platform/files/FSRef.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {
// Null until SetDiscTocReader installs a reader. ReadDiscToc then answers -43 without reading;
// FSVolRefNumToBSD takes that as no audio tracks, and FSGetVolSize answers it as its error.
std::atomic<DiscTocReader> s_discTocReader{nullptr};

int ReadDiscToc(short vRefNum, const SuperString& bsdName, DiscTocSummary* out) {
    const DiscTocReader reader = s_discTocReader.load();
    return reader ? reader(vRefNum, bsdName, out) : -43;
}
} // namespace

void SetDiscTocReader(DiscTocReader reader) {
    s_discTocReader.store(reader);
}

namespace {

// Audio discs get numbers far from those of mounts, one per drive for the run.
constexpr short kFirstAudioCDVolume = -20000;

std::mutex& AudioMutex() {
    static std::mutex m;
    return m;
}
std::map<dev_t, short>& AudioNumbers() {
    static std::map<dev_t, short> numbers;
    return numbers;
}

// Numbers are handed out in order of first sight: the first drive gets -20000, the next -20001.
// Entries are never removed, so a drive keeps its number for the run.
short AudioVolumeNumber(dev_t drive) {
    std::lock_guard<std::mutex> lock(AudioMutex());
    auto& numbers = AudioNumbers();
    auto it = numbers.find(drive);
    if (it != numbers.end()) return it->second;
    const short n = static_cast<short>(kFirstAudioCDVolume - static_cast<short>(numbers.size()));
    numbers[drive] = n;
    return n;
}

// The drive behind an audio-disc volume number.
bool FindAudioDrive(short vRefNum, OpticalDriveInfo* out) {
    {
        // A number that was never handed out is refused without listing the drives.
        std::lock_guard<std::mutex> lock(AudioMutex());
        bool known = false;
        for (const auto& [dev, n] : AudioNumbers()) known = known || n == vRefNum;
        if (!known) return false;
    }
    // The lock is released before the scan because AudioVolumeNumber locks the same std::mutex,
    // which may not be locked twice on one thread. A drive seen for the first time gets a new
    // number here.
    for (const OpticalDriveInfo& drive : ListOpticalDrives()) {
        if (AudioVolumeNumber(drive.devNum) == vRefNum) {
            *out = drive;
            return true;
        }
    }
    return false;
}

// "/dev/sr0" gives "sr0"; a source outside /dev, such as "tmpfs", gives empty.
SuperString DeviceName(const std::string& source) {
    return source.rfind("/dev/", 0) == 0 ? FromUTF8(source.substr(5)) : SuperString();
}

} // namespace

// A mounted volume whose mount point cannot be read is left out. The device sources of the listed
// mounts are kept so the second pass skips a disc already shown as a mount. Each other drive with
// audio tracks is added as an "Audio CD" volume.
std::vector<VolumeInfo> FSGetMountedVolumes() {
    std::vector<VolumeInfo> volumes;
    std::vector<std::string> mountedDevices;
    for (short vRefNum : FSGetVolumeList()) {
        VolumeInfo info;
        info.vRefNum = vRefNum;
        std::string text, source, fsType;
        if (FSGetVolumeMountPoint(vRefNum, &text) != 0) continue;
        info.mountPoint = FromUTF8(text);
        if (FSGetVolumeName(vRefNum, &text) == 0) info.name = FromUTF8(text);
        if (FSGetVolumeDevice(vRefNum, &source, &fsType) == 0) {
            info.bsdName = DeviceName(source);
            info.fsType = FromUTF8(fsType);
            mountedDevices.push_back(source);
        }
        volumes.push_back(info);
    }
    for (const OpticalDriveInfo& drive : ListOpticalDrives()) {
        if (drive.audioTracks <= 0) continue;
        // A mixed disc that is mounted is already listed as its mount.
        bool mounted = false;
        for (const std::string& source : mountedDevices)
            mounted = mounted || FromUTF8(source) == drive.devNode;
        if (mounted) continue;
        VolumeInfo info;
        info.vRefNum = AudioVolumeNumber(drive.devNum);
        info.name = "Audio CD";
        info.bsdName = drive.bsdName;
        info.isAudioCD = true;
        volumes.push_back(info);
    }
    return volumes;
}

short FSAudioCDVolume(dev_t drive) {
    return AudioVolumeNumber(drive);
}

int FSGetAudioCDRoot(short vRefNum, FSRef* root) {
    if (!root) return kFS_Param;
    OpticalDriveInfo drive;
    if (!FindAudioDrive(vRefNum, &drive)) return kFS_NoSuchVolume;
    return FSPathMakeRef(std::string(drive.devNode.utf8_cstr()), root);
}

// bsdName is emptied first, so each early error leaves it empty. The flag is set only for a volume
// not named Network whose drive lists audio tracks; with checkAudio, the table of contents must
// also be read and hold audio tracks, or the flag is cleared again.
int FSVolRefNumToBSD(short vRefNum, SuperString* bsdName, bool* isAudioCD, bool checkAudio) {
    if (bsdName) *bsdName = SuperString();
    if (!isAudioCD) return kFS_Param;
    *isAudioCD = false;

    SuperString bsd, name;
    bool onCD = false;
    OpticalDriveInfo drive;
    if (FindAudioDrive(vRefNum, &drive)) {
        bsd = drive.bsdName;
        name = "Audio CD";
        onCD = drive.audioTracks > 0;
    } else {
        std::string source, fsType;
        if (int err = FSGetVolumeDevice(vRefNum, &source, &fsType)) return err;
        bsd = DeviceName(source);
        if (int err = FSrGetVolumeName(vRefNum, &name)) return err;
        // Mounted discs are data discs here; only audio tracks make an audio CD.
        if (!bsd.empty() && !CFStringEqual(name.ref(), SuperString("Network").ref(), false)) {
            // Only whether the service object exists matters; it is released at once.
            if (io_service_t service = Get_CD_ServiceObject(bsd)) {
                IOObjectRelease(service);
                for (const OpticalDriveInfo& d : ListOpticalDrives())
                    if (d.bsdName == bsd && d.audioTracks > 0) onCD = true;
            }
        }
    }
    if (gApp && gApp->Logging(kLogType_Enable))
        Logf("Volume \u201c%s\u201d (vRefNum %d), BSD node \u201c%s\u201d\n", name.utf8_cstr(), vRefNum,
             bsd.utf8_cstr());
    if (onCD && !CFStringEqual(name.ref(), SuperString("Network").ref(), false)) {
        *isAudioCD = true;
        if (checkAudio) {
            DiscTocSummary toc;
            if (ReadDiscToc(vRefNum, bsd, &toc) != 0 || toc.audioTracks == 0) {
                Log("but it's not an audio CD");
                *isAudioCD = false;
            }
        }
    }
    if (bsdName) *bsdName = bsd;
    return 0;
}

int FSVolumeRefNumToNodeName(short vRefNum, SuperString* name) {
    if (!name) return kFS_Param;
    OpticalDriveInfo drive;
    if (FindAudioDrive(vRefNum, &drive)) {
        *name = drive.devNode;
        return 0;
    }
    std::string source, fsType;
    if (int err = FSGetVolumeDevice(vRefNum, &source, &fsType)) return err;
    *name = FromUTF8(source);
    return 0;
}

// An audio disc's size comes from its lead-out: 1000 frames give (1000 - 150) × 2352 = 1,999,200
// bytes, and 150 frames or fewer give 0. A mounted volume answers its total size from statvfs,
// blocks times fragment size.
int FSGetVolSize(short vRefNum, unsigned long long* bytes) {
    if (!bytes) return kFS_Param;
    OpticalDriveInfo drive;
    if (FindAudioDrive(vRefNum, &drive)) {
        DiscTocSummary toc;
        if (int err = ReadDiscToc(vRefNum, drive.bsdName, &toc)) return err;
        const unsigned long long frames = toc.leadOutFrames;
        *bytes = frames > 150 ? (frames - 150) * 2352ull : 0;
        return 0;
    }
    std::string mountPoint;
    if (int err = FSGetVolumeMountPoint(vRefNum, &mountPoint)) return err;
    struct statvfs st {};
    if (statvfs(mountPoint.c_str(), &st) != 0) return FSLastErr();
    *bytes = static_cast<unsigned long long>(st.f_blocks) * st.f_frsize;
    return 0;
}

// An audio volume ejects through its drive's node; a mounted volume only when its source is a /dev
// node. A call answering 0 started nothing, so the task is deleted and -617 answered. Thrown ints
// pass through; other exceptions become fixed codes.
int FSEjectVolume(short vRefNum) {
    SuperString devNode;
    OpticalDriveInfo drive;
    if (FindAudioDrive(vRefNum, &drive)) {
        devNode = drive.devNode;
    } else {
        std::string source, fsType;
        if (int err = FSGetVolumeDevice(vRefNum, &source, &fsType)) return err;
        // Only a device can be ejected; a memory or network file system cannot.
        if (source.rfind("/dev/", 0) != 0) return kFS_NoSuchVolume;
        devNode = FromUTF8(source);
    }
    CT_Eject* eject = nullptr;
    try {
        eject = new CT_Eject(vRefNum, devNode);
        if (eject->call("eject disc") == 0) {
            delete eject;
            Logf("Eject: could not start the eject of volume %d\n", vRefNum);
            return -617;
        }
        return 0;
    } catch (int err) {
        return err;
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (const CInterprocessError&) {
        return -600;
    } catch (const CThreadError&) {
        return -617;
    } catch (const std::exception&) {
        return -5361;
    }
}

// A nonzero status from before the task ran is passed on without ejecting; completion logs any
// failure and answers the status unchanged.
int CT_Eject::operator()(int status) {
    if (status != 0) return status;
    return EjectDevice(i_devNode);
}

int CT_Eject::completion(int status) {
    if (status != 0) Logf("Eject of volume %d failed (%d)\n", i_vRefNum, status);
    return status;
}
