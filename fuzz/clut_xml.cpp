// The built-in colour tables' file, "clut.xml": the input read as a property
// list the way the resource file is, and the tables made of it; each table
// is then asked for its colours and written back in both dictionary forms.

#include <cstddef>
#include <cstdint>

#include "display/CPalette.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "platform/cf/CFPropertyList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CFSetLogDuringStartup(false);
    CFSetLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef bytes = CFDataCreate(data, static_cast<CFIndex>(size));
    CFErrorRef error = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(bytes, kCFPropertyListImmutable, nullptr, &error);
    if (error) CFRelease(error);
    CFRelease(bytes);
    if (!plist) return 0;
    if (CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        CPalette tables[kMaxPalettes];
        ClutTablesFromDict(static_cast<CFDictionaryRef>(plist), tables);
        for (CPalette& table : tables) {
            for (short i = 0; i < table.size(); ++i) (void)table[size_t(i)];
            (void)table.GetColorClosestIndex(RGBColor{0x1234, 0x5678, 0x9ABC});
            CFRelease(table.CopyAs_Dict(true));
            CCFDictionary back(table.CopyAs_Dict(false));
            CPalette again;
            again.Set(back.Get());
        }
    }
    CFRelease(plist);
    return 0;
}
