#include <algorithm>
#include <string>

#include "files/PathRules.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "platform/files/FSRef.h"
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
    FSRef home;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &home) == 0 && IsIn(text, PathOf(home))) return true;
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
