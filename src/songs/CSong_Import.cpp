// What the importer asks of a new song: its duration from the file it was
// made from, and the copy of its files into the music folder.

#include <sys/stat.h>

#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "songs/CSong.h"
#include "songs/SongMetaHooks.h"

namespace {

// Bytes of one CD sector (1/75 s) of CD+G packets, and of a BIN image's
// sector with and without its subcode.
constexpr UInt64 kCdgBytesPerSector = 96;
constexpr UInt64 kBinSectorWithSubcode = 2448;
constexpr UInt64 kBinSectorRaw = 2352;

UInt64 FileSize(const FSRef& file) {
    struct stat info {};
    if (file.path.empty() || ::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return UInt64(info.st_size);
}

} // namespace

void CSong::SetDuration_BasedOnCDG(const FSRef& graphics) {
    const UInt64 sectors = FileSize(graphics) / kCdgBytesPerSector;
    if (sectors > 0 && sectors <= 0xFFFFFFFFu) SetDuration(UInt32(sectors));
}

void CSong::SetDuration_BasedOnKMA(const FSRef& kma) {
    const auto read = SongMetaHooks().kmaSectors;
    const long sectors = read ? read(kma) : 0;
    if (sectors > 0) SetDuration(UInt32(sectors));
}

bool CSong::SetDuration_BasedOnZip() {
    const auto read = SongMetaHooks().zipDuration;
    return read && read(this);
}

void CSong::SetDuration_BasedOnBIN(const FSRef& image) {
    const UInt64 size = FileSize(image);
    const UInt64 sector = size % kBinSectorWithSubcode == 0 ? kBinSectorWithSubcode : kBinSectorRaw;
    const UInt64 sectors = size / sector;
    if (sectors > 0 && sectors <= 0xFFFFFFFFu) SetDuration(UInt32(sectors));
}

int CSong::CopyToSVMF() {
    FSRef folderRef;
    if (int err = CreateMyFolder(false, &folderRef)) return err;
    CFileRef folder(folderRef);
    for (SDB_SongFileType role : {SDB_SongFile_ZIP, SDB_SongFile_AUDIO, SDB_SongFile_VIDEO}) {
        CFileRef file;
        SDB_SongFileStatusType status = SDB_SongFileStatus_NONE;
        if (GetFileRef_direct(role, &file, &status) != 0 || status == SDB_SongFileStatus_NONE) continue;
        // A file already in the music folder stays where it is.
        if (status == SDB_SongFileStatus_MUSIC_FOLDER) continue;
        FSRef copy;
        int err = file.CopyInto(folder, SuperString(), true, nullptr, &copy);
        if (err == kFS_DuplicateName || (err == 0 && copy.path.empty())) {
            CFileRef existing(folder);
            bool exists = false;
            err = existing.GetChild(file.GetName(), &exists);
            if (err == 0 && exists) copy = *existing.refP();
        }
        if (err) {
            LogErr("copying a song into the music folder", err);
            return err;
        }
        try {
            SetCFile(role, CFileRef(copy), false, false);
        } catch (int thrown) {
            return thrown;
        }
    }
    return 0;
}
