// A song's own folder inside the music folder and inside the cache folder,
// laid out by one or two of its name parts as the user chose ("organize
// SVMF by album": album; otherwise artist / album).

#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameParts.h"
#include "threads/CAppState.h"

namespace {

// No application, or it quits: no song folders are made or looked for.
constexpr int kSong_NoApplication = 20002;
constexpr int kFS_BadName = -37;

// Names come from the song's metadata: "a/b" or ".." must stay one folder
// inside the base, never a path.
int OneFolderName(SuperString* name) {
    if (FSIsSafeName(*name)) return 0;
    name->MakeRecoverable(kCFRecover_All);
    return FSIsSafeName(*name) ? 0 : kFS_BadName;
}

} // namespace

SuperString CSong::GetNamePart(SP_IndexType part, bool fileNameSafe) {
    SuperString text;
    switch (part) {
    case kSP_Album:
    case kSP_Artist:
        text = i_metaP->GetAsString(CharToOSType(part == kSP_Album ? "albm" : "arts"));
        if (fileNameSafe) text.MakeRecoverable(kCFRecover_All);
        break;
    case kSP_Song:
        text = GetName(fileNameSafe ? kCS_Name_FileSafe : kCS_Name_Plain);
        break;
    default:
        break;
    }
    SP_VerifyStringExists(part, &text);
    return text;
}

int CSong::Find_or_Create_MyFolder(bool findOnly, bool fileNameSafe, bool inCache, bool* found,
                                   FSRef* folder) {
    if (found) *found = false;
    if (!gApp || gApp->IsShutdown()) return kSong_NoApplication;
    CPreferences* prefs = CPreferences::Get();
    const char* const where = inCache ? "song cache" : "song pocket";
    FSRef current;
    int err = kFS_FileNotFound;
    if (prefs)
        err = inCache ? prefs->GetCacheFolder(&current, true) : prefs->Get_MusicFolder_Pref(&current, true);
    if (err) {
        LogErr(inCache ? "### Error getting song cache folder" : "### Error getting song pocket folder", err);
        return err;
    }
    SP_IndexType levels[2] = {kSP_Artist, kSP_Album};
    prefs->Get_SVMF_Org(&levels[0], &levels[1]);
    bool all = true;
    for (SP_IndexType part : levels) {
        if (part == kSP_None) continue;
        SuperString name = GetNamePart(part, fileNameSafe);
        err = OneFolderName(&name);
        if (!err && findOnly) {
            bool exists = false;
            err = FSrFolderExists(current, name, &exists, &current, true);
            if (!err && !exists) {
                all = false;
                break;
            }
        } else if (!err) {
            err = FSrFindOrCreateFolder(current, name, &current, nullptr, true);
        }
        if (err) {
            Logf("### Error getting %s %s folder\n", SP_IndexTypeToString(part).utf8_cstr(), where);
            SuperString path;
            const bool known = FSrGetPath(current, &path) == 0;
            Logf("%s: <%s/%s>\n", known ? "Joyz" : "Failz", path.utf8_cstr(), name.utf8_cstr());
            break;
        }
    }
    if (found) *found = all && err == 0;
    if (folder) *folder = current;
    return err;
}
