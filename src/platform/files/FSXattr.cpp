/*
 * Wraps the xattr system calls so each answers 0 or errno, and tells whether a path's file system
 * refuses user attributes by asking a probe: the file system's own, or one a test stores in an
 * atomic pointer that every thread reads.
 */
#include "platform/files/FSXattr.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>

namespace {

int AskFileSystem(const char* path) {
    char byte;
    // A size of 0 asks for the size only, so nothing is written to byte; success or ENODATA both
    // mean attributes are kept.
    if (getxattr(path, "user.com.meta.name", &byte, 0) >= 0) return 0;
    return errno;
}

std::atomic<FSXattrProbe> s_probe{nullptr};

} // namespace

int FSGetXattr(const std::string& path, const std::string& name, std::string* value, size_t cap) {
    if (!value) return EINVAL;
    value->clear();
    // With a size of 10 the buffer holds 11: a value grown to 11 reads 11 and is asked for again,
    // one grown to 20 fails with ERANGE and is asked for again; after four tries, ERANGE.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        if (size_t(size) > cap) return E2BIG;
        // One byte more than asked for tells a value that grew in between.
        std::string buffer(size_t(size) + 1, '\0');
        const ssize_t got = getxattr(path.c_str(), name.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            return errno;
        }
        if (size_t(got) > size_t(size)) continue;
        buffer.resize(size_t(got));
        *value = std::move(buffer);
        return 0;
    }
    return ERANGE;
}

int FSSetXattr(const std::string& path, const std::string& name, const std::string& value) {
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) return 0;
    return errno;
}

int FSRemoveXattr(const std::string& path, const std::string& name) {
    if (removexattr(path.c_str(), name.c_str()) == 0) return 0;
    return errno;
}

bool FSMustUseSideFile(const std::string& path) {
    std::string probed = path;
    struct stat st;
    if (lstat(probed.c_str(), &st) != 0) {
        const size_t slash = probed.find_last_of('/');
        // A path that names nothing is probed through its folder: "/a/b" as "/a", "/b" as "/", and
        // "b" as ".".
        probed = slash == std::string::npos ? std::string(".") : probed.substr(0, slash ? slash : 1);
    }
    FSXattrProbe probe = s_probe.load();
    const int err = probe ? probe(probed.c_str()) : AskFileSystem(probed.c_str());
    return err == ENOTSUP || err == EOPNOTSUPP;
}

FSXattrProbe FSSetXattrProbe(FSXattrProbe probe) {
    return s_probe.exchange(probe);
}
