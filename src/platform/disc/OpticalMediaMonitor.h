#pragma once
// Audio discs arriving in and leaving the optical drives. Audio discs are
// never mounted, so no mount table tells of them: udev's change events of the
// drives do, and each drive whose disc has audio tracks is a volume of its own.

#include <sys/types.h>

#include <functional>
#include <map>

#include "platform/disc/OpticalMedia.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

class OpticalMediaMonitor {
public:
    enum : unsigned { kDiscArrived = 1, kDiscLeft = 2 };
    // Called on the thread that runs the monitor's event loop.
    using Listener = std::function<void(unsigned change, const OpticalDriveInfo& drive)>;

    // The discs in the drives now are known already: they are not told.
    explicit OpticalMediaMonitor(Listener listener);
    ~OpticalMediaMonitor();
    OpticalMediaMonitor(const OpticalMediaMonitor&) = delete;
    OpticalMediaMonitor& operator=(const OpticalMediaMonitor&) = delete;

    // Listens to udev on the calling thread's event loop; false (with a log
    // line) where udev cannot be listened to.
    bool Start();
    // Looks at every drive again and tells each audio disc that came or went
    // since the last look, a drive that went away with its disc too.
    void Rescan();

private:
    Listener i_listener;
    // The drives holding an audio disc, with what was known of them.
    std::map<dev_t, OpticalDriveInfo> i_audioDrives;
    udev* i_udevP = nullptr;
    udev_monitor* i_monitorP = nullptr;
    QSocketNotifier* i_notifierP = nullptr;
};
