// Alias records: the input as a stored record, resolved to the path it
// carries, byte-swapped as a fixed part when long enough, and read as the
// file references read it.

#include <cstring>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "foundation/MacAlias.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)MacAlias_Resolve(reinterpret_cast<const char*>(data), size);
    if (size >= sizeof(MacAliasRec)) {
        MacAliasRec rec;
        std::memcpy(&rec, data, sizeof rec);
        SwapAliasRec(rec);
    }
    CFDataRef record = CFDataCreate(data, static_cast<CFIndex>(size));
    ScAlias alias(record, false);
    try {
        (void)alias.GetPath();
    } catch (int) {
    }
    return 0;
}
