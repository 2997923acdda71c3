#pragma once
// The music library root and the cache folder: kept in the settings as
// POSIX paths, turned into folder references and back, reset to the
// program's defaults when missing, and, while the settings load, a library
// root that moved is found again (asking the user when it cannot be).

#include <functional>

#include "files/CFileRef.h"
#include "files/CFindMissing_Sonvi.h"
#include "foundation/CCFDictionary.h"
#include "platform/files/FSRef.h"

extern const char* const kLibraryLocationKey; // "Music Library Location"
extern const char* const kCacheLocationKey;   // "Cache Folder Location"

// The program's places: its folder in the user's Music folder ("Sonvi"),
// the default library root "Sonvi Music" and "Sonvi CDs" inside it, and the
// default cache folder, writable where it can be. Items under the earlier
// product name are brought over; missing ones are made.
// The program's folder is looked for once per run (per Music folder); when
// it can be neither found nor made the user picks one or quits.
int Get_SonviFolder(FSRef* out);
// Links along the way are followed.
int Get_MusicFolder_Default(FSRef* out);
int Get_CDs_Folder(FSRef* out);
// The library's own files: "Sonvi Library" in the program's folder.
int Get_LibraryFolder(FSRef* out);
int GetDefaultCacheFolder(FSRef* out);

class CPreferences;

// The work behind the store's library-root and cache-folder calls, over the
// store's settings and its library root (reference and path), all of which
// must outlive it. The store makes one for each call.
class CLibraryFolders {
public:
    CLibraryFolders(CCFDictionary& settings, CFileRef& root, ustring& rootPath)
        : i_settings(settings), i_libraryRoot(root), i_libraryRootPath(rootPath) {}
    // The store's own.
    explicit CLibraryFolders(CPreferences* prefs);

    // Stores the folder as the library root; false (the stored text put
    // back, the error reported when asked) when it does not resolve.
    bool SetLibraryRootRef(const FSRef& folder, bool report);
    // The library root: the one last set (cached; empty before), or resolved
    // anew from the stored path, which is repaired when its volume moved.
    int Get_MusicFolder_Pref(FSRef* out, bool cached);
    int SetCacheFolder(const FSRef& folder);
    // A cache folder that cannot be found is reset to the default, with an
    // alert.
    int GetCacheFolder(FSRef* out, bool resolve);
    // Forgets a cache folder that cannot be written to.
    void TestCache();
    // Fills in an empty library root or cache folder with the defaults while
    // loadErr is 0; answers loadErr, else the error of the defaults.
    int SetDefaultFolders(int loadErr = 0);

    const CFileRef& LibraryRoot() const { return i_libraryRoot; }
    const ustring& LibraryRootPath() const { return i_libraryRootPath; }
    CCFDictionary& Settings() { return i_settings; }

    // Marks the store dirty.
    std::function<void()> i_setDirty;

private:
    SuperString Stored(const char* key) const;

    CCFDictionary& i_settings;
    CFileRef& i_libraryRoot;
    ustring& i_libraryRootPath;
};

// Finds the library root while the settings load: from the stored path,
// else under the program's folder on this machine (a library moved with the
// user's home), else by asking. What it finds on its first pass is used for
// this run only; a picked folder, or one found after "Try again", is stored.
class CFindMissingLibraryRoot : public CFindMissing_Sonvi {
public:
    // loaded: the freshly read settings.
    CFindMissingLibraryRoot(const CLibraryFolders& folders, const CCFDictionary& loaded)
        : i_folders(folders), i_loaded(loaded) {}
    CFindMissingLibraryRoot(CPreferences* prefs, const CCFDictionary& loaded)
        : i_folders(prefs), i_loaded(loaded) {}

    SuperString GetDisplayName() override;
    SuperString GetStoredLocation() override;
    bool Locate() override;
    void UseFolder() override;
    void find(bool& done) override;

    CLibraryFolders i_folders;
    const CCFDictionary& i_loaded;
    bool i_firstPassB = true;
    bool i_keepStoredTextB = true;

private:
    bool SetRoot(const FSRef& folder, bool report);
    bool Relocate(FSRef* folder);
};

// Finds the library root over the store's freshly loaded settings, with the
// dirty-marking switch off. Settings that hold no location at all have
// nothing to find: the defaults fill them in.
void FindLibraryRoot(CPreferences* prefs);
