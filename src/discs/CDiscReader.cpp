#include "discs/CDiscReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "discs/CCueFile.h"
#include "files/CFileRef.h"
#include "files/Volumes.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/disc/CdDrive.h"
#include "threads/CThreads.h"

namespace {

int OpenErrStatus(int err) {
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return -43;
    case EACCES:
    case EPERM:
        return -5000;
    case EBUSY:
        return -47;
    default:
        return -36;
    }
}

FDB_Toc TocFromMsf(const cdrom_msf0& msf) {
    FDB_Toc toc;
    toc.minutes = msf.minute;
    toc.seconds = msf.second;
    toc.frames = msf.frame;
    return toc;
}

uint64_t FramesOfToc(const FDB_Toc& t) {
    return ((t.minutes & 0xFF) * 60ull + (t.seconds & 0xFF)) * 75ull + (t.frames & 0xFF);
}

// The drives being read, by volume number: one reader a drive.
std::mutex s_drivesMutex;
std::set<short> s_drivesReading;

} // namespace

SuperString GetMultisessionErrorString() {
    return SSLocalize("Multisession discs not supported, if you need this ask Rolf.");
}

CDiscReader::~CDiscReader() {
    Close(kCDR_Close_All);
}

void CDiscReader::Close(CDR_CloseType type) {
    if (type == kCDR_Close_All) StopRead();
    if (i_fd >= 0) close(i_fd);
    i_fd = -1;
    i_drive.reset();
    if (type != kCDR_Close_All) return;
    i_toc.clear();
    i_audioTracks = 0;
    i_binImageB = false;
    i_multisessionB = false;
    i_discLength = CDHMSF();
}

int CDiscReader::Open(short vRefNum, const SuperString& bsdName, bool) {
    Close();
    i_vRefNum = vRefNum;
    SuperString device = bsdName;
    if (device.empty() && vRefNum != 0) {
        bool isCD = false;
        if (const int err = FSVolRefNumToBSD(vRefNum, &device, &isCD, false)) return err;
        if (!isCD) AssertAlert("is_cdB", __FILE__, __LINE__);
    }
    if (device.empty()) return -43;
    std::unique_ptr<ICdDevice> drive;
    if (const int err = OpenCdDevice(device, false, &drive)) return OpenErrStatus(err);
    std::vector<CdKernelTocEntry> entries;
    if (const int err = drive->ReadKernelToc(&entries)) return OpenErrStatus(err);
    std::vector<FDB_Toc> toc;
    int audio = 0;
    for (const CdKernelTocEntry& entry : entries) {
        if (entry.track != kCdKernelLeadOut && !(entry.control & 0x04)) ++audio;
        const uint32_t at = uint32_t(std::max(entry.lba, 0)) + 150;
        FDB_Toc t;
        t.minutes = at / 4500;
        t.seconds = at % 4500 / 75;
        t.frames = at % 75;
        toc.push_back(t);
    }
    i_multisessionB = false;
    i_drive = std::move(drive);
    i_toc = std::move(toc);
    i_audioTracks = audio;
    // Sector numbers count from the start of track 1.
    const uint64_t first = FramesOfToc(i_toc.front());
    const uint64_t leadOut = FramesOfToc(i_toc.back());
    i_discLength.Set(leadOut > first ? leadOut - first : 0);
    return 0;
}

int CDiscReader::Open(const FSRef& image) {
    Close();
    i_vRefNum = 0;
    return CallMapped([&] {
        CFileRef sheet(image);
        const SuperString extension = sheet.GetExtension();
        if (extension != SuperString(".bin") && extension != SuperString(".rbin")) return -43;
        if (!sheet.GetNeighborFile(SuperString(".cue"), false)) return -43;
        CCueFile cue(*sheet.refP());
        const int fd = open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return FSLastErr();
        i_fd = fd;
        i_binImageB = true;
        i_audioTracks = static_cast<int>(cue.size());
        i_discLength = cue.GetDiscLength();
        return 0;
    });
}

void CDiscReader::StartRead() {
    if (i_binImageB || !i_drive || i_readingB) return;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s_drivesMutex);
            if (s_drivesReading.insert(i_vRefNum).second) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    i_readingB = true;
}

void CDiscReader::StopRead() {
    if (!i_readingB) return;
    std::lock_guard<std::mutex> lock(s_drivesMutex);
    s_drivesReading.erase(i_vRefNum);
    i_readingB = false;
}

int CDiscReader::ReadSector_Buf(unsigned long long sector, unsigned char* buffer, short n) {
    if (n <= 0) return 0;
    int status = 0;
    bool unixErr = false;
    if (i_fd < 0 && !i_drive) {
        status = -43;
    } else if (i_binImageB) {
        status = ReadImage(sector, buffer, n);
    } else {
        status = ReadDrive(sector, buffer, n);
        unixErr = true;
    }
    if (status == 0 || status == -1) return status;
    SuperString label;
    label.ssprintf(SSLocalize("reading CD in sector: %d").utf8_cstr(), static_cast<int>(sector));
    ReportErr(label, status, unixErr);
    return -1;
}

int CDiscReader::ReadImage(unsigned long long sector, unsigned char* buffer, short n) {
    const size_t bytes = static_cast<size_t>(n) * kCDR_BytesPerRawSector;
    const off_t offset = static_cast<off_t>(sector * kCDR_BytesPerRawSector);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t r = pread(i_fd, buffer + got, bytes - got, offset + static_cast<off_t>(got));
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r == 0) {
            return kFS_EOF;
        } else if (errno != EINTR) {
            return FSLastErr();
        }
    }
    return 0;
}

int CDiscReader::ReadDrive(unsigned long long sector, unsigned char* buffer, short n) {
    for (short k = 0; k < n; ++k) {
        CdTaskResult result;
        const int err = CdDrive::ReadCD(*i_drive, uint32_t(sector + k), 0x04, true, buffer + k * kCDR_BytesPerRawSector,
                                        kCDR_BytesPerRawSector, &result);
        if (err) return err;
        if (!result.complete || result.status != 0) return EIO;
    }
    return 0;
}

namespace {
int ReadTocSummary(short vRefNum, const SuperString& bsdName, DiscTocSummary* out) {
    CDiscReader reader;
    if (int err = reader.Open(vRefNum, bsdName, false)) return err;
    out->audioTracks = reader.GetAudioTrackCount();
    out->leadOutFrames = FramesOfToc(reader.GetToc().back());
    return 0;
}
} // namespace

void InstallDiscTocReader() {
    SetDiscTocReader(&ReadTocSummary);
}

int CDiscReader::GetLengthVec(std::vector<uint32_t>& out) const {
    out.clear();
    if (i_toc.size() < 2) return -43;
    auto sectors = [](const FDB_Toc& at) { return (at.minutes * 60 + at.seconds) * 75 + at.frames; };
    const size_t tracks = std::min(i_toc.size() - 1, size_t(std::max(i_audioTracks, 0)));
    for (size_t i = 0; i < tracks; ++i) {
        const uint32_t from = sectors(i_toc[i]), to = sectors(i_toc[i + 1]);
        out.push_back(to > from ? to - from : 0);
    }
    return 0;
}
