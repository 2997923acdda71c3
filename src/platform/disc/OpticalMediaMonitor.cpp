/*
 * Tells a listener when an audio disc arrives in or leaves an optical drive. A snapshot of the
 * drives holding audio discs, keyed by device number, is taken at construction. Afterwards, udev
 * block-disk events wake a socket notifier on the event loop. Any event from a CD drive triggers a
 * rescan that compares a fresh snapshot with the stored one.
 */
#include "platform/disc/OpticalMediaMonitor.h"

#include <libudev.h>

#include <QSocketNotifier>

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/Log.h"

namespace {

// Only drives whose disc reports at least one audio track are kept; a disc with data tracks alone
// does not count.
std::map<dev_t, OpticalDriveInfo> AudioDrives() {
    std::map<dev_t, OpticalDriveInfo> drives;
    for (const OpticalDriveInfo& drive : ListOpticalDrives())
        if (drive.audioTracks > 0) drives[drive.devNum] = drive;
    return drives;
}

} // namespace

OpticalMediaMonitor::OpticalMediaMonitor(Listener listener)
    : i_listener(std::move(listener)), i_audioDrives(AudioDrives()) {}

// The notifier is deleted first, so no activation can reach the monitor after it is unreferenced.
OpticalMediaMonitor::~OpticalMediaMonitor() {
    delete i_notifierP;
    if (i_monitorP) udev_monitor_unref(i_monitorP);
    if (i_udevP) udev_unref(i_udevP);
}

bool OpticalMediaMonitor::Start() {
    // A second call while already listening does nothing. After a failure the udev context is
    // kept, and a later call tries again.
    if (i_monitorP) return true;
    if (!i_udevP) i_udevP = udev_new();
    if (i_udevP) i_monitorP = udev_monitor_new_from_netlink(i_udevP, "udev");
    if (!i_monitorP || udev_monitor_filter_add_match_subsystem_devtype(i_monitorP, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(i_monitorP) < 0) {
        Log("Audio discs are not watched: udev cannot be listened to");
        if (i_monitorP) udev_monitor_unref(i_monitorP);
        i_monitorP = nullptr;
        return false;
    }
    i_notifierP = new QSocketNotifier(udev_monitor_get_fd(i_monitorP), QSocketNotifier::Read);
    QObject::connect(i_notifierP, &QSocketNotifier::activated, [this] {
        bool drive = false;
        // Every queued event is drained before one rescan, so a burst of events costs a single
        // look.
        while (udev_device* dev = udev_monitor_receive_device(i_monitorP)) {
            const char* cdrom = udev_device_get_property_value(dev, "ID_CDROM");
            drive = drive || (cdrom && std::strcmp(cdrom, "1") == 0);
            udev_device_unref(dev);
        }
        // udev has already written the media's properties when it tells.
        if (drive) Rescan();
    });
    return true;
}

void OpticalMediaMonitor::Rescan() {
    std::map<dev_t, OpticalDriveInfo> now = AudioDrives();
    std::vector<std::pair<unsigned, OpticalDriveInfo>> changes;
    for (const auto& [dev, drive] : i_audioDrives)
        if (!now.count(dev)) changes.emplace_back(kDiscLeft, drive);
    for (const auto& [dev, drive] : now)
        if (!i_audioDrives.count(dev)) changes.emplace_back(kDiscArrived, drive);
    // The new snapshot is stored before any listener runs, so a listener that calls Rescan itself
    // compares against the current state; departures are told before arrivals.
    i_audioDrives = std::move(now);
    for (const auto& [change, drive] : changes) {
        Logf("Audio disc %s: %s\n", change == kDiscArrived ? "arrived" : "left", drive.devNode.utf8_cstr());
        if (i_listener) i_listener(change, drive);
    }
}
