// Zipped songs from outside: any bytes are validated, measured and
// extracted, as a song's zip (flat, into its temporary folder) and as a bare
// zip (with its folders), and nothing is ever written outside the folder the
// members belong in. The outside tools are never started.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "files/ZipArchive.h"
#include "formats/CZipContainer.h"
#include "formats/CZipper.h"
#include "platform/files/FSRef.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "threads/CThreads.h"

namespace fs = std::filesystem;

namespace {

std::string s_dir;

int NoTool(const QString&, const QStringList&) {
    return 1;
}

// Every item below the folder, links not followed.
size_t CountItems(const std::string& folder) {
    size_t n = 0;
    std::error_code err;
    for (auto it = fs::recursive_directory_iterator(folder, err); it != fs::recursive_directory_iterator();
         it.increment(err))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/zips";
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    UnzipHooks().runTool = &NoTool;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A full disk is the machine's trouble, not the reader's.
    std::error_code err;
    fs::remove_all(s_dir, err);
    FSRef temp;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) == 0) fs::remove_all(temp.path, err);
    const std::string dest = s_dir + "/box/dest";
    if (!fs::create_directories(dest, err) || !fs::create_directories(s_dir + "/box/outside", err)) return 0;
    const std::string path = s_dir + "/Song.zip";
    std::ofstream out(path, std::ios::binary);
    if (!out.write(reinterpret_cast<const char*>(data), std::streamsize(size)) || !out.flush()) return 0;
    out.close();
    FSRef zip;
    FSRef destination;
    if (FSPathMakeRef(path, &zip) != 0 || FSPathMakeRef(dest, &destination) != 0) return 0;

    CZipper zipper(false);
    auto* song = new CSong();
    if (song->SetFileRef(SDB_SongFile_ZIP, &zip, true) == 0) {
        std::unique_ptr<CZipContainer> container(zipper.OpenZip(song, nullptr, nullptr));
        (void)container->GetFileName_Audio();
        (void)container->GetFileName_Video();
        container->ExtractSongDuration();
        container->ExtractFiles();
    }
    song->Dispose();

    CZipContainer bare(&zipper, nullptr, &zip, nullptr);
    bare.SetTempFolder(destination);
    bare.ExtractFiles();
    // Members stay below the destination: the box holds it and nothing else.
    if (CountItems(s_dir + "/box/outside") != 0 || CountItems(s_dir + "/box") != CountItems(dest) + 2)
        std::abort();
    return 0;
}
