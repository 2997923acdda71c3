// MP3 files from outside: any bytes are read through the tag library into a
// container, never crash, and nothing but a CD+G file of at most the
// accepted size is ever written beside the song.

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMeta_MP3.h"
#include "threads/CThreads.h"

namespace {

std::string s_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/songs";
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A full disk is the machine's trouble, not the reader's.
    std::error_code err;
    std::filesystem::remove_all(s_dir, err);
    if (!std::filesystem::create_directories(s_dir, err) || err) return 0;
    const std::string path = s_dir + "/Song.mp3";
    std::ofstream out(path, std::ios::binary);
    if (!out.write(reinterpret_cast<const char*>(data), std::streamsize(size)) || !out.flush()) return 0;
    out.close();
    FSRef ref;
    if (FSPathMakeRef(path, &ref) != 0) return 0;
    FDB_Entry entry;
    bool embedded = false;
    FSRef graphics;
    CMeta::GetMetaData(nullptr, ref, &entry, &embedded, &graphics, nullptr);
    for (const auto& item : std::filesystem::directory_iterator(s_dir, err)) {
        const std::string name = item.path().filename().string();
        if (name == "Song.mp3") continue;
        if (name != "Song.cdg" || !embedded || item.file_size() > CMeta_MP3::kMaxEmbeddedSize) std::abort();
    }
    return 0;
}
