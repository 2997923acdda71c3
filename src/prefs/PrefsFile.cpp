// The preferences file: one XML property list in the program's folder of the
// user's Preferences folder, the settings plus the records kept beside them.

#include <filesystem>
#include <string>
#include <system_error>

#include "files/AliasFiles.h"
#include "files/CSafeSave.h"
#include "files/PathResolution.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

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

const char* const kFileVersionKey = "Prefs file version (do not change!)";
const char* const kTimeDisplayKey = "Time display: (0=elapsed, 1=remain)";

SuperString WindowKey(int window, const char* suffix) {
    SuperString key(kWindowNames[window]);
    key.append_cstr(suffix);
    return key;
}

// The next save replaces an unreadable file with the defaults; the user's
// settings may still be recovered by hand from a copy beside it.
void KeepDamagedCopy(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 || ec) return;
    std::string copy;
    for (int n = 0;; ++n) {
        copy = path + (n ? " damaged " + std::to_string(n) : std::string(" damaged"));
        if (!std::filesystem::exists(copy, ec)) break;
    }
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
    try {
        CFileRef prefs(kDefaultFile_Preferences, kFS_OnAppropriateDisk);
        return FSrUpgradeName(*prefs.refP(), true, SuperString("Sonvi"), out);
    } catch (int err) {
        return err;
    }
}

int CPreferences::Get_SonviSharedPrefsFolder(FSRef* out) {
    try {
        CFileRef prefs(kDefaultFile_Preferences, kFS_OnAppropriateDisk);
        return FSrFindOrCreateFolder(*prefs.refP(), SuperString("Sonvi"), out, nullptr, true);
    } catch (int err) {
        return err;
    }
}

int CPreferences::Get_Pref_XML_Ref(FSRef* out) {
    try {
        CFileRef file(kDefaultFile_Preferences, kFS_OnAppropriateDisk);
        if (int err = file.GetChildFolder("Sonvi")) {
            i_prefsFileMissingB = true;
            return err;
        }
        bool exists = false;
        const int lookErr = file.GetChild(GetPrefsFileName(), &exists);
        if (!lookErr && exists) {
            *out = *file.refP();
            return 0;
        }
        i_prefsFileMissingB = true;
        if (lookErr) return lookErr;
        if (int err = file.GetChild(GetPrefsFileName())) return err;
        *out = *file.refP();
        return 0;
    } catch (int err) {
        i_prefsFileMissingB = true;
        return err;
    }
}

bool CPreferences::LoadPrefs() {
    FSRef file;
    if (Get_Pref_XML_Ref(&file)) return false;
    CFDictionaryRef read = nullptr;
    if (!Read_PList(file, &read) || !read) {
        KeepDamagedCopy(file.path);
        ScMutex lock(&i_dictMutex);
        i_dict.Adopt(nullptr);
        return false;
    }
    {
        ScCFReleaser<CFDictionaryRef> owned(read);
        ScMutex lock(&i_dictMutex);
        i_dict.Adopt(const_cast<CFMutableDictionaryRef>(read));
    }

    // An older layout kept the settings one level down.
    if (CFDictionaryRef nested = GetAs_Dict("preferences")) {
        ScCFReleaser<CFDictionaryRef> keep(nested, true);
        ScSetDirtyOK off(false);
        CDict_Walk(nested, [this](CFTypeRef key, CFTypeRef value) { i_dict.SetRealValue(key, value); });
        RemoveValue("preferences");
    }

    i_fileVersion = ContainsKey(kFileVersionKey) ? GetAs_SInt32(kFileVersionKey) : -1;
    const SInt32 display = GetAs_SInt32(kTimeDisplayKey);
    i_timeDisplay = static_cast<SInt16>(display < 0 ? 0 : display > 1 ? 1 : display);
    if (ContainsKey("CDPedia Album")) i_cdpediaAlbum = GetAs_String("CDPedia Album");
    if (ContainsKey("CDPedia Track")) i_cdpediaTrack = GetAs_String("CDPedia Track");
    FindLibraryRoot(this);
    i_calcFileSizesB = GetAs_Bool("Calculate file sizes", i_calcFileSizesB);
    if (CFDictionaryRef columns = GetAs_Dict("Default Columns"))
        i_columnDefaults = CCFDictionary(CFDictionaryCreateMutableCopy(0, columns));
    if (ContainsKey("Selected Pref Resource ID")) i_selectedPane = GetAs_SInt16("Selected Pref Resource ID");
    i_singersTwirledB = GetAs_Bool("Singers Twirled Down");
    if (i_singersTwirledB) SetDirty();
    i_mailerChosenB = GetAs_Bool("Mailer preference has been set", i_mailerChosenB);
    i_useSystemMailB = GetAs_Bool("Use Apple Mail", i_useSystemMailB);
    i_crashReportDate = GetAs_String("Date and time of last crash report");
    for (int window = 0; window < kPrefWind_NUM; ++window) {
        i_windows[window].i_bounds = i_dict.GetAs_Rect(WindowKey(window, " Window Rectangle").utf8_cstr());
        i_windows[window].i_visibleB =
            GetAs_Bool(WindowKey(window, " Window Visible").utf8_cstr(), i_windows[window].i_visibleB);
    }

    if (!ContainsKey("Include store songs in Library enum")) {
        short value = 1;
        if (GetAs_Bool("Include store songs in Library")) {
            value = GetAs_Bool("Include only streaming store songs in Library") ? 2 : 4;
            RemoveValue("Include store songs in Library");
            RemoveValue("Include only streaming store songs in Library");
        }
        SetValue("Include store songs in Library enum", value);
    }
    if (!ContainsKey("Include store songs in Library enum has been updated"))
        SetValue("Include store songs in Library enum has been updated", true);
    return true;
}

bool CPreferences::SavePrefs() {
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
        SetValue("Calculate file sizes", i_calcFileSizesB);
        SetValue("Singers Twirled Down", i_singersTwirledB);
        SetValue("Mailer preference has been set", i_mailerChosenB);
        SetValue("Use Apple Mail", i_useSystemMailB);
        SetValue("Date and time of last crash report", i_crashReportDate);
        SetValue("Selected Pref Resource ID", static_cast<int>(i_selectedPane));
        if (i_columnDefaults.GetCount() > 0)
            SetValue("Default Columns", static_cast<CFTypeRef>(i_columnDefaults.Get()));
        for (int window = 0; window < kPrefWind_NUM; ++window) {
            i_dict.SetValue(WindowKey(window, " Window Rectangle").utf8_cstr(), i_windows[window].i_bounds);
            SetValue(WindowKey(window, " Window Visible").utf8_cstr(), i_windows[window].i_visibleB);
        }
    }
    CFMutableDictionaryRef copy = nullptr;
    {
        ScMutex lock(&i_dictMutex);
        copy = i_dict.Copy();
    }
    ScCFReleaser<CFMutableDictionaryRef> owned(copy);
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
