#pragma once
// What the library's fuzz targets share: a song library of its own, with its
// folder in the temporary home, made once; and emptying it again after each
// input, so that every input starts from the same library.

#include <QCoreApplication>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

// Delivers the main-thread procedures that the library's workers post, as the
// program's application object does; a plain one would drop them, and a
// worker's hand-over would never be let go.
class FuzzApplication : public QCoreApplication {
public:
    FuzzApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
    bool event(QEvent* event) override {
        if (DeliverCustomEvent(event)) return true;
        return QCoreApplication::event(event);
    }
};

// The library, its folder set; call once from LLVMFuzzerInitialize. With
// withApp the application's state is there too, still starting up: the
// library folder is only ever walked at start-up, where a list read is not
// yet saved at its making (after it, a new user playlist waits for every
// save, which here, without the library's own list, never comes).
inline CSongDatabase* FuzzLibrary(int* argc, char*** argv, bool withApp = false) {
    FuzzSetUp();
    static FuzzApplication app(*argc, *argv);
    CThreads::Preallocate();
    CMetaManager::PreAllocate();
    CSM_PreAllocate();
    InstallDefaultFiles(nullptr);
    if (withApp) {
        static CAppState state;
        new CThreads;
    }
    static CPreferences prefs;
    auto* db = new CSongDatabase;
    FSRef folder;
    if (db->GetLibraryFolder(&folder) != 0) std::abort();
    db->i_libraryFolder = folder;
    return db;
}

// Removes everything in the folder.
inline void FuzzEmptyFolder(const std::string& folder) {
    std::error_code err;
    for (const auto& entry : std::filesystem::directory_iterator(folder, err))
        std::filesystem::remove_all(entry.path(), err);
}

// Everything an input put in the library goes: its singers, lists and
// songs, and the alerts nobody shows here.
inline void FuzzEmptyLibrary(CSongDatabase* db) {
    for (auto& [id, singer] : std::map<unsigned long, CSinger*>(db->i_singerMap)) delete singer;
    std::vector<CPlayList*> lists;
    // A shadow goes with the list it copies, as in the library's own disposal.
    for (size_t n = 0; n < db->i_playListMap.size(); ++n)
        if (CPlayList* list = db->i_playListMap.GetInd(n); list && !list->Is_Shadow_Of_Another())
            lists.push_back(list);
    for (CPlayList* list : lists) delete_CPlayLstP(list);
    db->ForEachSong(SDB_ForEachType_DISPOSE, nullptr, false);
    DisposeAlertQue();
}
