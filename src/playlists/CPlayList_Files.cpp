// Where a list's file lies and what it is called, and the list's own parts
// its file keeps (browser state). Disc-named CD files come with the disc
// lists; until then a CD list's file is named after the list.

#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "prefs/LibraryFolders.h"
#include "storage/SDB_Files.h"

namespace {

// Inclusive range test: every source type from kSourceDB_MUSIC_STORE_FIRST to
// kSourceDB_MUSIC_STORE_LAST counts as a store, which lets the default case of GetParentFolder
// cover each store type at once.
bool IsStoreType(SDB_SourceType type) {
    return type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST;
}

} // namespace

// The library folder is looked up once for every type, but only the library, CD, playlist, venue,
// store and music-stores cases return its error; rotation and singer lists ignore it. A null out
// gives kFS_Param.
int CPlayList::GetParentFolder(FSRef* out) {
    if (!out) return kFS_Param;
    FSRef library;
    const int libraryErr = CSongDatabase::GetLibraryFolder(&library);
    switch (i_sourceType) {
    case kSourceDB_LIBRARY:
        if (!libraryErr) *out = library;
        return libraryErr;
    case kSourceDB_CD:
        return libraryErr ? libraryErr : Get_CDs_Folder(out);
    case kSourceDB_PLAYLIST: {
        if (libraryErr) return libraryErr;
        return FSrFindOrCreateFolder(library, SuperString("Playlists"), out, nullptr, true);
    }
    case kSourceDB_ROTATION:
    case kSourceDB_KJ_ROTATION:
    case kSourceDB_MANUAL_ROTATION:
        // A rotation stays beside the file it was read from; only with no file, or none whose
        // parent can be found, is the current venue's folder used, and with no database the result
        // is kFS_FileNotFound.
        if (!i_playList_fileRef.IsNull() && FSrGetParentFolder(i_playList_fileRef, out) == 0) return 0;
        if (!i_db) return kFS_FileNotFound;
        return i_db->GetCurVenueFolder(out);
    case kSourceDB_VENUE: {
        if (libraryErr) return libraryErr;
        FSRef venues;
        if (int err = FSrFindOrCreateFolder(library, SuperString("Venues"), &venues, nullptr, true)) return err;
        // A venue gets a folder of its own, named after the list, inside "Venues"; GetRenameFile
        // hands back that folder itself as the venue's file.
        return FSrFindOrCreateFolder(venues, FSMakeChildName(GetCFStrName()), out, nullptr, true);
    }
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER_PL_HISTORY:
        if (!i_playList_fileRef.IsNull() && FSrGetParentFolder(i_playList_fileRef, out) == 0) return 0;
        if (CSinger* singer = GetSinger()) return singer->GetSingerFolder(out, false, false);
        return kFS_FileNotFound;
    case kSourceDB_MUSIC_STORES:
        // Returns the library lookup's result without writing *out, so a found library folder
        // gives 0 with *out untouched.
        return libraryErr;
    default:
        if (IsStoreType(i_sourceType)) {
            if (libraryErr) return libraryErr;
            FSRef playlists;
            if (int err = FSrFindOrCreateFolder(library, SuperString("Playlists"), &playlists, nullptr, true))
                return err;
            return FSrFindOrCreateFolder(playlists, SuperString("Music Stores"), out, nullptr, true);
        }
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        return kFS_FileNotFound;
    }
}

int CPlayList::GetRenameFile(FSRef* out, bool) {
    if (!out) return kFS_Param;
    // Types past kSourceDB_SORT_TO_TOP alert and return 0 without writing *out.
    if (i_sourceType > kSourceDB_SORT_TO_TOP) {
        AssertAlert("0", __FILE__, __LINE__);
        return 0;
    }
    FSRef folder;
    const int err = GetParentFolder(&folder);
    if (i_sourceType == kSourceDB_VENUE) {
        if (!err) *out = folder;
        return err;
    }
    if (i_sourceType == kSourceDB_MUSIC_STORES) return err;
    if (err) return err;
    // The file the list was read from or last written to is its file, even
    // when its name does not follow the list's (yet).
    if (i_sourceType != kSourceDB_CD && !i_playList_fileRef.IsNull() && FSrVerify(i_playList_fileRef) == 0) {
        FSRef parent;
        if (FSrGetParentFolder(i_playList_fileRef, &parent) == 0 && parent.path == folder.path) {
            *out = i_playList_fileRef;
            return 0;
        }
    }
    // For a list named "Party" whose child name comes out unchanged, this asks SDB_GetFile for
    // "Party.xml" inside the folder.
    SuperString name = FSMakeChildName(GetCFStrName());
    name.append_cstr(".xml");
    return SDB_GetFile(folder, name, out, true);
}

// Errors from GetRenameFile are thrown as int, not returned. The name is the text after the last
// '/': "/a/Playlists/Party.xml" gives "Party.xml"; a path with no slash is used whole.
SuperString CPlayList::GetFileName() {
    FSRef file;
    if (int err = GetRenameFile(&file, false)) throw err;
    const size_t slash = file.path.rfind('/');
    return FromUTF8(slash == std::string::npos ? file.path : file.path.substr(slash + 1));
}

// Returns a retained reference the caller must CFRelease, or null when none is set. Holding the
// lock between Get and CFRetain keeps SetBrowserInfo from releasing the dictionary in between.
CFDictionaryRef CPlayList::CopyBrowserInfo() {
    ScMutex lock(&i_browserInfo);
    CFDictionaryRef info = i_browserInfo.Get();
    if (info) CFRetain(info);
    return info;
}

// The new dictionary is retained before the old one is released, so setting the one already held
// never frees it. Passing null clears the info.
void CPlayList::SetBrowserInfo(CFDictionaryRef info) {
    ScMutex lock(&i_browserInfo);
    if (info) CFRetain(info);
    if (CFDictionaryRef old = i_browserInfo.Get()) CFRelease(old);
    i_browserInfo.Set(info);
}
