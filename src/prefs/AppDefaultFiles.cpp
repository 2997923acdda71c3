#include "prefs/AppDefaultFiles.h"

#include "files/CFileRefMgr.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/PathResolution.h"
#include "foundation/ErrStr.h"
#include "foundation/Localize.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"

namespace {

constexpr int kErr_NoPrefsWhileQuitting = 20002;
constexpr int kErr_NoPrefs = -602;
const char kPluginsFolderName[] = "Sonvi Plugins";
const char kOldPluginsFolderName[] = "Sonvi";

CFileRef Answer(int (*getter)(FSRef*)) {
    FSRef folder;
    if (int err = getter(&folder)) throw err;
    return CFileRef(folder);
}

int NoPrefsErr() {
    return gApp && gApp->IsShutdown() ? kErr_NoPrefsWhileQuitting : kErr_NoPrefs;
}

// The library root the preferences hold: an empty reference until the store
// has one. Nothing is made in its place.
CFileRef MusicFolderPref() {
    CPreferences* prefs = CPreferences::Get();
    if (!prefs) throw NoPrefsErr();
    FSRef music;
    if (int err = prefs->Get_MusicFolder_Pref(&music, true)) throw err;
    if (music.IsNull()) return CFileRef();
    return CFileRef(music);
}

CFileRef CacheFolderPref() {
    CPreferences* prefs = CPreferences::Get();
    if (!prefs) throw NoPrefsErr();
    FSRef cache;
    if (int err = prefs->GetCacheFolder(&cache, true)) throw err;
    return CFileRef(cache);
}

// Plug-ins were kept in "Sonvi" before; with both folders present, what is
// left there moves over. The first move that fails stops the moves: that item
// and every later one is reported, and the old folder stays.
void MovePlugins(const FSRef& oldFolder, const FSRef& plugins) {
    CFileRef from(oldFolder);
    from.MakeWriteable(true);
    CFileRef(plugins).MakeWriteable(true);
    if (from.empty()) {
        from.Delete(false, true);
        return;
    }
    int failure = 0;
    for (const FSRef& item : from.GetAsVec()) {
        SuperString name;
        if (FSrGetName(item, &name) != 0) continue;
        if (name.utf8_cstr()[0] == '.') continue;
        if (!failure) {
            // A plug-in of that name in the new folder is never replaced.
            FSRef moved = item;
            failure = FSMoveObject(&moved, plugins);
            if (!failure) continue;
        }
        const SuperString text =
            SSLocalizeFilled("There was an error moving \u201c%s\u201d into the folder \u201c%s\u201d: %s",
                             {name, SuperString(kPluginsFolderName), SuperString(MacErrToStr(failure))});
        PostAlert(text.c_str());
    }
    // Only an empty folder goes: items whose names begin with "." stay.
    if (!failure) from.Delete(false, true);
}

CFileRef PluginsFolder(short volume) {
    CFileRef base(kDefaultFile_AppSupport, volume);
    const FSRef baseRef = *base.refP();
    bool exists = false;
    FSRef plugins;
    if (int err = FSrFolderExists(baseRef, kPluginsFolderName, &exists, &plugins, false)) throw err;
    FSRef old;
    bool oldExists = false;
    if (int err = FSrFolderExists(baseRef, kOldPluginsFolderName, &oldExists, &old, false)) throw err;
    if (exists) {
        if (oldExists) MovePlugins(old, plugins);
        return CFileRef(plugins);
    }
    if (oldExists) {
        FSRef renamed = old;
        int err = FSrRename(&renamed, kPluginsFolderName);
        if (err == kFS_AccessDenied) {
            ScMakeWriteable writable(baseRef);
            CFileRef(old).MakeWriteable(true);
            renamed = old;
            err = FSrRename(&renamed, kPluginsFolderName);
            if (err) throw err;
        }
        return CFileRef(err ? old : renamed);
    }
    CFileRef made(base);
    int err = made.GetChildFolder(kPluginsFolderName);
    if (err == kFS_AccessDenied) {
        ScMakeWriteable writable(baseRef);
        made = base;
        err = made.GetChildFolder(kPluginsFolderName);
        if (err) throw err;
    }
    return err ? base : made;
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
    case 17:
        return Answer(&Get_SonviFolder);
    case 18: // the library folder, as the library answers it
        return Answer(&Get_LibraryFolder);
    case 19:
        return MusicFolderPref();
    case 20:
        return Answer(&Get_MusicFolder_Default);
    case 21:
        return Answer(&Get_CDs_Folder);
    case 22: { // the program's temporary folder of the volume
        FSRef temp;
        if (int err = FSProgramTempFolder(volume, &temp)) throw err;
        return CFileRef(temp);
    }
    case 23:
        return Answer(&CPreferences::Get_SonviPrefsFolder);
    case 24:
        return PluginsFolder(volume);
    case 25:
    case 26:
        return DevelopmentFolder(index == 26);
    case 27:
        return CacheFolderPref();
    case 28:
        return Answer(&GetDefaultCacheFolder);
    default:
        throw 1;
    }
}

void InstallDefaultFiles(void* app) {
    CFileRefMgr* mgr = CFileRefMgr::Get(false);
    mgr->RegisterDefaultFileFunc(CB_S_DefaultFileFunc, app);
    if (CPreferences::Get()) {
        mgr->CheckDefaultFiles(kDefaultFile_Count);
        return;
    }
    // Without a preference store its two folders cannot be answered yet.
    for (long index = kDefaultFile_FirstApp; index < kDefaultFile_Count; ++index)
        if (index != kDefaultFile_MusicFolder && index != kDefaultFile_CacheFolder)
            CFileRef(index, kFS_OnAppropriateDisk);
}
