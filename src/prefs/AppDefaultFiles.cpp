#include "prefs/AppDefaultFiles.h"

#include "files/CFileRefMgr.h"
#include "files/PathResolution.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "threads/CAppState.h"

namespace {

FSRef ChildFolder(const CFileRef& parent, const char* name) {
    FSRef folder;
    if (int err = FSrFindOrCreateFolder(*parent.refP(), name, &folder, nullptr, true)) throw err;
    return folder;
}

// The library root and the cache folder are the preferences' own once the
// store exists; before that, and for the "default" indexes, the program's.
CFileRef MusicFolder(bool preferred) {
    FSRef music;
    CPreferences* prefs = gApp ? CPreferences::Get() : nullptr;
    if (preferred && prefs && prefs->Get_MusicFolder_Pref(&music, true) == 0 && !music.IsNull())
        return CFileRef(music);
    if (int err = Get_MusicFolder_Default(&music)) throw err;
    return CFileRef(music);
}

CFileRef CacheFolder(bool preferred) {
    FSRef cache;
    CPreferences* prefs = gApp ? CPreferences::Get() : nullptr;
    if (preferred && prefs && prefs->GetCacheFolder(&cache, false) == 0 && !cache.IsNull())
        return CFileRef(cache);
    if (int err = GetDefaultCacheFolder(&cache)) throw err;
    return CFileRef(cache);
}

// Three levels above the program's folder; a developer's tree keeps its
// resources in "_source".
CFileRef DevelopmentFolder(bool pictures) {
    CFileRef base(kDefaultFile_BundleFolder, kFS_OnAppropriateDisk);
    base.Ascend(3);
    bool exists = false;
    CFileRef source(base);
    if (source.GetChildFolder("_source", &exists) != 0 || !exists) return base;
    for (const char* name : {"Resources", "package"})
        if (int err = source.GetChildFolder(name)) throw err;
    if (pictures) {
        if (int err = source.GetChildFolder("pictures")) throw err;
    }
    return source;
}

} // namespace

CFileRef CB_S_DefaultFileFunc(long index, short volume, void*) {
    switch (index) {
    case 17: // the program's folder
    case 23: // its preferences folder
        return CFileRef(kDefaultFile_SonviPrefs, volume);
    case 18: { // the library folder, as the library answers it
        FSRef library;
        if (int err = Get_LibraryFolder(&library)) throw err;
        return CFileRef(library);
    }
    case 19: // the music folder
    case 20: // its default
        return MusicFolder(index == 19);
    case 21:
        return CFileRef(ChildFolder(CFileRef(kDefaultFile_SonviPrefs, volume), "Sonvi CDs"));
    case 22: { // the program's temporary folder of the volume
        FSRef temp;
        if (int err = FSProgramTempFolder(volume, &temp)) throw err;
        return CFileRef(temp);
    }
    case 24:
        return CFileRef(ChildFolder(CFileRef(kDefaultFile_AppSupport, volume), "Sonvi Plugins"));
    case 25:
    case 26:
        return DevelopmentFolder(index == 26);
    case 27: // the cache folder
    case 28: // its default
        return CacheFolder(index == 27);
    default:
        throw 1;
    }
}

void InstallDefaultFiles(void* app) {
    CFileRefMgr* mgr = CFileRefMgr::Get(false);
    mgr->RegisterDefaultFileFunc(CB_S_DefaultFileFunc, app);
    mgr->CheckDefaultFiles(kDefaultFile_Count);
}
