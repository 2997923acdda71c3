// "Singers.csv" files from outside, imported as the library imports them:
// a singer for each line, named after it (made unique), with his nickname
// and his password's digest. Every field comes out trimmed and free of line
// endings, a password digest is always 32 hexadecimal digits, and the
// singers made are the venue's.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzLibrary.h"
#include "library/SingersCsv.h"

namespace {

CSongDatabase* s_db = nullptr;

void Check(const SuperString& field) {
    const std::string text = field.utf8_cstr();
    if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos) std::abort();
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    s_db = FuzzLibrary(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<SingersCsvLine> lines = ParseSingersCsv(data, size);
    for (const SingersCsvLine& line : lines) {
        Check(line.name);
        Check(line.nick);
        Check(line.password);
        if (!line.password.empty() && std::string(SingerPasswordDigest(line.password).utf8_cstr()).size() != 32)
            std::abort();
    }

    const std::string library = s_db->i_libraryFolder.path;
    FuzzEmptyFolder(library);
    const std::string path = library + "/Singers.csv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(data), std::streamsize(size)) || !out.flush()) return 0;
    }
    FSRef file;
    if (FSPathMakeRef(path, &file) != 0) return 0;
    CPlayList* venue = new_CPlayLstP(s_db, kSourceDB_VENUE, nullptr, static_cast<unsigned long>(-1));
    s_db->AddPlayList(venue);
    const int made = s_db->ImportSingers(file);
    if (made < 0 || size_t(made) > lines.size() || size_t(made) != s_db->i_singerMap.size()) std::abort();
    if (venue->size() != size_t(made)) std::abort();
    for (const auto& [id, singer] : s_db->i_singerMap) Check(singer->GetName());

    FuzzEmptyLibrary(s_db);
    return 0;
}
