// The binary property-list reader: the input after the "bplist00" header
// (added when the input lacks it), read immutable, with mutable containers
// and with mutable leaves; what it reads is used and written as XML.

#include <vector>

#include "FuzzSupport.h"
#include "platform/cf/CFPropertyList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kHeader[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint8_t> bytes;
    if (size < sizeof kHeader || std::memcmp(data, kHeader, sizeof kHeader) != 0)
        bytes.assign(kHeader, kHeader + sizeof kHeader);
    bytes.insert(bytes.end(), data, data + size);
    CFDataRef list = CFDataCreate(bytes.data(), static_cast<CFIndex>(bytes.size()));
    for (CFOptionFlags options : {kCFPropertyListImmutable, kCFPropertyListMutableContainers,
                                  kCFPropertyListMutableContainersAndLeaves}) {
        CFErrorRef error = nullptr;
        CFPropertyListRef plist = CFPropertyListCreateWithData(list, options, nullptr, &error);
        if (error) CFRelease(error);
        if (!plist) continue;
        FuzzTouchValues(plist);
        if (options == kCFPropertyListImmutable) {
            if (CFDataRef xml = CFPropertyListCreateData(plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr))
                CFRelease(xml);
        }
        CFRelease(plist);
    }
    CFRelease(list);
    return 0;
}
