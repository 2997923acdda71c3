/*
 * Answers questions about optical drives from udev's device database. A name or path is turned
 * into a block device number with stat, then into a udev device, and a walk up its parents decides
 * whether it lies on a whole CD; the caller owns the device it gets back. Listing drives either
 * enumerates udev's block devices flagged as CD drives or, when a test lister is set, returns that
 * lister's answer instead. One udev context, made once, serves every call.
 */
#include "platform/disc/OpticalMedia.h"

#include <libudev.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/Log.h"

namespace {

// The context holds no state of its own, so one serves every thread.
udev* UdevContext() {
    static udev* s_udev = nullptr;
    static std::once_flag s_once;
    std::call_once(s_once, [] { s_udev = udev_new(); });
    return s_udev;
}

// Only the exact text "1" counts; a missing property or any other value answers false.
bool PropertyIsOne(udev_device* dev, const char* key) {
    const char* value = udev_device_get_property_value(dev, key);
    return value && std::strcmp(value, "1") == 0;
}

// A missing property reads as 0, and atoi also gives 0 for text that is not a number.
int PropertyInt(udev_device* dev, const char* key) {
    const char* value = udev_device_get_property_value(dev, key);
    return value ? std::atoi(value) : 0;
}

// CD-ROM, CD-R and CD-RW media all count as a CD.
bool HasCDMedia(udev_device* dev) {
    return PropertyIsOne(dev, "ID_CDROM_MEDIA_CD") || PropertyIsOne(dev, "ID_CDROM_MEDIA_CD_R") ||
           PropertyIsOne(dev, "ID_CDROM_MEDIA_CD_RW");
}

bool HasDVDMedia(udev_device* dev) {
    static const char* const keys[] = {"ID_CDROM_MEDIA_DVD",        "ID_CDROM_MEDIA_DVD_R",
                                       "ID_CDROM_MEDIA_DVD_RW",     "ID_CDROM_MEDIA_DVD_RAM",
                                       "ID_CDROM_MEDIA_DVD_PLUS_R", "ID_CDROM_MEDIA_DVD_PLUS_RW"};
    for (const char* key : keys)
        if (PropertyIsOne(dev, key)) return true;
    return false;
}

} // namespace

void IOObjectRelease(io_object_t entry) {
    if (entry) udev_device_unref(entry);
}

// The entry must be a block device of devtype "disk", so partitions and other subsystems answer
// false. A whole disk answers true whether it holds a CD, a DVD or anything else; *isCD is only
// ever set to true, never cleared, so the caller presets it.
bool IsWholeMedia(io_object_t entry, bool* isCD) {
    if (!entry) return false;
    const char* subsystem = udev_device_get_subsystem(entry);
    if (!subsystem || std::strcmp(subsystem, "block") != 0) return false;
    const char* devType = udev_device_get_devtype(entry);
    if (!devType) {
        Log("Could not retrieve Whole property");
        return false;
    }
    if (std::strcmp(devType, "disk") != 0) return false;
    if (HasCDMedia(entry)) {
        if (isCD) *isCD = true;
    } else if (HasDVDMedia(entry)) {
        Log("Object is a DVD");
    } else {
        const char* sysName = udev_device_get_sysname(entry);
        Logf("Object is of class %s\n", sysName ? sysName : "block");
    }
    return true;
}

bool IsOnWholeMedia(io_object_t entry) {
    // The walk starts at the entry itself and stops at the first whole medium found going upward,
    // answering whether that one is a CD; reaching the top without a whole medium answers false.
    for (udev_device* dev = entry; dev; dev = udev_device_get_parent(dev)) {
        bool isCD = false;
        if (IsWholeMedia(dev, &isCD)) return isCD;
    }
    return false;
}

io_service_t Get_CD_ServiceObject(const SuperString& bsdName) {
    udev* ctx = UdevContext();
    if (!ctx) {
        Log("IOMasterPort returned error");
        return nullptr;
    }
    std::string node = bsdName.utf8_cstr();
    if (node.empty()) return nullptr;
    // A bare name such as "sr0" becomes "/dev/sr0"; a path starting with '/' is used as given.
    if (node[0] != '/') node = "/dev/" + node;
    // Mount sources that are not device nodes (tmpfs, overlay, servers) are
    // simply not CDs.
    struct stat st {};
    if (stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return nullptr;
    // The device is found by the number stat reports, so a link or any other name of the same node
    // reaches the same udev device.
    udev_device* dev = udev_device_new_from_devnum(ctx, 'b', st.st_rdev);
    if (!dev) {
        Logf("IOIteratorNext returned NULL\n");
        return nullptr;
    }
    // On success the reference passes to the caller, who releases it with IOObjectRelease;
    // otherwise it is dropped here.
    if (IsOnWholeMedia(dev)) return dev;
    udev_device_unref(dev);
    return nullptr;
}

namespace {
std::atomic<OpticalDriveLister> s_driveLister{nullptr};
} // namespace

// The swap is atomic, so tests may install or clear a lister from any thread; the old one is
// returned so it can be put back.
OpticalDriveLister SetOpticalDriveLister(OpticalDriveLister lister) {
    return s_driveLister.exchange(lister);
}

std::vector<OpticalDriveInfo> ListOpticalDrives() {
    // A lister set for tests answers alone, and udev is not asked at all.
    if (OpticalDriveLister lister = s_driveLister.load()) return lister();
    std::vector<OpticalDriveInfo> drives;
    udev* ctx = UdevContext();
    if (!ctx) return drives;
    udev_enumerate* en = udev_enumerate_new(ctx);
    if (!en) return drives;
    udev_enumerate_add_match_subsystem(en, "block");
    // Only block devices that udev flags as CD drives are enumerated; the devtype check below then
    // drops their partitions.
    udev_enumerate_add_match_property(en, "ID_CDROM", "1");
    udev_enumerate_scan_devices(en);
    for (udev_list_entry* it = udev_enumerate_get_list_entry(en); it; it = udev_list_entry_get_next(it)) {
        udev_device* dev = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(it));
        if (!dev) continue;
        const char* devType = udev_device_get_devtype(dev);
        if (devType && std::strcmp(devType, "disk") == 0) {
            OpticalDriveInfo info;
            info.bsdName = FromUTF8(udev_device_get_sysname(dev));
            info.devNode = FromUTF8(udev_device_get_devnode(dev));
            info.devNum = udev_device_get_devnum(dev);
            // Media presence and track counts are udev's properties as they stand at the time of
            // this call.
            info.hasMedia = PropertyIsOne(dev, "ID_CDROM_MEDIA");
            info.isCD = HasCDMedia(dev);
            info.audioTracks = PropertyInt(dev, "ID_CDROM_MEDIA_TRACK_COUNT_AUDIO");
            info.dataTracks = PropertyInt(dev, "ID_CDROM_MEDIA_TRACK_COUNT_DATA");
            drives.push_back(info);
        }
        udev_device_unref(dev);
    }
    udev_enumerate_unref(en);
    return drives;
}
