// Graphics files of karaoke formats (CAVS, MCG, NCG, plain packets) taken as
// files, the way the importer and the song load take them: the first byte
// chooses the extension, the rest is the file. Whether a ".cdg" ends in a
// CAVS trailer, then the file converted by its extension as the graphics
// stream converts it on opening. Every conversion is exactly as long as its
// size function says and a whole number of packets, and streams that hold
// no record convert to nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "formats/CAVS_Convert.h"
#include "platform/files/FSRef.h"

namespace {

std::string s_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/graphics";
    std::filesystem::create_directories(s_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {".cdg", ".mcg", ".ncg", ".raw"};
    const std::string path = s_dir + "/Song" + kExtensions[data[0] % 4];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1)) || !out.flush()) return 0;
    }
    FSRef ref;
    if (FSPathMakeRef(path, &ref) != 0) return 0;
    (void)CAVS_IsCDG(ref);
    CAVS_Bytes in;
    OSType type = 0;
    try {
        CFileRef file(ref);
        file.Load(&in);
        type = file.GetExtensionType();
    } catch (int) {
        return 0;
    }
    if (in.size() != size - 1) std::abort();
    CAVS_Bytes out;
    CAVS_Convert(type, in, out);
    if (out.size() != CAVS_GetSize(type, in)) std::abort();
    if (type != kCAVS_TypeRaw && type != kCAVS_TypeNCG && out.size() % 24 != 0) std::abort();
    if (type == kCAVS_TypeCDG && in.size() <= 16 && !out.empty()) std::abort();
    if (type == kCAVS_TypeMCG && in.size() < 32 && !out.empty()) std::abort();
    CAVS_Bytes body;
    const OSType inner = NCG_ConvertFormat(in, body);
    if (inner != 0 && inner != kCAVS_TypeCDG && inner != kCAVS_TypeMCG && inner != kCAVS_TypeRaw) std::abort();
    std::remove(path.c_str());
    return 0;
}
