/*
 * Opens CD drives either through a process-wide registry of opener callbacks keyed by name, or by
 * opening the device node and wrapping it in SgCdDevice, which sends commands with the SG_IO ioctl
 * and reads the TOC with the kernel's cdrom ioctls. OpenCdDevice looks in the registry first, so a
 * registered name takes the place of the real node. The map and its mutex are function-local
 * statics made on first use. SgCdDevice owns its descriptor and closes it when destroyed.
 */
#include "platform/disc/ICdDevice.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// A drive's device node, spoken to through the SCSI generic pass-through.
class SgCdDevice final : public ICdDevice {
public:
    explicit SgCdDevice(int fd) : i_fd(fd) {}
    ~SgCdDevice() override { close(i_fd); }

    // Returns an errno only when the ioctl itself fails; otherwise 0, with the status,
    // completeness, sense bytes and transferred count in result.
    int Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t length, unsigned timeoutMs,
                CdTaskResult* result) override {
        *result = CdTaskResult();
        unsigned char sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        // With no data length the command moves no data.
        io.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        io.cmd_len = static_cast<unsigned char>(cdbLength);
        io.cmdp = const_cast<unsigned char*>(cdb);
        io.dxferp = data;
        io.dxfer_len = static_cast<unsigned>(length);
        io.sbp = sense;
        io.mx_sb_len = sizeof sense;
        io.timeout = timeoutMs;
        if (ioctl(i_fd, SG_IO, &io) != 0) return errno;
        result->status = io.status;
        // Complete needs no host error, no driver error in the low four bits, and the OK info bit.
        result->complete = io.host_status == 0 && (io.driver_status & 0x0F) == 0 && (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
        // A CHECK CONDITION is itself a reason for the driver's flags.
        if (io.status == 2) result->complete = io.host_status == 0;
        // Sense is copied at most to the size of result's own buffer.
        result->senseLength = std::min<size_t>(io.sb_len_wr, sizeof result->sense);
        std::memcpy(result->sense, sense, result->senseLength);
        // resid counts the bytes not moved, and a negative value is taken as 0. Example: length
        // 2352 and resid 352 give 2000; a residual at or above length gives 0.
        const int residual = std::max(io.resid, 0);
        result->transferred = length > size_t(residual) ? length - size_t(residual) : 0;
        return 0;
    }

    int ReadKernelToc(std::vector<CdKernelTocEntry>* out) override {
        out->clear();
        cdrom_tochdr header{};
        if (ioctl(i_fd, CDROMREADTOCHDR, &header) != 0) return errno;
        if (header.cdth_trk1 < header.cdth_trk0) return EIO;
        // One entry past the last track reads the lead-out, so tracks 1 to 10 give 11 entries. A
        // failed entry returns its errno with out holding the entries read so far.
        for (int track = header.cdth_trk0; track <= header.cdth_trk1 + 1; ++track) {
            cdrom_tocentry entry{};
            entry.cdte_track = static_cast<__u8>(track > header.cdth_trk1 ? CDROM_LEADOUT : track);
            entry.cdte_format = CDROM_LBA;
            if (ioctl(i_fd, CDROMREADTOCENTRY, &entry) != 0) return errno;
            CdKernelTocEntry e;
            e.track = entry.cdte_track;
            e.adr = entry.cdte_adr;
            e.control = entry.cdte_ctrl;
            e.lba = entry.cdte_addr.lba;
            out->push_back(e);
        }
        return 0;
    }

private:
    int i_fd;
};

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, CdDeviceOpener>& Registry() {
    static std::map<std::string, CdDeviceOpener> drives;
    return drives;
}

} // namespace

// An empty opener removes the name, any other replaces the previous one. Keys are the name's UTF-8
// as given, so "sr0" and "/dev/sr0" are different keys.
void RegisterCdDevice(const SuperString& name, CdDeviceOpener opener) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (opener)
        Registry()[name.utf8_cstr()] = std::move(opener);
    else
        Registry().erase(name.utf8_cstr());
}

int OpenCdDevice(const SuperString& name, bool exclusive, std::unique_ptr<ICdDevice>* out) {
    out->reset();
    std::string node = name.utf8_cstr();
    // An empty name is ENOENT, before the registry is searched.
    if (node.empty()) return ENOENT;
    {
        CdDeviceOpener opener;
        {
            std::lock_guard<std::mutex> lock(RegistryMutex());
            auto it = Registry().find(node);
            // The opener is copied so the lock can be released before it runs.
            if (it != Registry().end()) opener = it->second;
        }
        // Called outside the lock: a test drive may take its own.
        if (opener) return opener(exclusive, out);
    }
    if (node[0] != '/') node = "/dev/" + node;
    // Without O_NONBLOCK the open waits for a tray to close; O_EXCL on a
    // block device refuses while anyone else has it open.
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0));
    // The open's errno goes back, and out stays empty.
    if (fd < 0) return errno;
    *out = std::make_unique<SgCdDevice>(fd);
    return 0;
}
