// The data block's choice between JSON and property lists: the input as a
// data block turned into a dictionary (mutable or not by its size) and into
// text; a dictionary read is written back as XML.

#include "FuzzSupport.h"
#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCFData block;
    if (size > 0) block.SetBytes(data, size);
    (void)block.GetAs_String();
    if (CFDictionaryRef dict = block.CopyAs_Dict(size % 2 == 0)) {
        FuzzTouchValues(dict);
        if (CFGetTypeID(dict) == CFDictionaryGetTypeID()) {
            CCFDictionary wrapper(const_cast<CFMutableDictionaryRef>(dict), true);
            (void)wrapper.GetXML();
        }
        CFRelease(dict);
    }
    return 0;
}
