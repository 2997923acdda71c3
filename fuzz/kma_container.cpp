// KMA containers from outside, taken as files the way the importer and the
// song load take them: the header's texts and payload kind, then the split
// into an audio file and a graphics file (a zipped payload extracted through
// the zipped-song code, the outside tools included). In memory the parts
// never hold more than the file did; on disk they never hold more than the
// file may unpack, and the temporary folder is all they touch.

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "discs/FDB_Records.h"
#include "files/ZipArchive.h"
#include "formats/CZipper.h"
#include "formats/KMA_Convert.h"
#include "platform/files/FSRef.h"
#include "songs/CDataTraits.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

namespace fs = std::filesystem;

namespace {

std::string s_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    s_dir = FuzzHome() + "/kma";
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    CZipper::InstallUnzipHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KMA_Bytes bytes(data, data + size);
    FDB_Entry entry;
    KMA_Bytes graphics;
    KMA_Bytes audio;
    KMA_Convert(bytes, graphics, audio, &entry);
    if (graphics.size() + audio.size() > size) std::abort();
    long graphicsSize = 0;
    long audioSize = 0;
    if (Get_WMA_Sizes(bytes, &graphicsSize, &audioSize) < 0 || graphicsSize < 0 || audioSize < 0) std::abort();

    std::error_code err;
    fs::remove_all(s_dir, err);
    FSRef temp;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) == 0) fs::remove_all(temp.path, err);
    if (!fs::create_directories(s_dir, err)) return 0;
    const std::string path = s_dir + "/Song.kma";
    {
        std::ofstream out(path, std::ios::binary);
        if (!out.write(reinterpret_cast<const char*>(data), std::streamsize(size)) || !out.flush()) return 0;
    }
    FSRef file;
    if (FSPathMakeRef(path, &file) != 0) return 0;
    FDB_Entry info;
    const OSType kind = KMA_GetInfo(file, &info);
    FSRef audioFile;
    FSRef graphicsFile;
    if (KMA_Convert(file, &audioFile, &graphicsFile) == 0) {
        const unsigned long long most = kind == kKMA_ZIP ? ZipUnpackAllowance(size) : size;
        for (const FSRef& part : {audioFile, graphicsFile}) {
            if (part.path.empty()) continue;
            if (fs::is_symlink(part.path) || fs::file_size(part.path, err) > most) std::abort();
            if (temp.path.empty() || part.path.compare(0, temp.path.size(), temp.path) != 0) std::abort();
        }
    }
    // A zipped payload leaves its extraction folders behind for the song.
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) == 0) fs::remove_all(temp.path, err);
    // The refusals' alerts, which nobody shows here.
    DisposeAlertQue();
    return 0;
}
