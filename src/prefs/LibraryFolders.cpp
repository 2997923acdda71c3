/*
 * Finds and stores the music library root and the cache folder. Get_SonviFolder locates the
 * program's folder under the user's Music folder through CFindMissingRoot and remembers it per
 * Music path, and the default music, CDs, library and cache folders are derived from it. A
 * CLibraryFolders is built afresh for each CPreferences call over the store's dictionary, root
 * reference and root path; it writes folder paths as text under two keys and resolves that text
 * back into references. CFindMissingLibraryRoot runs at start-up when a library location is
 * stored, and decides whether the loaded text is kept or replaced by what it finds.
 */
#include "prefs/LibraryFolders.h"

#include <QString>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "files/AliasFiles.h"
#include "files/CFindMissingRoot.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "files/PathRules.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

// These match kPref_MusicLibraryLocation and kPref_CacheFolderLocation in the preferences header,
// so writes made here land on the keys the rest of the store reads.
const char* const kLibraryLocationKey = "Music Library Location";
const char* const kCacheLocationKey = "Cache Folder Location";

namespace {

constexpr OSType kMusicFolderType = 0x6D757363; // 'musc'
constexpr OSType kCacheFolderType = 0x666C6E74; // 'flnt'
const char kProductFolderName[] = "Sonvi";
const char kMusicFolderName[] = "Sonvi Music";
const char kLibraryFolderName[] = "Sonvi Library";
const char kCDsFolderName[] = "Sonvi CDs";
const char kCacheFolderName[] = "Cache";

// The program's folder and the Music folder (as a path) it was found in.
std::mutex s_programFolderMutex;
// first is the Music folder's path at lookup time and second is the program folder found there; it
// stays empty until the first successful lookup.
std::optional<std::pair<std::string, FSRef>> s_programFolder;

// Compares through Qt without regard to case, so "Sonvi Music" and "sonvi music" count as equal.
bool EqualIgnoringCase(const SuperString& a, const SuperString& b) {
    return QString::compare(a.q_str(), b.q_str(), Qt::CaseInsensitive) == 0;
}

// Whether the text leads to that very folder. Texts that differ only in
// case name one folder on a case-insensitive volume but two on most volumes
// here.
bool NamesFolder(const SuperString& text, const FSRef& folder) {
    if (text.empty()) return false;
    FSRef named;
    // A text that cannot be made into a reference, or a folder whose alias fails to resolve,
    // counts as not naming it; only the target's alias is resolved before the comparison.
    if (FSrCreateFromPath(text.utf8(), &named, true) != 0) return false;
    FSRef target = folder;
    if (FSResolveAliasFile(&target) != 0) return false;
    return named == target;
}

// Whether the stored text already stands for the folder at path.
bool SameText(const SuperString& path, const SuperString& stored, const FSRef& folder) {
    // Example: path "/Users/a/Music" against stored "/users/a/music" passes the case test and then
    // must lead to the same folder; only then is the stored text left as it is.
    return path == stored || (EqualIgnoringCase(path, stored) && NamesFolder(stored, folder));
}

// Copies byte by byte, with no change of encoding.
ustring Bytes(const std::string& s) {
    return ustring(s.begin(), s.end());
}

// The stored value of key, to be put back later.
class ScStoredValue {
public:
    // Retains the value so PutBack can restore it after the key is overwritten; a missing key
    // leaves null, and PutBack then removes the key.
    ScStoredValue(CCFDictionary& settings, const char* key) : i_settings(settings), i_key(key) {
        CFTypeRef value = settings.GetValue(key);
        i_value = value ? CFRetain(value) : nullptr;
    }
    ~ScStoredValue() {
        if (i_value) CFRelease(i_value);
    }
    ScStoredValue(const ScStoredValue&) = delete;
    ScStoredValue& operator=(const ScStoredValue&) = delete;

    void PutBack() {
        if (i_value)
            i_settings.SetValue(i_key, i_value);
        else
            i_settings.RemoveValue(i_key);
    }

private:
    CCFDictionary& i_settings;
    const char* i_key;
    CFTypeRef i_value;
};

} // namespace

// Returns kFS_Param for a null out. The Music path is looked up on every call, and the finder runs
// only on the first call or when that path has changed. The lock is not held while the finder
// runs, so two threads can both search, and the later emplace wins. Exceptions are turned into a
// status.
int Get_SonviFolder(FSRef* out) {
    if (!out) return kFS_Param;
    try {
        // The cache belongs to the Music folder it was found in: a test that
        // moves the home finds the program's folder of the new home.
        std::string musicPath;
        if (int err = FSFindFolderPath(kFS_UserDomain, kMusicFolderType, &musicPath)) return err;
        {
            std::lock_guard<std::mutex> lock(s_programFolderMutex);
            if (s_programFolder && s_programFolder->first == musicPath) {
                *out = s_programFolder->second;
                return 0;
            }
        }
        FSRef music;
        if (int err = FSFindFolder(kFS_UserDomain, kMusicFolderType, true, &music)) return err;
        LogFSRef("music folder", music);
        FSRef program;
        // The finder starts from the Music folder, and its result lands in program.
        CFindMissingRoot finder(&music, &program);
        finder();
        LogFSRef("Sonvi folder", program);
        {
            std::lock_guard<std::mutex> lock(s_programFolderMutex);
            s_programFolder.emplace(musicPath, program);
        }
        *out = program;
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

// Aliases are resolved twice because both the program folder and the "Sonvi Music" entry inside it
// may be aliases.
int Get_MusicFolder_Default(FSRef* out) {
    if (!out) return kFS_Param;
    FSRef program;
    if (int err = Get_SonviFolder(&program)) return err;
    if (int err = FSrResolveAlias(&program, 0)) return err;
    if (int err = FSrUpgradeName(program, true, kMusicFolderName, out)) return err;
    return FSrResolveAlias(out, 0);
}

// Unlike the music folder, the CDs and library folders are returned without resolving an alias.
int Get_CDs_Folder(FSRef* out) {
    if (!out) return kFS_Param;
    FSRef program;
    if (int err = Get_SonviFolder(&program)) return err;
    return FSrUpgradeName(program, true, kCDsFolderName, out);
}

int Get_LibraryFolder(FSRef* out) {
    if (!out) return kFS_Param;
    FSRef product;
    if (int err = Get_SonviFolder(&product)) return err;
    return FSrUpgradeName(product, true, kLibraryFolderName, out);
}

// The program's own caches folder holds its temporary folder too, so the
// song caches live one level down, in "Cache".
int GetDefaultCacheFolder(FSRef* out) {
    if (!out) return kFS_Param;
    FSRef caches;
    // The caches folder on the appropriate disk is used only when its "Cache" folder is writable;
    // otherwise the user-domain one is taken without checking whether it can be written.
    if (FSFindFolder(kFS_OnAppropriateDisk, kCacheFolderType, true, &caches) == 0 &&
        FSrUpgradeName(caches, true, kCacheFolderName, out) == 0 && FSrCanWriteToFolder(*out))
        return 0;
    if (int err = FSFindFolder(kFS_UserDomain, kCacheFolderType, true, &caches)) return err;
    return FSrUpgradeName(caches, true, kCacheFolderName, out);
}

// ---------------------------------------------------------------------------

CLibraryFolders::CLibraryFolders(CPreferences* prefs)
    : i_settings(prefs->Dict()), i_libraryRoot(prefs->i_libraryRoot),
      i_libraryRootPath(prefs->i_libraryRootPath) {
    // The lambda captures the raw store pointer, so this object must not outlive prefs.
    i_setDirty = [prefs] { prefs->SetDirty(); };
}

// Each wrapper uses a fresh CLibraryFolders, so state lasts between calls only in the dictionary
// and in the store's root members.
bool CPreferences::SetLibraryRootRef(const FSRef& folder, bool report) {
    return CLibraryFolders(this).SetLibraryRootRef(folder, report);
}

int CPreferences::Get_MusicFolder_Pref(FSRef* out, bool cached) {
    return CLibraryFolders(this).Get_MusicFolder_Pref(out, cached);
}

int CPreferences::SetCacheFolder(const FSRef& folder) {
    return CLibraryFolders(this).SetCacheFolder(folder);
}

int CPreferences::GetCacheFolder(FSRef* out, bool resolve) {
    return CLibraryFolders(this).GetCacheFolder(out, resolve);
}

void CPreferences::TestCache() {
    CLibraryFolders(this).TestCache();
}

SuperString CLibraryFolders::Stored(const char* key) const {
    return i_settings.GetAs_SString(key);
}

bool CLibraryFolders::SetLibraryRootRef(const FSRef& folder, bool report) {
    // Remembered so that a failed resolve restores the earlier text.
    ScStoredValue remembered(i_settings, kLibraryLocationKey);
    const SuperString before = Stored(kLibraryLocationKey);
    SuperString path;
    if (FSrGetPath(folder, &path) != 0) return false;
    // The text is not rewritten when it already names the folder, because each write goes through
    // SetRealValue and marks the store dirty.
    if (!SameText(path, before, folder)) i_settings.SetValue(kLibraryLocationKey, path);

    FSRef root;
    // Re-reading the text, rather than using folder directly, resolves the root the same way a
    // later start-up will.
    int err = Get_MusicFolder_Pref(&root, false);
    if (err) {
        remembered.PutBack();
        if (report) ReportErr("Setting Library Root Folder", err);
        return false;
    }
    try {
        i_libraryRoot.SetRef(root);
    } catch (int thrown) {
        if (report) ReportErr("Setting Library Root Folder", thrown);
        return false;
    }
    std::string rootPath;
    // When no path can be made, i_libraryRootPath keeps its earlier value.
    if (FSRefMakePath(root, &rootPath) == 0) i_libraryRootPath = Bytes(rootPath);
    return true;
}

int CLibraryFolders::Get_MusicFolder_Pref(FSRef* out, bool cached) {
    if (!out) return kFS_Param;
    // Uses the held reference without reading the dictionary; an empty root gives a cleared
    // reference together with status 0, so callers must check for emptiness.
    if (cached) {
        try {
            const FSRef* ref = i_libraryRoot.IsEmpty() ? nullptr : i_libraryRoot.refP();
            if (ref)
                *out = *ref;
            else
                out->clear();
            return 0;
        } catch (int err) {
            return err;
        }
    }
    const SuperString stored = Stored(kLibraryLocationKey);
    // An empty text would name the root of the file system.
    int err = kFS_FileNotFound;
    if (!stored.empty()) {
        ustring path = stored.utf8();
        // When resolving changes the path by more than letter case, the changed text replaces the
        // stored one; a change only in case is left as it was.
        err = FSrResolveVolumePath(&path, out);
        if (err == 0) {
            SuperString corrected;
            corrected.Set(path.c_str(), kCFStringEncodingUTF8);
            if (!EqualIgnoringCase(corrected, stored)) i_settings.SetValue(kLibraryLocationKey, corrected);
            err = FSrResolveAlias(out, 0);
        }
    }
    LogErr("Error getting music folder from pref", err);
    return err;
}

int CLibraryFolders::SetCacheFolder(const FSRef& folder) {
    SuperString path;
    int err = FSrGetPath(folder, &path);
    // The key is written only on success, so a failed lookup keeps the earlier location.
    if (err == 0) i_settings.SetValue(kCacheLocationKey, path);
    return err;
}

int CLibraryFolders::GetCacheFolder(FSRef* out, bool resolve) {
    if (!out) return kFS_Param;
    const SuperString stored = Stored(kCacheLocationKey);
    int err = kFS_FileNotFound;
    if (!stored.empty()) {
        err = FSrCreateFromPath(stored.utf8(), out, false);
        if (err == 0 && resolve) err = FSrResolveAlias(out, 0);
    }
    // A missing key, a bad path or a failed alias all end up here: the user is alerted, and the
    // default location is both returned and stored.
    if (err == 0) return 0;

    PostAlert(SSLocalize("Cache folder not found, resetting to default location.").c_str());
    err = GetDefaultCacheFolder(out);
    if (err == 0) err = SetCacheFolder(*out);
    return err;
}

void CLibraryFolders::TestCache() {
    FSRef cache;
    // The result is not checked; when the folder cannot be written to, the key is removed so that
    // SetDefaultFolders chooses the default again on the next start-up.
    GetCacheFolder(&cache, true);
    if (!FSrCanWriteToFolder(cache)) i_settings.RemoveValue(kCacheLocationKey);
}

// Fills each empty key with its default only while loadErr is 0, and the first error stops later
// steps. Example: passing -43 in skips both steps and returns -43. SetLibraryRootRef's result is
// not checked.
int CLibraryFolders::SetDefaultFolders(int loadErr) {
    FSRef folder;
    if (Stored(kLibraryLocationKey).empty()) {
        Log("getting music folder default");
        if (loadErr == 0) {
            loadErr = Get_MusicFolder_Default(&folder);
            if (loadErr == 0) SetLibraryRootRef(folder, true);
        }
    }
    if (Stored(kCacheLocationKey).empty()) {
        Log("getting cache folder default");
        if (loadErr == 0) {
            loadErr = GetDefaultCacheFolder(&folder);
            if (loadErr == 0) loadErr = SetCacheFolder(folder);
        }
    }
    return loadErr;
}

// ---------------------------------------------------------------------------

SuperString CFindMissingLibraryRoot::GetDisplayName() {
    return SuperString(kMusicFolderName);
}

SuperString CFindMissingLibraryRoot::GetStoredLocation() {
    return i_loaded.GetAs_SString(kLibraryLocationKey);
}

bool CFindMissingLibraryRoot::SetRoot(const FSRef& folder, bool report) {
    CCFDictionary& settings = i_folders.Settings();
    // While the loaded text is being kept, the root reference changes but the stored text is put
    // back as it was loaded.
    ScStoredValue remembered(settings, kLibraryLocationKey);
    const bool set = i_folders.SetLibraryRootRef(folder, report);
    if (i_keepStoredTextB) remembered.PutBack();
    return set;
}

// The stored text's part below the program's folder, looked up under the
// program's folder of this machine.
bool CFindMissingLibraryRoot::Relocate(FSRef* folder) {
    // Example: stored "/Users/old/Music/Sonvi/Sonvi Music" keeps "Sonvi Music" after the first
    // "/Sonvi/" and tries it under this machine's program folder. Without a program folder, the
    // kept part is tried on its own.
    SuperString text = GetStoredLocation();
    if (text.empty()) return false;
    const std::string bytes(text.utf8().begin(), text.utf8().end());
    const std::string marker = std::string("/") + kProductFolderName + "/";
    const size_t at = bytes.find(marker);
    if (at == std::string::npos) return false;
    const std::string kept = bytes.substr(at + marker.size());

    FSRef product;
    std::string productPath;
    const bool haveProduct = Get_SonviFolder(&product) == 0 && FSRefMakePath(product, &productPath) == 0;
    const std::string candidate = haveProduct ? productPath + "/" + kept : kept;
    if (FSrCreateFromPath(Bytes(candidate), folder, true) == 0) return true;
    SuperString candidateText;
    candidateText.Set(candidate.c_str(), kCFStringEncodingUTF8);
    const std::string& legacy = candidateText.std_str();
    // A second try uses the candidate in the form SuperString's std_str gives back.
    if (!legacy.empty() && FSrCreateFromPath(Bytes(legacy), folder, true) == 0) return true;

    // The last try covers a stored text whose parent equals this machine's program folder,
    // ignoring case, and whose last name is "Sonvi Music"; it takes the default music folder,
    // which resolves aliases.
    const size_t slash = bytes.rfind('/');
    SuperString before, last;
    before.Set(bytes.substr(0, slash).c_str(), kCFStringEncodingUTF8);
    last.Set(bytes.substr(slash + 1).c_str(), kCFStringEncodingUTF8);
    SuperString productText;
    productText.Set(productPath.c_str(), kCFStringEncodingUTF8);
    if (haveProduct && EqualIgnoringCase(before, productText) && last == SuperString(kMusicFolderName))
        return Get_MusicFolder_Default(folder) == 0;
    return false;
}

bool CFindMissingLibraryRoot::Locate() {
    FSRef folder;
    const bool stored = Dict_Get_FSRef(i_loaded, kLibraryLocationKey, &folder);
    // The loaded text is kept only for the first pass, and later passes let the found folder
    // rewrite it.
    if (!i_firstPassB) i_keepStoredTextB = false;
    if (!stored && !Relocate(&folder)) {
        i_firstPassB = false;
        return false;
    }
    const bool set = SetRoot(folder, false);
    i_firstPassB = false;
    if (set) i_foundRef = folder;
    return set;
}

void CFindMissingLibraryRoot::UseFolder() {
    // Nothing is done while the loaded text is kept; otherwise the root is set with error
    // reporting and the store is marked dirty.
    if (i_keepStoredTextB) return;
    SetRoot(i_foundRef, true);
    if (i_folders.i_setDirty) i_folders.i_setDirty();
}

void CFindMissingLibraryRoot::find(bool& done) {
    CFindMissing_Sonvi::find(done);
    // A folder found by searching always ends the keeping of the loaded text.
    if (i_foundB) i_keepStoredTextB = false;
}

void FindLibraryRoot(CPreferences* prefs) {
    // Does nothing for a null store or an empty location; the defaults for those cases come from
    // SetDefaultFolders.
    if (!prefs || prefs->GetAs_String(kLibraryLocationKey).empty()) return;
    // ScSetDirtyOK is given false for the length of the search, since the store is marked dirty
    // only while the application allows it.
    ScSetDirtyOK off(false);
    CFindMissingLibraryRoot finder(prefs, prefs->Dict());
    finder();
}
