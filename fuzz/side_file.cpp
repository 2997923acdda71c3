// ".xattr" side files from outside (karaoke drives carry them): any bytes
// are read into a container or ignored, and reading writes nothing.

#include <cerrno>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "platform/files/FSXattr.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta_Spotlight.h"
#include "threads/CThreads.h"

namespace {

std::string s_dir;

int Refuses(const char*) {
    return EOPNOTSUPP;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/songs";
    std::filesystem::create_directories(s_dir);
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    FSSetXattrProbe(Refuses);
    std::ofstream(s_dir + "/Song.wav", std::ios::binary) << "RIFF";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(s_dir + "/Song.xattr", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    CFileRef file(FromUTF8(s_dir + "/Song.wav"));
    CMeta_Spotlight meta(&file, true);
    (void)meta.GetAsString(0x6E616D65); // 'name'
    // What was read stays unwritten.
    meta.i_changedB = false;
    return 0;
}
