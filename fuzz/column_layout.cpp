// Saved column layouts of the track list come from playlist files: any
// property list is edited as a layout (legacy keys renamed, a column removed
// and one inserted, the sort column made legal), and the edited layout must
// keep one width and one direction per column.

#include "FuzzSupport.h"
#include "platform/cf/CFPropertyList.h"
#include "playlists/CP_ModifyDict.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "threads/CThreads.h"

namespace {

CFIndex CountOf(CFDictionaryRef dict, CFStringRef key) {
    CFTypeRef value = CFDictionaryGetValue(dict, key);
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) std::abort();
    return CFArrayGetCount(static_cast<CFArrayRef>(value));
}

} // namespace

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
        CFMutableDictionaryRef layout = CFDictionaryCreateMutableCopy(0, static_cast<CFDictionaryRef>(plist));
        CP_ModifyDict modifier(layout);
        CPlayList::GetColumnDictModder(modifier);
        CP_ModifyDict_ForEachColumn(modifier, CP_ModifyDict::kRemove,
                                    modifier.GetColumns().empty()
                                        ? std::vector<UInt32>{}
                                        : std::vector<UInt32>{modifier.GetColumns().back()});
        modifier.i_index = size % 4;
        CP_ModifyDict_ForEachColumn(modifier, CP_ModifyDict::kInsert, {0x6E616D65}); // 'name'
        modifier.VerifyLegalSort({0x736F4944, 0x73744978, 0x44617465, 0x7472616B});
        modifier.Commit();
        const CFIndex columns = CountOf(layout, CFSTR("COLUMNS"));
        if (CountOf(layout, CFSTR("COLWIDS")) != columns || CountOf(layout, CFSTR("SORTDIR")) != columns)
            std::abort();
        CFRelease(layout);
    }
    CFRelease(plist);
    return 0;
}
