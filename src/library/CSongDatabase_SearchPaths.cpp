#include <algorithm>
#include <mutex>
#include <string>

#include "files/PathRules.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "platform/files/FSRef.h"
#include "platform/files/FSTempFolderName.h"
#include "prefs/CPreferences.h"

namespace {

std::string Text(const ustring& path) {
    return std::string(path.begin(), path.end());
}

// The length of folder's prefix in path when path is folder or lies inside
// it, by whole components; 0 when it does not (an empty folder holds
// nothing).
size_t FolderPrefix(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return 0;
    if (folder == "/") return path.empty() || path[0] != '/' ? 0 : 1;
    if (path.size() == folder.size() || path[folder.size()] == '/') return folder.size();
    return 0;
}

bool IsIn(const std::string& path, const std::string& folder) {
    return FolderPrefix(path, folder) != 0;
}

std::string PathOf(const FSRef& ref) {
    std::string path;
    return FSRefMakePath(ref, &path) == 0 ? path : std::string();
}

constexpr OSType kFolder_Caches = 0x75746D70; // 'utmp'

// The folder that holds home's temporary folder; named by the environment
// alone, so asking costs no look-up on disk.
std::string HomeCacheFolder() {
    std::string folder;
    return FSFindFolderPath(kFS_OnAppropriateDisk, kFolder_Caches, &folder) == 0 ? folder : std::string();
}

// Home's temporary folder, made (once for each place the environment names
// for it) and resolved: every song file of an import is classified, and
// this would otherwise cost its making and resolving each time.
std::string HomeTempFolder() {
    static std::mutex s_lock;
    static std::string s_key, s_folder;
    const std::string key = HomeCacheFolder();
    {
        std::lock_guard lock(s_lock);
        if (!s_folder.empty() && key == s_key) return s_folder;
    }
    FSRef home;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &home) != 0) return std::string();
    const std::string folder = PathOf(home);
    if (folder.empty()) return folder;
    std::lock_guard lock(s_lock);
    s_key = key;
    s_folder = folder;
    return folder;
}

// Whether the path could lie in a volume's own temporary folder: only
// inside home's cache folder (the home volume's) or below a folder of the
// per-volume name. Answers without a look-up on disk.
bool MayBeInVolumeTemp(const std::string& path) {
    const std::string cache = HomeCacheFolder();
    if (!cache.empty() && IsIn(path, cache)) return true;
    const std::string name = "/" + FSVolumeTempFolderName();
    for (size_t at = path.find(name); at != std::string::npos; at = path.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end == path.size() || path[end] == '/') return true;
    }
    return false;
}

} // namespace

bool CSongDatabase::IsRelativePath(const ustring& path) {
    return CLibraryLink::IsRelativePath(reinterpret_cast<const char*>(path.c_str()));
}

ustring CSongDatabase::GetSearchPath() {
    CPreferences* prefs = CPreferences::Get();
    return prefs ? prefs->i_libraryRootPath : ustring();
}

bool CSongDatabase::IsInSearchPath(const ustring& path) {
    return IsIn(Text(path), Text(GetSearchPath()));
}

bool CSongDatabase::StripSearchPath(ustring* path) {
    if (!path) return false;
    const size_t prefix = FolderPrefix(Text(*path), Text(GetSearchPath()));
    if (prefix == 0) return false;
    path->erase(0, std::min(path->size(), prefix + 1));
    return true;
}

bool CSongDatabase::AddSearchPath(ustring* path) {
    if (!path) {
        AssertAlert("pathP", __FILE__, __LINE__);
        return false;
    }
    if (!IsRelativePath(*path)) return false;
    ustring folder = GetSearchPath();
    if (folder.empty()) {
        AssertAlert("gApp->i_prefs", __FILE__, __LINE__);
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != reinterpret_cast<const unsigned char*>("/")) folder.push_back('/');
    path->insert(0, folder);
    return true;
}

bool CSongDatabase::FilePathIsIn_iTunesMusicFolder(const ustring& path) {
    return Text(path).find("/iTunes/") != std::string::npos;
}

bool CSongDatabase::FilePathIsIn_TempFolder(const ustring& path) {
    const std::string text = Text(path);
    if (text.empty() || text[0] != '/') return false;
    // Home's temporary folder serves every volume that has none of its own.
    const std::string home = HomeTempFolder();
    if (!home.empty() && IsIn(text, home)) return true;
    if (!MayBeInVolumeTemp(text)) return false;
    FSRef nearest, user;
    short volume = 0, homeVolume = 0;
    if (FSrResolveAsFarAsYouCan(path, &nearest) != 0 || FSGetVRefNum(nearest, &volume) != 0) return false;
    if (FSFindFolder(kFS_OnAppropriateDisk, 0x63757372 /* 'cusr' */, false, &user) == 0 &&
        FSGetVRefNum(user, &homeVolume) == 0 && volume == homeVolume)
        return false;
    // Looked up without being made: classifying a path writes nothing.
    std::string onVolume;
    return FSFindFolderPath(volume, 0x74656D70 /* 'temp' */, &onVolume) == 0 && IsIn(text, onVolume);
}

bool CSongDatabase::FilePathIsIn_CacheFolder(const ustring& path) {
    CPreferences* prefs = CPreferences::Get();
    if (!prefs) return false;
    return IsIn(Text(path), prefs->GetAs_String(kPref_CacheFolderLocation).utf8_cstr());
}
