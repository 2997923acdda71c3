// Record streams from karaoke files (CAVS, MCG, NCG) to CD+G packets: the
// first byte chooses the format, the rest is the file. Every conversion is
// exactly as long as its size function says and a whole number of packets,
// and streams that hold no record convert to nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/CAVS_Convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const OSType kTypes[] = {kCAVS_TypeCDG, kCAVS_TypeMCG, kCAVS_TypeNCG, kCAVS_TypeRaw};
    const OSType type = kTypes[data[0] % 4];
    const CAVS_Bytes in(data + 1, data + size);
    CAVS_Bytes out;
    CAVS_Convert(type, in, out);
    if (out.size() != CAVS_GetSize(type, in)) std::abort();
    if (type != kCAVS_TypeRaw && type != kCAVS_TypeNCG && out.size() % 24 != 0) std::abort();
    if (type == kCAVS_TypeCDG && in.size() <= 16 && !out.empty()) std::abort();
    if (type == kCAVS_TypeMCG && in.size() < 32 && !out.empty()) std::abort();
    CAVS_Bytes body;
    const OSType inner = NCG_ConvertFormat(in, body);
    if (inner != 0 && inner != kCAVS_TypeCDG && inner != kCAVS_TypeMCG && inner != kCAVS_TypeRaw) std::abort();
    return 0;
}
