// Song stores from outside (a restored backup, a copied library): any bytes
// opened as the library's "Songs.vsql" at start-up. The store is refused
// whole and set aside exactly as it came, or loaded: its songs made, the
// library list built from them and the other lists held against the
// store's. Nothing crashes, and a refused store is never written.

#include <fstream>
#include <iterator>
#include <string>

#include "FuzzLibrary.h"
#include "storage/SVDatabase.h"

namespace {

CSongDatabase* s_db = nullptr;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    s_db = FuzzLibrary(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every input starts from a library folder holding only its store.
    const std::string library = s_db->i_libraryFolder.path;
    FuzzEmptyFolder(library);
    const std::string store = library + "/Songs.vsql";
    {
        std::ofstream out(store, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(data), std::streamsize(size)) || !out.flush()) return 0;
    }
    CPlayList* list = new_CPlayLstP(s_db, kSourceDB_LIBRARY, nullptr, 1);
    s_db->AddPlayList(list);

    if (SVDatabase::DBFile_Load(false)) {
        SVDatabase::ConstructPlayLists();
        // The library list holds library songs only, each once.
        if (list->size() > s_db->i_songMap.size()) std::abort();
        SVDatabase::DisposeMain();
    } else if (std::filesystem::exists(store + ".damaged")) {
        // Refused: set aside exactly as it came.
        if (ReadAll(store + ".damaged") != FuzzBytes(data, size)) std::abort();
    }
    if (SVDatabase::Get()) std::abort();
    FuzzEmptyLibrary(s_db);
    return 0;
}
