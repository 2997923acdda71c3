// The preferences file: one XML property list in the program's folder of the
// user's Preferences folder, the settings plus the records kept beside them.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/AliasFiles.h"
#include "files/CSafeSave.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "files/PathRules.h"
#include "foundation/CFDictUtils.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "prefs/PrefHooks.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Indexed by PREF_WindType, so the order must follow that enum. Each name prefixes its window's
// keys through WindowKey.
const char* const kWindowNames[kPrefWind_NUM] = {
    "Graphics",
    "Browser",
    "Preferences",
    "Rotation",
    "Task",
    "Editor",
    "Inspector",
    "One Click",
    "VevodevOvud Gift Pack",
    "Graphics2",
    "VevodevOvud Streaming Time",
    "Music Store Prefs",
    "Lame Prefs",
    "Disc Info Prefs",
    "Song Info Prefs",
    "Disc Burn Dialog",
};

// SavePrefs writes 2 here; LoadPrefs keeps -1 in i_fileVersion when the key is absent.
const char* const kFileVersionKey = "Prefs file version (do not change!)";
const char* const kTimeDisplayKey = "Time display: (0=elapsed, 1=remain)";
const char* const kColumnDefaultsKey = "Default Columns";
const char* const kCrashReportDateKey = "Date and time of last crash report";
const char* const kStoreSongsEnumKey = "Include store songs in Library enum";
const char* const kStoreSongsUpdatedKey = "Include store songs in Library enum has been updated";
// Indexed by device: 0 is the output and 1 the first microphone, matching the volume hooks' device
// numbers.
const char* const kVolumeKeys[2] = {"Current Volume (0-100)", "Microphone 1 Volume (0-100)"};
const char kPrefsFolderName[] = "Sonvi";
const char kOlderPrefsFileName[] = "Sonvi Preferences.xml";

bool HasKey(CFDictionaryRef dict, const char* key) {
    return CFDictionaryContainsKey(dict, FromUTF8(key).ref());
}

// Example: 3 gives "ColumnType_3".
SuperString ColumnKey(int sourceType) {
    SuperString key("ColumnType_");
    key.append_long(sourceType);
    return key;
}

SuperString WindowKey(int window, const char* suffix) {
    // Example: window 1 with " Window Visible" gives "Browser Window Visible".
    SuperString key(kWindowNames[window]);
    key.append_cstr(suffix);
    return key;
}

// The next save replaces an unreadable file with the defaults; the user's
// settings may still be recovered by hand from a copy beside it.
void KeepDamagedCopy(const std::string& path) {
    std::error_code ec;
    // An empty file, or one whose size can't be read, is not copied.
    if (std::filesystem::file_size(path, ec) == 0 || ec) return;
    std::string copy;
    // Takes the first free name: " damaged", then " damaged 1", " damaged 2" and so on.
    for (int n = 0;; ++n) {
        copy = path + (n ? " damaged " + std::to_string(n) : std::string(" damaged"));
        if (!std::filesystem::exists(copy, ec)) break;
    }
    // A failed copy is only logged; loading goes on either way.
    if (std::filesystem::copy_file(path, copy, ec))
        Logf("Kept the unreadable preferences file as %s\n", copy.c_str());
    else
        Logf("### Error: could not keep the unreadable preferences file: %s\n", ec.message().c_str());
}

} // namespace

SuperString CPreferences::GetPrefsFileName() {
    return SuperString("Sonvi Preferences.plist");
}

int CPreferences::Get_SonviPrefsFolder(FSRef* out) {
    // Exceptions from CFileRef and the lookup become error codes; a null out gives kFS_Param.
    if (!out) return kFS_Param;
    try {
        CFileRef preferences(kDefaultFile_Preferences, kFS_OnAppropriateDisk);
        return FSrUpgradeName(*preferences.refP(), true, kPrefsFolderName, out);
    } catch (...) {
        return MapCurrentException();
    }
}

int CPreferences::Get_SonviSharedPrefsFolder(FSRef* out) {
    if (!out) return kFS_Param;
    try {
        CFileRef preferences(kDefaultFile_Preferences, kFS_OnAppropriateDisk);
        // Finds or creates the folder; exceptions become error codes.
        return FSrFindOrCreateFolder(*preferences.refP(), kPrefsFolderName, out, nullptr, true);
    } catch (...) {
        return MapCurrentException();
    }
}

int CPreferences::Get_Pref_XML_Ref(FSRef* out) {
    if (!out) return kFS_Param;
    try {
        FSRef folder;
        // Any path other than finding the current file marks i_prefsFileMissingB, even when an
        // older file is then renamed into place. Nothing here clears the flag.
        if (int err = Get_SonviPrefsFolder(&folder)) {
            i_prefsFileMissingB = true;
            return err;
        }
        bool exists = false;
        const int lookErr = FSrFileExists(folder, GetPrefsFileName(), &exists, out);
        if (lookErr == 0 && exists) return 0;
        i_prefsFileMissingB = true;
        // A lookup error stops here, before any upgrade is tried.
        if (lookErr) return lookErr;
        // An earlier installation's file (under either product name) becomes
        // the current one; a new installation gets an empty file.
        if (int err = FSrUpgradeName(folder, false, kOlderPrefsFileName, out)) return err;
        // The file found or made by the upgrade takes the current name, and the rename's error, if
        // any, is returned.
        return FSrRename(out, GetPrefsFileName());
    } catch (...) {
        i_prefsFileMissingB = true;
        return MapCurrentException();
    }
}

int CPreferences::Get_Pref_XML_URL(CFURLRef* out) {
    // Past this check out is nulled, so every later failure leaves it null.
    if (!out) return kFS_Param;
    *out = nullptr;
    FSRef file;
    if (int err = Get_Pref_XML_Ref(&file)) return err;
    return FSrCreateURL(file, out);
}

bool CPreferences::LoadPrefs() {
    FSRef file;
    if (Get_Pref_XML_Ref(&file)) return false;
    {
        CFURLRef url = nullptr;
        // The URL only checks that one can be made for the file; it is released at once.
        if (FSrCreateURL(file, &url)) return false;
        CFRelease(url);
    }
    CFDictionaryRef read = nullptr;
    // An unreadable file is copied aside and the dictionary is emptied under its mutex; loading
    // then reports false.
    if (!Read_PList(file, &read) || !read) {
        KeepDamagedCopy(file.path);
        ScMutex lock(&i_dictMutex);
        i_dict.Adopt(nullptr);
        return false;
    }
    {
        ScCFReleaser<CFDictionaryRef> owned(read);
        // The read dictionary is swapped in under i_dictMutex, the same lock SavePrefs takes to
        // copy it.
        ScMutex lock(&i_dictMutex);
        i_dict.Adopt(const_cast<CFMutableDictionaryRef>(read));
    }

    // An older layout kept the settings one level down.
    if (CFDictionaryRef nested = GetAs_Dict("preferences")) {
        ScCFReleaser<CFDictionaryRef> keep(nested, true);
        ScSetDirtyOK off(false);
        // Each nested entry is copied to the top level with ScSetDirtyOK off in scope, and the
        // nested key is then removed.
        CDict_Walk(nested, [this](CFTypeRef key, CFTypeRef value) { i_dict.SetRealValue(key, value); });
        RemoveValue("preferences");
    }

    i_fileVersion = ContainsKey(kFileVersionKey) ? GetAs_SInt32(kFileVersionKey) : -1;
    const SInt32 display = GetAs_SInt32(kTimeDisplayKey);
    // Clamped to 0 or 1: 5 gives 1, and -3 gives 0.
    i_timeDisplay = static_cast<SInt16>(display < 0 ? 0 : display > 1 ? 1 : display);
    if (ContainsKey("CDPedia Album")) i_cdpediaAlbum = GetAs_String("CDPedia Album");
    if (ContainsKey("CDPedia Track")) i_cdpediaTrack = GetAs_String("CDPedia Track");
    FindLibraryRoot(this);
    // When the key is absent the field keeps its current value; the mail flags and window
    // visibility below follow the same pattern.
    i_calcFileSizesB = GetAs_Bool("Calculate file sizes", i_calcFileSizesB);
    // Kept as a mutable copy so StoreColumnDefault can add to it.
    if (CFDictionaryRef columns = GetAs_Dict(kColumnDefaultsKey))
        i_columnDefaults = CCFDictionary(CFDictionaryCreateMutableCopy(0, columns));

    const CPrefHooks& hooks = PrefHooks();
    for (int device = 0; device < 2; ++device) {
        const char* key = kVolumeKeys[device];
        // Skipped when the key is absent or no hook is installed. Example: a stored 40 applies
        // 0.4, and 150 applies 1.0.
        if (!ContainsKey(key) || !hooks.setAppVolume) continue;
        // A volume beyond full would amplify every song.
        const float volume = std::clamp(static_cast<float>(GetAs_SInt32(key)) / 100.0f, 0.0f, 1.0f);
        ScSetDirtyOK off(false);
        hooks.setAppVolume(device, volume);
    }

    if (ContainsKey("Selected Pref Resource ID")) i_selectedPane = GetAs_SInt16("Selected Pref Resource ID");
    i_singersTwirledB = GetAs_Bool("Singers Twirled Down");
    // A loaded twirled-down state marks the store dirty, as SetSingersTwirled does.
    if (i_singersTwirledB) SetDirty();
    i_mailerChosenB = GetAs_Bool("Mailer preference has been set", i_mailerChosenB);
    i_useSystemMailB = GetAs_Bool("Use Apple Mail", i_useSystemMailB);
    i_crashReportDate = GetAs_String(kCrashReportDateKey);
    for (int window = 0; window < kPrefWind_NUM; ++window) {
        // Each window's bounds and visibility come from keys built by WindowKey.
        i_windows[window].i_bounds = i_dict.GetAs_Rect(WindowKey(window, " Window Rectangle").utf8_cstr());
        i_windows[window].i_visibleB =
            GetAs_Bool(WindowKey(window, " Window Visible").utf8_cstr(), i_windows[window].i_visibleB);
    }

    // Derives the newer enum once from two older flags: neither set gives 1, both set give 2, and
    // the first alone gives 4. The old flags are removed only when the first was set.
    if (!ContainsKey(kStoreSongsEnumKey)) {
        short value = 1;
        if (GetAs_Bool("Include store songs in Library")) {
            value = GetAs_Bool("Include only streaming store songs in Library") ? 2 : 4;
            RemoveValue("Include store songs in Library");
            RemoveValue("Include only streaming store songs in Library");
        }
        SetValue(kStoreSongsEnumKey, value);
    }
    // A one-time rewrite, guarded by its own marker key: when the store manager reports 3, the
    // stored value becomes 4. Without a manager the marker is still set, so this never runs again.
    if (!ContainsKey(kStoreSongsUpdatedKey)) {
        if (hooks.storeIncludeLibEnum && hooks.storeIncludeLibEnum() == 3)
            SetValue(kStoreSongsEnumKey, static_cast<short>(4));
        SetValue(kStoreSongsUpdatedKey, true);
    }

    CFDictionaryRef creds = GetAs_Dict(kPref_OneClickCreds);
    // Asks the hook only when the stored record holds one of these three keys. A null answer
    // leaves i_pendingCreds as it was.
    if (creds && hooks.copyOneClickCreds &&
        (HasKey(creds, "cCCn") || HasKey(creds, "cCVV") || HasKey(creds, "cCEx"))) {
        if (CFMutableDictionaryRef full = hooks.copyOneClickCreds(creds))
            i_pendingCreds = CCFDictionary(full);
    }
    return true;
}

// Each window of the application the store follows, in its order: the
// bounds it has now and, for a video window, whether it fills its screen.
void CPreferences::RefreshWindowRecords() {
    const auto windowRecord = PrefHooks().windowRecord;
    // Without the hook every window keeps the bounds it last had.
    if (!windowRecord) return;
    for (PREF_WindType window :
         {kPrefWind_Graphics, kPrefWind_Graphics2, kPrefWind_Browser, kPrefWind_Task}) {
        Rect bounds{0, 0, 0, 0};
        SuperString zoomKey;
        bool zoomed = false;
        // A window the application reports as absent keeps its last bounds. The zoom state is
        // written under the returned key only when a key was given.
        if (!windowRecord(window, &bounds, &zoomKey, &zoomed)) continue;
        if (!zoomKey.empty()) SetValue(zoomKey.utf8_cstr(), zoomed);
        i_windows[window].i_bounds = bounds;
    }
}

bool CPreferences::SavePrefs() {
    // A clean store answers success without touching the file.
    if (!IsDirty()) return true;
    FSRef file;
    Log("Starting: Saving Preferences");
    if (Get_Pref_XML_Ref(&file)) {
        Log("!!Failed!! Saving Preferences");
        return false;
    }
    // Cleared before writing: a change made meanwhile marks the store again.
    ClearDirty();
    {
        // The records beside the settings are not changes of their own.
        ScSetDirtyOK off(false);
        SetValue(kFileVersionKey, 2);
        SetValue(kTimeDisplayKey, static_cast<int>(i_timeDisplay));
        SetValue("CDPedia Album", i_cdpediaAlbum);
        SetValue("CDPedia Track", i_cdpediaTrack);
        // Fills in the library location only when it is blank and the music folder resolves.
        if (GetAs_String(kPref_MusicLibraryLocation).empty()) {
            FSRef root;
            if (Get_MusicFolder_Pref(&root, true) == 0 && !root.IsNull())
                Dict_SetIf_FSRef(i_dict, kPref_MusicLibraryLocation, &root);
        }
        SetValue("Calculate file sizes", i_calcFileSizesB);
        const CPrefHooks& hooks = PrefHooks();
        for (int device = 0; device < 2; ++device) {
            float volume = 0;
            // Only a volume the hook reports is written, truncated to a percent: 0.4 gives 40, and
            // 0.999 gives 99.
            if (hooks.appVolume && hooks.appVolume(device, &volume))
                SetValue(kVolumeKeys[device], static_cast<int>(volume * 100.0f));
        }
        SetValue("Singers Twirled Down", i_singersTwirledB);
        SetValue("Mailer preference has been set", i_mailerChosenB);
        SetValue("Use Apple Mail", i_useSystemMailB);
        SetValue(kCrashReportDateKey, i_crashReportDate);
        SetValue("Selected Pref Resource ID", static_cast<int>(i_selectedPane));
        // Left out while the map is empty.
        if (i_columnDefaults.GetCount() > 0)
            SetValue(kColumnDefaultsKey, static_cast<CFTypeRef>(i_columnDefaults.Get()));
        // Fresh bounds are fetched before the loop below writes every window's record.
        RefreshWindowRecords();
        for (int window = 0; window < kPrefWind_NUM; ++window) {
            // The rectangle with its width and height, as dictionaries write
            // one.
            CCFDictionary holder;
            Dict_Set_Rect(holder.Get(), "r", i_windows[window].i_bounds);
            SetValue(WindowKey(window, " Window Rectangle").utf8_cstr(), holder.GetValue("r"));
            SetValue(WindowKey(window, " Window Visible").utf8_cstr(), i_windows[window].i_visibleB);
        }
    }
    CFMutableDictionaryRef copy = nullptr;
    {
        ScMutex lock(&i_dictMutex);
        // The copy is made under i_dictMutex; the write then works on the copy without holding the
        // lock.
        copy = i_dict.Copy();
    }
    ScCFReleaser<CFMutableDictionaryRef> owned(copy);
    // The codec maps go into the copy only, so they never enter the live dictionary.
    if (PrefHooks().addCodecMaps) PrefHooks().addCodecMaps(copy);
    const int err = Write_PList(copy, &file, CPlistFormat(false));
    if (err) {
        // Kept dirty so that the next save tries again.
        i_dirtyB.store(true);
        Log("!!Failed!! Saving Preferences");
        return false;
    }
    Log("Done: Saving Preferences");
    return true;
}

int CPreferences::StoreColumnDefault(int sourceType, CFDictionaryRef columns) {
    // A null map changes nothing but still marks the store dirty; the answer is always 0.
    if (columns)
        i_columnDefaults.SetValue(ColumnKey(sourceType).utf8_cstr(), static_cast<CFTypeRef>(columns));
    SetDirty();
    return 0;
}

int CPreferences::CopyColumnDefault(int sourceType, CFDictionaryRef* out) {
    if (!out) return kFS_Param;
    *out = nullptr;
    const SuperString key = ColumnKey(sourceType);
    // A stored override wins, and the caller gets a retained reference from either source.
    if (CFDictionaryRef stored = i_columnDefaults.GetAs_Dict(key.ref())) {
        *out = static_cast<CFDictionaryRef>(CFRetain(stored));
        return 0;
    }
    int err = 0;
    try {
        CFileRef builtIn(kDefaultFile_Resources, kFS_OnAppropriateDisk);
        // Otherwise falls back to the built-in file in the application's resources, and uses the
        // entry only when it is a dictionary.
        if (builtIn.DescendIf("Default Columns.plist")) {
            CFDictionaryRef read = nullptr;
            err = builtIn.GetAsPList(&read);
            if (read) {
                ScCFReleaser<CFDictionaryRef> owned(read);
                CFTypeRef entry = CFDictionaryGetValue(read, key.ref());
                if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID())
                    *out = static_cast<CFDictionaryRef>(CFRetain(entry));
            }
        }
    } catch (...) {
        err = MapCurrentException();
    }
    // No entry from either source gives kFS_FileNotFound. A found entry returns err, which carries
    // any error from reading the built-in file.
    return *out ? err : kFS_FileNotFound;
}
