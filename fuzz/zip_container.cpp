// Zipped songs from outside: any bytes are validated, measured and
// extracted, as a song's zip (flat, into its temporary folder, the outside
// tools after the built-in reader) and as a bare zip through UnzipFile's
// whole chain (the built-in reader, unzip, bsdtar). The tools run for real,
// in a sandbox folder: nothing is ever written outside the folder the
// members belong in, no link or special file lands there, and nothing
// written is more than the zip may unpack.

#include <sys/stat.h>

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
#include "threads/Alerts.h"
#include "threads/CThreads.h"

namespace fs = std::filesystem;

namespace {

std::string s_dir;

// Every item below the folder, links not followed; aborts at a link or a
// special file.
size_t CheckItems(const std::string& folder, unsigned long long* bytes) {
    size_t n = 0;
    std::error_code err;
    for (auto it = fs::recursive_directory_iterator(folder, err); it != fs::recursive_directory_iterator();
         it.increment(err)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) std::abort();
        if (S_ISREG(st.st_mode)) *bytes += static_cast<unsigned long long>(st.st_size);
        ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/zips";
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    CZipper::InstallUnzipHooks();
    // An input runs the tools up to twice; a stalled one must be stopped well
    // inside the fuzzer's time-out for an input.
    SetZipToolStallLimit(4000);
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
    if (FSPathMakeRef(path, &zip) != 0) return 0;

    CZipper zipper(false);
    auto* song = new CSong();
    if (song->SetFileRef(SDB_SongFile_ZIP, &zip, true) == 0) {
        std::unique_ptr<CZipContainer> container(zipper.OpenZip(song, nullptr, nullptr));
        (void)container->GetFileName_Audio();
        (void)container->GetFileName_Video();
        container->ExtractSongDuration();
        container->ExtractFiles();
        unsigned long long bytes = 0;
        CheckItems(container->GetTempFolder().path, &bytes);
        if (bytes > ZipUnpackAllowance(size)) std::abort();
    }
    song->Dispose();

    UnzipFile(FromUTF8(path), FromUTF8(dest), false);
    // Members stay below the destination: the box holds it and nothing
    // else, and nothing written is more than the zip may unpack.
    unsigned long long ignored = 0;
    unsigned long long unpacked = 0;
    if (CheckItems(s_dir + "/box/outside", &ignored) != 0) std::abort();
    if (CheckItems(s_dir + "/box", &ignored) != CheckItems(dest, &unpacked) + 2) std::abort();
    if (unpacked > ZipUnpackAllowance(size)) std::abort();
    // The refusals' alerts, which nobody shows here.
    DisposeAlertQue();
    return 0;
}
