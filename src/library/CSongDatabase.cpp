#include "library/CSongDatabase.h"

#include <atomic>

#include "files/CFileRef.h"

namespace {
std::atomic<CSongDatabase*> s_library{nullptr};
}

CSongDatabase* CSongDatabase::Get() {
    return s_library.load();
}

void CSongDatabase::Set(CSongDatabase* library) {
    s_library = library;
}

bool CSongDatabase::IsRelativePath(const ustring& path) {
    return !path.empty() && path[0] != '/';
}

bool CSongDatabase::FSrIsInMusicFolder(const FSRef& ref) {
    std::string item;
    if (FSRefMakePath(ref, &item) != 0) return false;
    std::string folder;
    try {
        folder = CFileRef(kDefaultFile_MusicFolder, kFS_OnAppropriateDisk).path().utf8_cstr();
    } catch (...) {
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return false;
    if (folder == "/") return true;
    return item.size() > folder.size() && item.compare(0, folder.size(), folder) == 0 &&
           item[folder.size()] == '/';
}
