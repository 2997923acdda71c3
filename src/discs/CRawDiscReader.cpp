/*
 * Gives a CDiscReader raw sector reads through a drive handle of its own. Open makes the owner
 * close its device, then reopens the drive by name with the flag true and keeps that as the task
 * handle. raw_read opens on first use, turns the byte offset into a sector and reads it, folding
 * failures into EIO. OpenMMCDev picks the handle for queries: the task's, the owner's, or a
 * temporary one that is released afterwards.
 */
#include "discs/CRawDiscReader.h"

#include <algorithm>
#include <cerrno>

#include "discs/CDiscReader.h"
#include "discs/SCSI_Sense_Data.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"

CRawDiscReader::CRawDiscReader(CDiscReader* owner) : i_ownerP(owner) {}

CRawDiscReader::~CRawDiscReader() {
    Close();
}

// The size is cleared first, so a missing device gives EBADF with a size of 0.
int CRawDiscReader::ReadTOC(ICdDevice* device, std::vector<char>& buffer, unsigned long* size) {
    *size = 0;
    if (!device) return EBADF;
    return CdDrive::ReadFullToc(*device, buffer, size);
}

int CRawDiscReader::GetTrackInfo(ICdDevice* device, int track, CdTrackInfo* info) {
    if (!device) return EBADF;
    // A failed read is tried once more after IdleGraphics_IfMain, and the second result is
    // returned as it is.
    if (CdDrive::ReadTrackInfo(*device, track, info) == 0) return 0;
    IdleGraphics_IfMain("ioctl");
    return CdDrive::ReadTrackInfo(*device, track, info);
}

int CRawDiscReader::OpenMMCDev(SuperString* description) {
    // The task handle comes first, then the owner's device. A device is opened here, held in
    // i_mmc, only when both are absent.
    i_mmcP = i_task ? i_task.get() : i_ownerP->GetDevice();
    if (!i_mmcP) {
        if (OpenCdDevice(i_ownerP->GetBSDName(), false, &i_mmc) != 0) return kRaw_NoDevice;
        i_mmcP = i_mmc.get();
    }
    if (description) {
        SuperString vendor, product;
        CdDrive::Inquiry(*i_mmcP, &vendor, &product);
        description->ssprintf("%s %s", vendor.utf8_cstr(), product.utf8_cstr());
    }
    return 0;
}

int CRawDiscReader::GetCapabilities(bool* readsCDG, bool* writesCDG, SuperString* description) {
    *readsCDG = false;
    *writesCDG = false;
    int status = OpenMMCDev(description);
    if (status == 0) {
        CdCapabilities caps;
        status = CdDrive::ReadCapabilities(*i_mmcP, &caps);
        // Bit 2: R-W supported; bit 3: R-W de-interleaved and corrected.
        const bool reads = (caps.subchannelBits & 0x0C) != 0;
        // Writing CD+G needs the mastering page to be present and bit 0 of its flags to be set.
        const bool writes = caps.masteringPresent && (caps.masteringFlags & 0x01);
        if (status == 0) {
            *readsCDG = reads;
            *writesCDG = writes;
        }
        if (description && !description->empty()) {
            Log("-------------------------------");
            Logf("%s\n", description->utf8_cstr());
            Log(reads ? "Device supports reading CD+G"
                      : "Device *reports* it does NOT support reading CD+G (but this may be false)");
            Log(writes ? "Device supports writing CD+G" : "Device does NOT support writing CD+G");
            if (caps.readMedia & 0x08) Log("Device supports DVD-ROM");
            if (caps.readMedia & 0x20) Log("Device supports DVD-RAM");
            if (caps.readMedia & 0x10) Log("Device supports DVD-R");
            if (caps.readMedia & 0x02) Log("Device supports CD-RW");
            if (caps.readMedia & 0x01) Log("Device supports CD-R");
            Log("Device supports CD-ROM");
            Log("-----------------------------");
        }
    }
    // A drive opened for this query alone is let go again.
    i_mmc.reset();
    i_mmcP = nullptr;
    return status;
}

bool CRawDiscReader::UnMount() {
    // The drive must not be held open by the owner while it is taken.
    i_ownerP->Close(kCDR_Close_Device);
    return true;
}

int CRawDiscReader::Open() {
    if (i_task) return 0;
    if (const int err = OpenMMCDev(nullptr)) return err;
    // The handle opened only to check the drive is released before the owner gives up its device
    // and the drive is reopened with the flag true.
    i_mmc.reset();
    i_mmcP = nullptr;
    if (!UnMount()) return 0;
    std::unique_ptr<ICdDevice> device;
    // A failure here is logged, yet Open still returns 0. raw_read then finds no task handle and
    // returns EIO.
    if (const int err = OpenCdDevice(i_ownerP->GetBSDName(), true, &device)) {
        Logf("The drive %s could not be taken for reading (%d)\n", i_ownerP->GetBSDName().utf8_cstr(), err);
        return 0;
    }
    i_task = std::move(device);
    return 0;
}

int CRawDiscReader::raw_read(dk_cd_read_t& request) {
    if (!i_task) {
        const int err = Open();
        if (err == -1) return -1;
        if (err) return EIO;
        if (!i_task) return EIO;
    }
    CdTaskResult result;
    // The offset is in bytes, so dividing by the sector size gives the sector: offset 367,200 with
    // 2,448-byte sectors is sector 150. A zero length reads sector 0.
    const uint32_t lba = request.bufferLength ? uint32_t(request.offset / request.bufferLength) : 0;
    // Bit 0 of the area asks for the subchannel. It is set in 17 (user data and subchannel) and
    // clear in 16.
    int status = CdDrive::ReadCD(*i_task, lba, 0x04, (request.sectorArea & 0x01) != 0, request.buffer,
                                 request.bufferLength, &result);
    // The call can succeed while the command fails. A nonzero task status becomes kRaw_TaskFailed,
    // and with status 2 the sense bytes, cut to the sense buffer's size, are logged.
    if (status == 0 && result.status != 0) {
        status = kRaw_TaskFailed;
        if (result.status == 2) {
            SCSI_Sense_Data sense;
            std::copy(result.sense, result.sense + std::min(result.senseLength, sizeof sense.bytes), sense.bytes);
            Logf("* SCSI Task Error: %s\n", GetErrorStr_Sense(sense, false).utf8_cstr());
        }
    }
    // An incomplete command, or a transfer short of the buffer, also counts as a failure.
    if (status == 0 && !result.complete) status = EIO;
    if (status == 0 && result.transferred < request.bufferLength) status = EIO;
    // Every failure is an EIO, so that the error window near a track's ends
    // applies to raw reads too.
    return status == 0 || status == -1 ? status : EIO;
}

int CRawDiscReader::Close() {
    i_task.reset();
    i_mmc.reset();
    i_mmcP = nullptr;
    return 0;
}
