// Time codes: the input as the text of a time code, parsed, written back in
// every layout, and read as a CD+G time position.

#include <string>

#include "FuzzSupport.h"
#include "foundation/CDHMSF.h"
#include "foundation/SS_TimeType.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzBytes(data, size);
    CDHMSF code(text.c_str());
    char buffer[kTimeCodeBufferSize];
    for (kTimeCodeType type = 0; type <= 4; ++type) CopyMSFToC(code, buffer, type);
    (void)code.GetAs_CFTimeInterval();
    (void)(code + code);
    (void)(code - CDHMSF(1.0));
    const int t = StringToTime(FromUTF8(text));
    (void)TimeToString(t);
    return 0;
}
