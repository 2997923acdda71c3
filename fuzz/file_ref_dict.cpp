// Stored file references: the input read as the property lists and JSON that
// hold them (the data block's choice), then taken as one reference and as a
// list of references, as the library and the preferences read them.

#include <vector>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "foundation/CCFData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CCFData block;
    block.SetBytes(data, size);
    CFDictionaryRef dict = block.CopyAs_Dict(true);
    if (!dict) return 0;
    if (CFGetTypeID(dict) == CFDictionaryGetTypeID()) {
        try {
            CFileRef ref;
            ref.SetFromDict(dict);
            (void)ref.IsEmpty();
        } catch (int) {
        }
        try {
            std::vector<CFileRef> refs;
            CFileRefVec_SetFromDict(dict, &refs);
        } catch (int) {
        }
    }
    CFRelease(dict);
    return 0;
}
