// Song sidecars from outside (zips from stores, copied libraries): the input
// written as a song's sidecar beside its zip in the temporary home and read
// back into the song. Whatever the sidecar says, a file role it sets names a
// file inside the sidecar's own folder.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "threads/CThreads.h"

namespace {

std::string SongFolder() {
    return FuzzHome() + "/song";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    static QCoreApplication app(*argc, *argv);
    CThreads::Preallocate();
    CMetaManager::PreAllocate();
    CSM_PreAllocate();
    std::filesystem::create_directories(SongFolder());
    std::ofstream(SongFolder() + "/Tune.zip") << "zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(SongFolder() + "/Tune.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto* song = new CSong();
    song->SetCFile(SDB_SongFile_ZIP, CFileRef(FromUTF8(SongFolder() + "/Tune.zip")), true, false);
    song->PullMetaDict(true, false);
    const QString folder = QFileInfo(QString::fromStdString(SongFolder())).canonicalFilePath();
    for (SDB_SongFileType role : g_sftVec) {
        CFileRef stored;
        if (role == SDB_SongFile_ZIP || song->GetFileRef_direct(role, &stored) != 0) continue;
        QString path = QString::fromUtf8(stored.path().utf8_cstr());
        const QString real = QFileInfo(path).canonicalFilePath();
        path = real.isEmpty() ? QDir::cleanPath(path) : real;
        if (role != SDB_SongFile_META && !FSPathIsInFolder(SuperString(path), SuperString(folder)))
            std::abort();
    }
    delete song;
    return 0;
}
