// Where the program keeps its files, what kind of file a file is, the icon
// table, and the readers of whole files and resources.

#include <string>

#include "app/CApp.h"
#include "display/CPixels.h"
#include "display/IconRefs.h"
#include "display/ScCGContext.h"
#include "files/CFileRef.h"
#include "files/CFileRefMgr.h"
#include "files/FileContents.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "net/CCheckVersion.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "stores/CMusicStoreMgr.h"
#include "threads/CThreads.h"

namespace {

// Error answered by Get_MusicFolder_Pref when there are no preferences: 20002 while the program is
// shutting down, -602 at any other time.
constexpr int kErr_NoPrefsWhileQuitting = 20002;
constexpr int kErr_NoPrefs = -602;

// True when code matches any entry of the list by Is_OSType; an empty list gives false.
bool IsOneOf(OSType code, std::initializer_list<OSType> codes) {
    for (OSType wanted : codes)
        if (Is_OSType(code, wanted)) return true;
    return false;
}

// The image name of an icon number already mapped; empty for none, and
// null for a number the table does not know.
const char* IconName(int number) {
    // Numbers 0, 11, 12 and 16 give an empty name, which CopyAppIconRef answers with null and no
    // alert. Numbers 18 to 32 never reach this table from CopyAppIconRef, because the store
    // manager names them.
    switch (number) {
    case 0:
    case 11:
    case 12:
    case 16:
        return "";
    case 1:
        return "a_library";
    case 2:
        return "cd_icon";
    case 3:
        return "playlist";
    case 4:
        return "Sonvi";
    case 44:
        return "Sonvi_512";
    case 5:
        return "singers";
    case 10:
        return "smart_playlist";
    case 13:
        return "kp";
    case 14:
        return "singer";
    case 33:
        return "singer_target";
    case 34:
        return "singer_kj";
    case 35:
        return "singer_kj_target";
    case 36:
        return "playlist_target";
    case 37:
        return "sonvi_target";
    case 41:
        return "alert_note";
    case 42:
        return "alert_caution";
    case 43:
        return "alert_fatal";
    case 200:
        return "stop_sign";
    case 201:
        return "speaker_on";
    case 202:
        return "speaker_off";
    case 203:
        return "singer_speaker_on";
    case 204:
        return "singer_speaker_off";
    case 205:
        return "help";
    case 300:
        return "general";
    case 301:
        return "audio";
    case 302:
        return "importing";
    case 303:
        return "burn";
    case 304:
        return "advanced";
    case 305:
        return "freedb";
    case 306:
        return "ffmpeg";
    case 307:
        return "tags";
    case 308:
        return "sharing";
    case 309:
        return "libraries";
    case 310:
        return "Sonvi";
    case 311:
        return "producer";
    case 312:
        return "store";
    case 313:
        return "kj_pro";
    default:
        return nullptr;
    }
}

// Folds several icon numbers into one before lookup and caching, so they share one cache entry.
// For example, 7, 8, 9 and 15 become 3 ("playlist"), 6 and 39 become 4, and 17 becomes 312
// ("store"). Every other number passes through unchanged.
int MapIconNumber(int number) {
    switch (number) {
    case 7:
    case 8:
    case 9:
    case 15:
        return 3;
    case 6:
    case 39:
        return 4;
    case 17:
        return 312;
    default:
        return number;
    }
}

// A store's icon, named by the store manager with its extension.
SuperString StoreIconName(int number) {
    // With no store manager the name is empty, which CopyAppIconRef turns into a null icon.
    CMusicStoreMgr* stores = CMusicStoreMgr::Get(false);
    if (!stores) return SuperString();
    std::string name = stores->GetStoreIconName(number).utf8_cstr();
    // Strips only the last extension, and only when the dot is not the first character: "shop.png"
    // gives "shop", "a.b.png" gives "a.b", and ".png" stays whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return SuperString(name.c_str());
}

} // namespace

// ---- Folders

int CApp::Get_SonviFolder(FSRef* out) {
    return ::Get_SonviFolder(out);
}

// A null out gives kFS_Param before the preferences are checked; otherwise the preferences answer,
// passing true.
int CApp::Get_MusicFolder_Pref(FSRef* out) {
    if (!out) return kFS_Param;
    if (!i_prefs) return IsShutdown() ? kErr_NoPrefsWhileQuitting : kErr_NoPrefs;
    return i_prefs->Get_MusicFolder_Pref(out, true);
}

int CApp::Get_MusicFolder_Default(FSRef* out) {
    return ::Get_MusicFolder_Default(out);
}

int CApp::Get_CDs_Folder(FSRef* out) {
    return ::Get_CDs_Folder(out);
}

// The folder call's result is narrowed to short.
short CApp::GetTempFolder(FSRef* out, short volume) {
    if (!out) return kFS_Param;
    return static_cast<short>(FSProgramTempFolder(volume, out));
}

int CApp::GetDefaultCacheFolder(FSRef* out) {
    return ::GetDefaultCacheFolder(out);
}

// Building the CFileRef may throw; the exception becomes an error code through
// MapCurrentException, and out is left as it was.
int CApp::FSrGetAppFolder(FSRef* out) {
    if (!out) return kFS_Param;
    try {
        *out = *CFileRef(kDefaultFile_BundleFolder, kFS_OnAppropriateDisk).refP();
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

// Always answers file-not-found; the argument is ignored.
int CApp::FSrGetExecutable(FSRef*) {
    return kFS_FileNotFound;
}

CFileRef CApp::DefaultFileFunc(long number, short volume) {
    return CB_S_DefaultFileFunc(number, volume, this);
}

// ---- File types

OSType CApp::Get_SonviFileType(const FSRef& file) {
    // Extension groups are tested first, and the folder test runs only when no group matches. If
    // the extension lookup fails, whatever code holds is returned. For example, "x.kdn" gives
    // 'proj', ".zip" gives 'Zipy', and an unmatched extension on a folder gives 'fldr'.
    OSType code = 0;
    if (FSrGetExtensionType(file, &code) != 0) return code;
    if (Is_AUDIO_Ext(code)) return FourCC("Adio");
    if (IsOneOf(code, {FourCC(".kdn"), FourCC(".ktp"), FourCC(".lrc"), FourCC(".txt"), FourCC(".kbp"),
                       FourCC(".fly")}))
        return FourCC("proj");
    if (Is_OSType(code, FourCC(".zip"))) return FourCC("Zipy");
    if (IsOneOf(code, {FourCC(".cdg"), FourCC(".mcg"), FourCC(".ncg")})) return FourCC("cdg ");
    if (Is_QuickTime_Ext(code) || IsOneOf(code, {FourCC(".kma"), FourCC(".bin")}) || code == FourCC("rbin"))
        return FourCC("Vdeo");
    bool isFolder = false;
    if (FSrIsFolder(file, &isFolder) != 0) return code;
    return isFolder ? FourCC("fldr") : code;
}

// ---- Icons

CPixels* CApp::CopyAppIconRef(int number) {
    // The number is mapped first, so the cache is keyed by mapped numbers.
    number = MapIconNumber(number);
    {
        auto it = i_iconMap.find(number);
        // A cached icon is returned with an extra retain; the caller releases it with
        // CFReleaseIcon, as Draw_icns does.
        if (it != i_iconMap.end()) return CFRetainIcon(it->second);
    }
    SuperString name;
    if (number >= 18 && number <= 32) {
        name = StoreIconName(number);
    } else if (const char* known = IconName(number)) {
        name = known;
    } else {
        AssertAlert("false && \"getting bad icon ref\"", __FILE__, __LINE__);
        return nullptr;
    }
    // An empty name gives null with no alert and nothing cached.
    if (name.empty()) return nullptr;

    const IconType kind = SourceToIconType(number);
    FSRef file;
    try {
        CFileRef found(kDefaultFile_Resources, kFS_OnAppropriateDisk);
        SuperString relative("icons/");
        relative.append(name);
        relative.append_cstr(".png");
        // A Descend error is thrown as an int and caught together with any CFileRef exception;
        // both are logged and give null.
        if (int err = found.Descend(relative)) throw err;
        file = *found.refP();
    } catch (...) {
        Logf("icon not found: %s\n", name.utf8_cstr());
        return nullptr;
    }
    // Idle graphics work is done only on the main thread, outside start-up and shutdown, and
    // before the PNG is decoded.
    if (!IsStartup() && IsMainThread() && !IsShutdown()) IdleGraphics("icon");
    CPixels* icon = CreateIconRefFromPNG(kind, file);
    if (!icon) return nullptr;
    // Another call may have cached the icon meanwhile: that one stays.
    auto [it, inserted] = i_iconMap.emplace(number, icon);
    // If the race was lost, the freshly made icon is released and the cached one is returned,
    // retained.
    if (!inserted) {
        CFReleaseIcon(icon);
        return CFRetainIcon(it->second);
    }
    // The map keeps the reference from creation; the caller gets an extra retain of its own.
    return CFRetainIcon(icon);
}

// Main thread only. The two trailing shorts are ignored, and a null context raises an assertion
// and draws nothing.
void CApp::Draw_icns(ScCGContext* context, int number, const Rect& bounds, short, short) {
    AssertMainThread_PleaseCrash();
    if (!context) {
        AssertAlert("contextP", __FILE__, __LINE__);
        return;
    }
    // The copy's retain is balanced by the release after drawing.
    CPixels* icon = CopyAppIconRef(number);
    if (!icon) return;
    Rect target = bounds;
    context->Suck(icon, &target, nullptr);
    CFReleaseIcon(icon);
}

// ---- Whole files and resources

int CApp::ReadFileData(const FSRef& file, std::vector<char>& bytes) {
    return FSrReadFile(file, bytes);
}

// Reads as chars, then copies into bytes; on an error, bytes is left unchanged.
int CApp::ReadFileData(const FSRef& file, std::vector<unsigned char>& bytes) {
    std::vector<char> read;
    const int err = FSrReadFile(file, read);
    if (err == 0) bytes.assign(read.begin(), read.end());
    return err;
}

int CApp::WriteFileData(const FSRef& file, const std::vector<char>& bytes) {
    return FSrWriteFile(file, bytes.data(), bytes.size(), false);
}

int CApp::GetResourceFileData(const char* relativePath, std::vector<char>& bytes) {
    try {
        // A null relativePath is read as an empty path; exceptions from CFileRef become error
        // codes.
        return ::GetFolderFileData(*CFileRef(kDefaultFile_Resources, kFS_OnAppropriateDisk).refP(),
                                   relativePath ? relativePath : "", bytes);
    } catch (...) {
        return MapCurrentException();
    }
}

SuperString CApp::GetBundleName(bool) {
    // Gives an empty name when no manager is returned.
    CFileRefMgr* mgr = CFileRefMgr::Get(true);
    return mgr ? mgr->GetBundleName() : SuperString();
}

// ---- Version texts

const char* GetVersStr(bool longForm) {
    // When longForm is false, the answer comes straight from CCheckVersion::GetLongVersString.
    if (!longForm) return CCheckVersion::GetLongVersString();
    // Made once, from the update checker's record of the program.
    static const std::string s_long = [] {
        CApp* app = CApp::Get();
        CCheckVersData* record =
            app && app->i_checkVers ? app->i_checkVers->GetVersData(CCheckVersion::kProgramRecord) : nullptr;
        return std::string(record ? record->GetVersionString(false).utf8_cstr()
                                  : CCheckVersion::GetLongVersString());
    }();
    return s_long.c_str();
}
