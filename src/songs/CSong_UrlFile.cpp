/*
 * Turns a file: or ram: URL into a temporary file and hands back its reference. For a file URL the
 * source is resolved, a temporary folder is made and the file is copied into it; for a ram URL the
 * held bytes are written into a new temporary file. In both cases the file is named "temp"
 * followed by typeText. Any other URL gives kFS_FileNotFound, and a null out gives kFS_Param. out
 * is set only on success, and a failed attempt deletes the temporary folder or file it made.
 */
#include "songs/CSong.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileCopy.h"
#include "files/FileOperations.h"
#include "files/PathResolution.h"
#include "foundation/SystemFacts.h"
#include "platform/cf/CFData.h"

namespace {

int WriteAll(const std::string& path, const UInt8* bytes, size_t count) {
    // The file is opened without O_CREAT, so it must already exist, as the temporary file made
    // before this call does.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return FSLastErr();
    int err = 0;
    // A short write moves on by the bytes written, an interrupted write is retried, and a write of
    // zero bytes is taken as a full disk.
    for (size_t done = 0; done < count && !err;) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            err = FSLastErr();
        else if (n == 0)
            err = kFS_DiskFull;
    }
    // A failing close is reported only when no write error came first.
    if (::close(fd) != 0 && !err) err = FSLastErr();
    return err;
}

} // namespace

int CSong::GetUrlFile(const SuperString& url, bool, const SuperString& typeText, FSRef* out) {
    if (!out) return kFS_Param;
    const bool isFile = url.IsURL(kURLProtocol_FILE);
    const bool isRam = url.IsURL(kURLProtocol_RAM);
    if (!isFile && !isRam) return kFS_FileNotFound;
    const SuperString name = SuperString("temp") + typeText;
    FSRef temp;
    if (isFile) {
        FSRef source;
        try {
            CFileRef file;
            file.SetUrl(url);
            source = *file.refP();
        } catch (int err) {
            return err;
        }
        FSRef folder;
        if (int err = FSrCreateTemp(FSCreateTemp_NONE, &folder, name, kFS_OnAppropriateDisk)) return err;
        if (int err = FSrCopyFileToFolder(folder, source, &name, &temp, false, nullptr)) {
            FSrDeleteFolder(folder, false, false);
            return err;
        }
    } else {
        CFDataRef content = RamURL_GetEssence(url);
        if (!content) return kFS_FileNotFound;
        int err = FSrCreateTemp(FSCreateTemp_FILE, &temp, name, kFS_OnAppropriateDisk);
        if (!err)
            err =
                WriteAll(temp.path, CFDataGetBytePtr(content), static_cast<size_t>(CFDataGetLength(content)));
        CFRelease(content);
        if (err) {
            FSrDeleteTemp(temp);
            return err;
        }
    }
    *out = temp;
    return 0;
}
