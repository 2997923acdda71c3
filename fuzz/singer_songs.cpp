// A singer's settings per song as his file keeps them: every entry of any
// property list is read as a song's settings in both versions of the form,
// and the settings' own dictionary form is made from what was stored.

#include "FuzzSupport.h"
#include "foundation/CFDictUtils.h"
#include "platform/cf/CFPropertyList.h"
#include "playlists/CSinger.h"
#include "songs/CDataTraits.h"
#include "songs/CSingerMeta.h"
#include "threads/CThreads.h"

#include <vector>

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
        auto dict = static_cast<CFDictionaryRef>(plist);
        const long version = Dict_Get_Long(dict, "Singer Song List Version", -1);
        const CFIndex count = CFDictionaryGetCount(dict);
        std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
            const unsigned long songID = CSinger::SongIDFromKey(static_cast<CFStringRef>(keys[i]));
            if (!values[i] || CFGetTypeID(values[i]) != CFDictionaryGetTypeID()) continue;
            for (long asVersion : {version, 1L, 2L}) {
                CSingerSongMeta meta(nullptr, songID);
                CSinger::SetSongSettingsFromDict(&meta, static_cast<CFDictionaryRef>(values[i]), asVersion);
                CFMutableDictionaryRef back = meta.CopyAllKeys_AsDict(false);
                if (!back) std::abort();
                FuzzTouchValues(back);
                CFRelease(back);
            }
        }
    }
    CFRelease(plist);
    return 0;
}
