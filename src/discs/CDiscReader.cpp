#include "discs/CDiscReader.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "files/Volumes.h"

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

} // namespace

CDiscReader::~CDiscReader() {
    Close();
}

void CDiscReader::Close() {
    if (i_fd >= 0) close(i_fd);
    i_fd = -1;
    i_toc.clear();
    i_audioTracks = 0;
}

int CDiscReader::Open(short vRefNum, const SuperString& bsdName, bool) {
    Close();
    i_vRefNum = vRefNum;
    std::string node = bsdName.utf8_cstr();
    if (node.empty()) return -43;
    if (node[0] != '/') node = "/dev/" + node;
    // Without O_NONBLOCK the open waits for a tray to close.
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenErrStatus(errno);

    cdrom_tochdr header{};
    if (ioctl(fd, CDROMREADTOCHDR, &header) != 0 || header.cdth_trk1 < header.cdth_trk0) {
        const int err = errno;
        close(fd);
        return err ? OpenErrStatus(err) : -36;
    }
    std::vector<FDB_Toc> toc;
    int audio = 0;
    for (int track = header.cdth_trk0; track <= header.cdth_trk1 + 1; ++track) {
        cdrom_tocentry entry{};
        entry.cdte_track = static_cast<__u8>(track > header.cdth_trk1 ? CDROM_LEADOUT : track);
        entry.cdte_format = CDROM_MSF;
        if (ioctl(fd, CDROMREADTOCENTRY, &entry) != 0) {
            const int err = errno;
            close(fd);
            return OpenErrStatus(err);
        }
        if (entry.cdte_track != CDROM_LEADOUT && !(entry.cdte_ctrl & CDROM_DATA_TRACK)) ++audio;
        toc.push_back(TocFromMsf(entry.cdte_addr.msf));
    }
    i_fd = fd;
    i_toc = std::move(toc);
    i_audioTracks = audio;
    return 0;
}

namespace {
int ReadTocSummary(short vRefNum, const SuperString& bsdName, DiscTocSummary* out) {
    CDiscReader reader;
    if (int err = reader.Open(vRefNum, bsdName, false)) return err;
    out->audioTracks = reader.GetAudioTrackCount();
    const FDB_Toc& leadOut = reader.GetToc().back();
    out->leadOutFrames =
        ((leadOut.minutes & 0xFF) * 60ull + (leadOut.seconds & 0xFF)) * 75ull + (leadOut.frames & 0xFF);
    return 0;
}
} // namespace

void InstallDiscTocReader() {
    SetDiscTocReader(&ReadTocSummary);
}
