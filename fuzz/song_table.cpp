// Song tables from outside (a copied or damaged library folder): any bytes
// read as "Songs.vtd" into a library. Whatever the records say, a block is
// read only as far as the file goes and only inside its record, and every
// song made is a whole one.

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzLibrary.h"
#include "files/CFileRef.h"
#include "storage/SDB_SongTable.h"

namespace {

std::string s_path;
CSongDatabase* s_db = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    s_db = FuzzLibrary(argc, argv);
    s_path = s_db->i_libraryFolder.path + "/Songs.vtd";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A newer table stops the program on purpose (with a web page opened).
    if (size >= kSDB_TableHeaderSize) {
        SDB_TableHeader header;
        bool big = false;
        SDB_DecodeTableHeader(data, &header, &big);
        if (SDB_TableVersion(header.major, header.minor) > SDB_TableVersion(kSDB_TableMajor, kSDB_TableMinor))
            return 0;
    }
    std::ofstream(s_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    s_db->LoadDataFile(*CFileRef(FromUTF8(s_path)).refP());
    if (std::filesystem::file_size(s_path) > size) std::abort();
    std::vector<unsigned long> ids;
    s_db->GetAllSongsVec(ids);
    for (unsigned long id : ids)
        if (CSong* song = s_db->GetSong_NoIdle(id)) {
            if (song->GetSongID() != id) std::abort();
            song->GetName(kCS_Name_Plain);
        }
    s_db->ForEachSong(SDB_ForEachType_DISPOSE, nullptr);
    return 0;
}
