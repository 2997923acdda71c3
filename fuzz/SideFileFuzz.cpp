// ".xattr" side files from outside (karaoke drives carry them): any bytes
// are read into a container or ignored, and reading writes nothing.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/CFileRef.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "platform/files/FSXattr.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta_Spotlight.h"
#include "threads/CThreads.h"

namespace {

std::string s_dir;

// Installed as the extended attribute probe below: it answers EOPNOTSUPP for every path it is
// given.
int Refuses(const char*) {
    return EOPNOTSUPP;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/sonvi-sidefuzz-XXXXXX";
    s_dir = mkdtemp(pattern);
    setenv("HOME", s_dir.c_str(), 1);
    setenv("XDG_STATE_HOME", s_dir.c_str(), 1);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    CFSetLogging(false);
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    FSSetXattrProbe(Refuses);
    std::ofstream(s_dir + "/Song.wav", std::ios::binary) << "RIFF";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_dir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Truncated, so a shorter input never keeps the tail of a longer earlier one.
    std::ofstream(s_dir + "/Song.xattr", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    CFileRef file(FromUTF8(s_dir + "/Song.wav"));
    // Constructing the container reads the song's side file; one string is then asked for by its
    // four-character key.
    CMeta_Spotlight meta(&file, true);
    (void)meta.GetAsString(0x6E616D65); // 'name'
    // What was read stays unwritten.
    meta.i_changedB = false;
    return 0;
}
