// Playlist files and singer files from outside (a copied library, an old
// version's files): any property list read as a library file. Its lists,
// items and singers are made and destroyed again; nothing crashes and every
// list made is registered under an ID of its own.

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

std::string s_path;
CSongDatabase* s_db = nullptr;
CPlayList* s_venue = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    static QCoreApplication app(*argc, *argv);
    CThreads::Preallocate();
    CMetaManager::PreAllocate();
    CSM_PreAllocate();
    InstallDefaultFiles(nullptr);
    static CAppState state;
    new CThreads;
    state.CompleteStartup();
    static CPreferences prefs;
    s_db = new CSongDatabase;
    FSRef folder;
    if (s_db->GetLibraryFolder(&folder) != 0) std::abort();
    s_db->i_libraryFolder = folder;
    s_venue = new_CPlayLstP(s_db, kSourceDB_VENUE, nullptr, static_cast<unsigned long>(-1));
    s_db->AddPlayList(s_venue);
    std::filesystem::create_directories(folder.path + "/Playlists");
    s_path = folder.path + "/Playlists/Fuzzed.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(s_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const unsigned long venueID = s_venue->GetID();
    s_db->LoadLibraryFile(*CFileRef(FromUTF8(s_path)).refP());
    // Every list read is registered under its own ID; the venue stays.
    if (s_db->GetPlayList(venueID) != s_venue) std::abort();
    std::vector<CPlayList*> lists;
    for (size_t n = 0; n < s_db->i_playListMap.size(); ++n) {
        CPlayList* list = s_db->i_playListMap.GetInd(n);
        if (!list || list == s_venue) continue;
        if (s_db->GetPlayList(list->GetID()) != list) std::abort();
        lists.push_back(list);
    }
    for (auto& [id, singer] : std::map<unsigned long, CSinger*>(s_db->i_singerMap)) delete singer;
    for (CPlayList* list : lists) delete_CPlayLstP(list);
    s_db->ForEachSong(SDB_ForEachType_DISPOSE, nullptr);
    return 0;
}
