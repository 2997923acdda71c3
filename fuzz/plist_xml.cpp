// The XML property-list reader: the input as a document, read with the
// mutability its size picks; what it reads is used, written as XML and read
// back.

#include "FuzzSupport.h"
#include "platform/cf/CFPropertyList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef bytes = CFDataCreate(data, static_cast<CFIndex>(size));
    CFErrorRef error = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(bytes, size % 3, nullptr, &error);
    if (error) CFRelease(error);
    if (plist) {
        FuzzTouchValues(plist);
        if (CFDataRef xml = CFPropertyListCreateData(plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr)) {
            CFStringRef errorText = nullptr;
            CFPropertyListRef back =
                CFPropertyListCreateFromXMLData(xml, kCFPropertyListImmutable, &errorText);
            if (back) CFRelease(back);
            if (errorText) CFRelease(errorText);
            CFRelease(xml);
        }
        CFRelease(plist);
    }
    CFRelease(bytes);
    return 0;
}
