// MP3 files from outside: any bytes are read through the tag library into a
// container, never crash, and nothing but a CD+G file of at most the
// accepted size is ever written beside the song.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMeta_MP3.h"
#include "threads/CThreads.h"

namespace {

// The run's own folder, made once by mkdtemp; every input's song folder lives inside it, and the
// exit handler removes all of it.
std::string s_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // mkdtemp fills in the six X's in place, so the pattern has to be a writable array, not a
    // string literal.
    char pattern[] = "/tmp/sonvi-mp3fuzz-XXXXXX";
    s_dir = mkdtemp(pattern);
    // HOME and the XDG state and cache folders point into the run's folder, so whatever the tag
    // reading stores lands there.
    setenv("HOME", s_dir.c_str(), 1);
    setenv("XDG_STATE_HOME", s_dir.c_str(), 1);
    setenv("XDG_CACHE_HOME", (s_dir + "/cache").c_str(), 1);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    CFSetLogging(false);
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    // Registered after the folder exists, so the folder and everything the inputs left in it are
    // removed when the run ends.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_dir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = s_dir + "/songs";
    std::error_code ignored;
    // Emptied for each input, so a CD+G file written for an earlier input is never counted against
    // this one.
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Song.mp3";
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before it is referenced.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    FSRef ref;
    if (FSPathMakeRef(path, &ref) != 0) return 0;
    FDB_Entry entry;
    bool embedded = false;
    FSRef graphics;
    CMeta::GetMetaData(nullptr, ref, &entry, &embedded, &graphics, nullptr);
    // Every file beside the song must be Song.cdg, and only when the reading reported embedded
    // graphics and the file is no larger than kMaxEmbeddedSize; anything else aborts.
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name == "Song.mp3") continue;
        if (name != "Song.cdg" || !embedded || item.file_size() > CMeta_MP3::kMaxEmbeddedSize) std::abort();
    }
    return 0;
}
