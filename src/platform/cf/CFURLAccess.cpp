#include "platform/cf/CFURLAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

namespace {

// The path characters a file URL carries unescaped.
bool keepsInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr matches the string's own terminator when c is 0, hence the extra test.
    return strchr("-._~/!$&'()*+,;=:@", c) != nullptr && c != 0;
}

// Returns -1 for anything that is not hex, so callers can reject it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoded POSIX path of a file URL; false when url is not one.
bool filePath(CFURLRef url, QByteArray& path) {
    if (!url) return false;
    const QByteArray text = CFStringToQString(CFURLGetString(url)).toUtf8();
    // The scheme is matched on a lowercase copy, so "FILE:" works too.
    if (!text.toLower().startsWith("file:")) return false;
    QByteArray rest = text.mid(5);
    if (rest.startsWith("//")) {
        // An authority may name this machine only.
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost") return false;
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    const qsizetype cut = rest.indexOf('?') >= 0 ? rest.indexOf('?') : rest.indexOf('#');
    if (cut >= 0) rest.truncate(cut);
    if (!rest.startsWith('/')) return false;
    path.clear();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return false;
        const int hi = hexValue(rest[i + 1]);
        const int lo = hexValue(rest[i + 2]);
        // "%00" is rejected because a NUL byte would cut the C string given to open().
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

SInt32 statusForErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return kCFURLResourceNotFoundError;
    case EACCES:
    case EPERM:
    case EROFS:
        return kCFURLResourceAccessViolationError;
    case EISDIR:
    case EINVAL:
        return kCFURLImproperArgumentsError;
    default:
        return kCFURLUnknownError;
    }
}

// Returns true only for status 0; errorCode may be null.
bool setStatus(SInt32* errorCode, SInt32 status) {
    if (errorCode) *errorCode = status;
    return status == 0;
}

} // namespace

CFURLRef CFURLCreateFromFileSystemRepresentation(const UInt8* buffer, CFIndex bufLen, Boolean isDirectory) {
    // The path must be absolute and must not contain NUL bytes.
    if (!buffer || bufLen <= 0 || buffer[0] != '/') return nullptr;
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray text("file://");
    for (CFIndex i = 0; i < bufLen; ++i) {
        const unsigned char c = buffer[i];
        if (c == 0) return nullptr;
        if (keepsInPath(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0xF];
        }
    }
    if (isDirectory && !text.endsWith('/')) text += '/';
    CFStringRef s = CFStringCreateWithBytes(reinterpret_cast<const UInt8*>(text.constData()), text.size(),
                                            kCFStringEncodingASCII, false);
    if (!s) return nullptr;
    // CFURLCreateWithString checks the text again and keeps its own copy of it.
    CFURLRef url = CFURLCreateWithString(s, nullptr);
    CFRelease(s);
    return url;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    QByteArray path;
    // One byte more is needed for the terminator; QByteArray's data ends in a NUL, which the
    // memcpy copies too.
    if (!buffer || !filePath(url, path) || path.size() + 1 > maxBufLen) return false;
    memcpy(buffer, path.constData(), static_cast<size_t>(path.size()) + 1);
    return true;
}

Boolean CFURLIsFileURL(CFURLRef url) {
    // Only the scheme is checked here; filePath also requires a local host and an absolute path.
    return url &&
           CFStringToQString(CFURLGetString(url)).startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

Boolean CFURLCreateDataAndPropertiesFromResource(CFURLRef url, CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef, SInt32* errorCode) {
    // The outputs are cleared first so that every failure leaves them null.
    if (resourceData) *resourceData = nullptr;
    if (properties) *properties = nullptr;
    QByteArray path;
    if (!url) return setStatus(errorCode, kCFURLImproperArgumentsError);
    if (!filePath(url, path)) return setStatus(errorCode, kCFURLUnknownSchemeError);
    // With no resourceData the URL is only checked and the file is never opened.
    if (!resourceData) return setStatus(errorCode, 0);

    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return setStatus(errorCode, statusForErrno(errno));
    struct stat st {};
    // Only regular files are read; st starts zeroed, so after a failed fstat S_ISDIR is false and
    // errno is what gets reported.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        return setStatus(errorCode, statusForErrno(err));
    }
    // The size is only a capacity hint; reading goes on until end of file whatever the size says.
    CFMutableDataRef data = CFDataCreateMutable(st.st_size > 0 ? static_cast<CFIndex>(st.st_size) : 0);
    UInt8 chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            close(fd);
            CFRelease(data);
            return setStatus(errorCode, statusForErrno(err));
        }
        if (got == 0) break;
        CFDataAppendBytes(data, chunk, got);
    }
    close(fd);
    *resourceData = CFDataCreateCopy(data);
    CFRelease(data);
    if (properties) *properties = CFDictionaryCreate(nullptr, nullptr, 0);
    return setStatus(errorCode, 0);
}

Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef data, CFDictionaryRef,
                                              SInt32* errorCode) {
    QByteArray path;
    if (!url) return setStatus(errorCode, kCFURLImproperArgumentsError);
    if (!filePath(url, path)) return setStatus(errorCode, kCFURLUnknownSchemeError);
    // A null data succeeds without touching the file.
    if (!data) return setStatus(errorCode,
                                0); // nothing to write: properties only, and we keep none
    // The file is created or truncated; the 0666 mode is further reduced by the process umask.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return setStatus(errorCode, statusForErrno(errno));
    const UInt8* p = CFDataGetBytePtr(data);
    size_t left = static_cast<size_t>(CFDataGetLength(data));
    // Partial writes are continued from where they stopped, and a write of zero bytes is reported
    // as EIO.
    while (left > 0) {
        const ssize_t put = write(fd, p, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int err = put < 0 ? errno : EIO;
            close(fd);
            return setStatus(errorCode, statusForErrno(err));
        }
        p += put;
        left -= static_cast<size_t>(put);
    }
    // close() can report a write failure that write() did not, so its result counts.
    if (close(fd) != 0) return setStatus(errorCode, statusForErrno(errno));
    return setStatus(errorCode, 0);
}
