// A library folder from outside (a copied library, an old version's files):
// the input is cut at lines "%%" into the property lists of a whole folder
// (its "Library.xml", a playlist, a store list, the venue's singer list, a
// singer's "Singer.xml" and lists, and the lists of a singer folder without
// one), and the folder is walked as start-up walks it. Lists, items and
// singers are made and destroyed again; nothing crashes, every list made is
// registered under an ID of its own, and every singer has his account.

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzLibrary.h"
#include "storage/SDB_LoadLibrary.h"

namespace fs = std::filesystem;

namespace {

CSongDatabase* s_db = nullptr;

// Where each part of the input goes, in order.
const char* const kFiles[] = {
    "Library.xml",
    "Playlists/Party.xml",
    "Playlists/Music Stores/Party Tyme Downloads.xml",
    "Venues/Home/Singers.xml",
    "Venues/Home/Singers/Ann/Singer.xml",
    "Venues/Home/Singers/Ann/Tonight.xml",
    "Venues/Home/Singers/Bob/Favorites.xml",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    s_db = FuzzLibrary(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string library = s_db->i_libraryFolder.path;
    FuzzEmptyFolder(library);
    std::error_code err;
    const std::string text = FuzzBytes(data, size);
    size_t at = 0;
    for (const char* name : kFiles) {
        if (at > text.size()) break;
        size_t end = text.find("\n%%\n", at);
        if (end == std::string::npos) end = text.size();
        const fs::path path = fs::path(library) / name;
        fs::create_directories(path.parent_path(), err);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data() + at, std::streamsize(end - at));
        at = end + 4;
    }
    s_db->i_venueName = SuperString("Home");
    CPlayList* venue = new_CPlayLstP(s_db, kSourceDB_VENUE, nullptr, static_cast<unsigned long>(-1));
    s_db->AddPlayList(venue);

    FSRef folder;
    bool walked = false;
    if (FSPathMakeRef(library, &folder) == 0) {
        try {
            LoadLibrariesR(s_db, folder, 0);
            walked = true;
        } catch (int) {
            // A folder that cannot be listed ends the walk, as at start-up.
        }
    }

    // Every list read is registered under its own ID; the venue stays.
    if (s_db->GetPlayList(venue->GetID()) != venue) std::abort();
    for (size_t n = 0; n < s_db->i_playListMap.size(); ++n) {
        CPlayList* list = s_db->i_playListMap.GetInd(n);
        if (list && s_db->GetPlayList(list->GetID()) != list) std::abort();
    }
    // The singer folder without "Singer.xml" has an account made for it,
    // when the walk reached it: "Library.xml" may name another venue.
    if (walked && s_db->GetVenueName(true) == SuperString("Home") &&
        fs::exists(fs::path(library) / "Venues/Home/Singers/Bob") && s_db->i_singerMap.empty())
        std::abort();
    s_db->i_loadSingerListIDs.clear();
    FuzzEmptyLibrary(s_db);
    return 0;
}
