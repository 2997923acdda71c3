// The mount table: the input as the text of /proc/self/mountinfo.

#include "FuzzSupport.h"
#include "platform/files/MountTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ParseMountTable(FuzzBytes(data, size));
    return 0;
}
