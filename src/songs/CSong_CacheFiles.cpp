// A song's uncompressed caches in its cache folder, the ".pcm" audio (2,352
// bytes a CD sector) and the ".cdg" graphics (96 bytes a sector): their sizes
// against the song's duration, squaring them up when a load finishes,
// removing a song's files by where they lie, and the listing of its files.

#include "files/FinderServices.h"
#include "files/FileUtils.h"
#include "foundation/Log.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CMutex.h"

int CSong::Reveal(bool logOnly) {
    ScMutex logLock(LogMutex());
    const char* const kRule = "----------------------------------";
    Log(kRule);
    for (auto role = g_sftVec.rbegin(); role != g_sftVec.rend(); ++role) {
        ustring path;
        GetFilePath_Full(*role, &path);
        CDataTraits* traits = CMetaManager::GetTraits(SongFileTypeToMeta(*role));
        SuperString label = traits ? traits->GetTitle() : SuperString(SFT_To_Name(*role));
        SuperString shown = FromUTF8(std::string(path.begin(), path.end()));
        Logf("Revealing %s:\n\t\t%s\n", label.Enquote(kEnquote_Curly).utf8_cstr(),
             shown.Enquote(kEnquote_Curly).utf8_cstr());
        FSRef file;
        if (GetFileRef(*role, &file, false, true) != 0) {
            // A cache that is gone is no cache of the song any more.
            if ((*role == SDB_SongFile_AUDIO_CACHE || *role == SDB_SongFile_VIDEO_CACHE) && !path.empty())
                SetFileRef(*role, nullptr, false);
            if (!path.empty()) LogErr("\tFailed", kFS_FileNotFound);
        } else if (!logOnly) {
            if (int err = FSrRevealInFinder(file, false); err && !path.empty()) LogErr("\tFailed", err);
        }
    }
    Log(kRule);
    return 0;
}
