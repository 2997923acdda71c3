// Song stores from outside (a restored backup, a catalogue from a store): any
// bytes opened as "Songs.vsql" are refused, or upgraded and read back, and
// nothing crashes. The store flag keeps the file from becoming the library's.

#include <QCoreApplication>

#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "storage/SVDatabase.h"
#include "threads/CThreads.h"

namespace {

std::string s_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    static QCoreApplication app(*argc, *argv);
    std::filesystem::create_directories(FuzzHome() + "/library");
    s_path = FuzzHome() + "/library/Songs.vsql";
    CThreads::Preallocate();
    CMetaManager::PreAllocate();
    CSM_PreAllocate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::filesystem::remove(s_path + "-journal");
    std::ofstream(s_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    {
        SVDatabase store(SuperString(s_path.c_str()), true);
        csql::Result rows = store.Exec("SELECT * FROM song LIMIT 8");
        while (rows.Next()) {
            csql::Row row = rows.GetRow();
            CFRelease(store.CopyAllKeys(row));
        }
        store.GetColumnsForTable("song");
        store.size_playlists();
    }
    return 0;
}
