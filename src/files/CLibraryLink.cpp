/*
 * Holds the open library in an atomic pointer, so Get and Set need no lock, and tests whether an
 * item lies inside the music folder.
 */
#include "files/CLibraryLink.h"

#include <atomic>
#include <string>

#include "files/CFileRef.h"

namespace {
std::atomic<CLibraryLink*> s_library{nullptr};
}

CLibraryLink* CLibraryLink::Get() {
    return s_library.load();
}

void CLibraryLink::Set(CLibraryLink* library) {
    s_library = library;
}

bool CLibraryLink::IsRelativePath(const char* utf8Path) {
    return utf8Path && *utf8Path && *utf8Path != '/';
}

bool CLibraryLink::FSrIsInMusicFolder(const FSRef& ref) {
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
    // With folder "/Music", "/Music/a.mp3" is inside, "/Music Old/a.mp3" is not because the next
    // byte is a space, and "/Music" itself is not, being no longer than the folder.
    return item.size() > folder.size() && item.compare(0, folder.size(), folder) == 0 &&
           item[folder.size()] == '/';
}
