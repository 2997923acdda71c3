#pragma once
// One optical drive below the file system: SCSI commands that bring data
// from the drive, and the kernel's own table of contents. The drive behind a
// name is a device node ("sr0", "/dev/sr0") or, in tests, a drive registered
// under that name, so every reader path runs without hardware.
//
// A device belongs to the thread that opened it; the registry of names is
// thread safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/SuperString.h"

// How one command came back.
struct CdTaskResult {
    // SCSI status: 0 GOOD, 2 CHECK CONDITION, anything else a failure.
    uint8_t status = 0;
    // The command reached the drive and its answer came back (the transport
    // and the driver reported no error).
    bool complete = true;
    // Fixed-format sense data with a CHECK CONDITION.
    uint8_t sense[18] = {};
    size_t senseLength = 0;
    // Bytes the drive delivered into the data buffer.
    size_t transferred = 0;
};

// One entry of the kernel's table of contents; the lead-out is track 0xAA.
struct CdKernelTocEntry {
    uint8_t track = 0;
    uint8_t adr = 0;
    uint8_t control = 0;
    int32_t lba = 0;
};

constexpr uint8_t kCdKernelLeadOut = 0xAA;
// The time every command gets before it is given up.
constexpr unsigned kCdCommandTimeoutMs = 10000;

class ICdDevice {
public:
    virtual ~ICdDevice() = default;
    // Sends a command whose data, if any, comes from the drive into data (at
    // most length bytes). 0 when it was sent and came back, whatever the
    // drive answered (see result); an errno when it could not be sent.
    virtual int Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t length, unsigned timeoutMs,
                        CdTaskResult* result) = 0;
    // The tracks and the lead-out as the kernel read them; an errno.
    virtual int ReadKernelToc(std::vector<CdKernelTocEntry>* out) = 0;
};

// Opens the drive behind a name: a registered test drive first, else the
// device node ("/dev/" prepended to a bare name), read-only and without
// waiting for a tray; exclusive also keeps every other opener out while it
// is held (O_EXCL). 0 or an errno (EBUSY while another holds it).
int OpenCdDevice(const SuperString& name, bool exclusive, std::unique_ptr<ICdDevice>* out);

// A test drive answering under a name in place of a device node; a null
// opener removes the name.
using CdDeviceOpener = std::function<int(bool exclusive, std::unique_ptr<ICdDevice>* out)>;
void RegisterCdDevice(const SuperString& name, CdDeviceOpener opener);
