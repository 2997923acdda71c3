// Dictionary forms from outside (song sidecars, playlist files, store
// records): any property list is stored into a container key by key, and
// the container's own dictionary form is made from what was stored.

#include "FuzzSupport.h"
#include "platform/cf/CFPropertyList.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "threads/CThreads.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    CThreads::Preallocate();
    CMetaManager::PreAllocate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef bytes = CFDataCreate(data, CFIndex(size));
    CFPropertyListRef plist = CFPropertyListCreateWithData(bytes, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(bytes);
    if (!plist) return 0;
    if (CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        CMeta meta;
        meta.SetFromDict(static_cast<CFDictionaryRef>(plist), false);
        meta.SetFromDict(static_cast<CFDictionaryRef>(plist), true);
        CFMutableDictionaryRef back = meta.CopyAllKeys_AsDict(true);
        if (!back) std::abort();
        FuzzTouchValues(back);
        CFRelease(back);
    }
    CFRelease(plist);
    return 0;
}
