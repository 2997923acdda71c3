// KMA containers from outside: any bytes give the header's texts, a payload
// kind and a split whose parts never hold more than the file did.

#include <filesystem>

#include "FuzzSupport.h"
#include "discs/FDB_Records.h"
#include "files/ZipArchive.h"
#include "formats/KMA_Convert.h"
#include "platform/files/FSRef.h"
#include "songs/CDataTraits.h"
#include "threads/CThreads.h"

namespace {

int NoTool(const QString&, const QStringList&) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    CThreads::Preallocate();
    ScKeepShortcutExt_Alloc();
    CMetaManager::PreAllocate();
    UnzipHooks().runTool = &NoTool;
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
    if (Get_WMA_Sizes(bytes, &graphicsSize, &audioSize) < 0 || graphicsSize < 0 || audioSize < 0)
        std::abort();
    // A zipped payload leaves its extraction folders behind for the song.
    FSRef temp;
    std::error_code err;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) == 0) std::filesystem::remove_all(temp.path, err);
    return 0;
}
