// KFN containers from outside: any bytes are walked to their end or to the
// first length that does not fit, never allocating what the file claims.

#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "formats/KFN_IsCDG.h"
#include "platform/files/FSRef.h"

// A length from the file that were allocated would fail the run; the cap
// leaves room for libFuzzer's own buffers.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256";
}

namespace {

std::string s_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_path = FuzzHome() + "/song.kfn";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream out(s_path, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(data), std::streamsize(size)) || !out.flush()) return 0;
    out.close();
    FSRef file;
    if (FSPathMakeRef(s_path, &file) != 0) return 0;
    if (KFN_IsCDG(file)) std::abort();
    return 0;
}
