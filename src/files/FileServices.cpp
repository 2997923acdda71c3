#include "files/FileServices.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "platform/cf/CFURLAccess.h"

namespace {
std::atomic<bool> s_logFsRefs{false};
} // namespace

void FatalAbortApp() {
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

unsigned int bitcount(unsigned int bits) {
    return unsigned(__builtin_popcount(bits));
}

long S64to32(long long value) {
    if (value != (long long)(SInt32)value) AssertAlert("S32to64(valL) == valLL", __FILE__, __LINE__);
    return (SInt32)value;
}

FILE* w_fopen(const char* utf8Path, const char* mode) {
    std::string m = mode ? mode : "r";
    if (m.find('b') == std::string::npos) m += 'b';
    return std::fopen(utf8Path, m.c_str());
}

FILE* w_fopen(const unsigned char* utf8Path, const char* mode) {
    return w_fopen(reinterpret_cast<const char*>(utf8Path), mode);
}

bool FSGetLogRefs() {
    return s_logFsRefs.load();
}

void FSSetLogRefs(bool on) {
    s_logFsRefs = on;
}

void LogFSRef(const char* label, const FSRef& ref, bool force) {
    if (!force && !FSGetLogRefs()) return;
    std::string path;
    if (FSRefMakePath(ref, &path) != 0) path = "file not found";
    Logf("## %s: <<%s>>\n", label ? label : "", path.c_str());
}

void LogFSRef(const char* label, const SuperString& path, bool force) {
    if (!force && !FSGetLogRefs()) return;
    Logf("## %s: <<%s>>\n", label ? label : "", path.utf8_cstr());
}

int FSrGetFileDates(const FSRef& ref, double* modified, double* created) {
    FSCatalogInfo info;
    if (int err = FSGetCatalogInfo(ref, kFSCatInfoContentMod | kFSCatInfoCreateDate, &info, nullptr, nullptr))
        return err;
    if (modified) *modified = info.contentModDate;
    if (created) *created = info.createDate;
    return 0;
}

int FSrGetVolumeName(short vRefNum, SuperString* name) {
    std::string text;
    if (int err = FSGetVolumeName(vRefNum, &text)) return err;
    if (name) name->Set(reinterpret_cast<const unsigned char*>(text.c_str()), kCFStringEncodingUTF8);
    return 0;
}

int FSrCreateURL(const FSRef& ref, CFURLRef* out) {
    if (!out) return kFS_Param;
    *out = nullptr;
    std::string path;
    if (int err = FSRefMakePath(ref, &path)) return err;
    // A file URL also for a folder, as callers expect.
    *out = CFURLCreateFromFileSystemRepresentation(reinterpret_cast<const UInt8*>(path.c_str()),
                                                   CFIndex(path.size()), false);
    return *out ? 0 : 1;
}

int FSrCreateAliasFile(const FSRef& target, const FSRef& folder, SuperString name, FSRef* out) {
    std::string targetPath;
    if (FSRefMakePath(target, &targetPath) != 0) return kFS_FileNotFound;
    std::string leaf = name.utf8_cstr();
    if (name.empty()) {
        if (FSGetCatalogInfo(target, kFSCatInfoNone, nullptr, &leaf, nullptr) != 0) return kFS_FileNotFound;
    }
    // Any failure, a taken or unusable name too, is "not found".
    return FSCreateAliasFile(folder, leaf, targetPath, out) == 0 ? 0 : kFS_FileNotFound;
}

int FSrResolveAlias(FSRef* ref, unsigned int) {
    if (!ref) return kFS_Param;
    LogFSRef("FSrResolveAlias", *ref);
    return FSResolveAliasFile(ref);
}

bool FSrCanWriteToFolder(const FSRef& folder) {
    // A probe of a fresh unique name: a file the user keeps there, whatever
    // its name, is never taken for the probe nor deleted.
    std::string path;
    if (FSRefMakePath(folder, &path) != 0) return false;
    std::string probe = (path == "/" ? std::string() : path) + "/.sonvi-write-test-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}
