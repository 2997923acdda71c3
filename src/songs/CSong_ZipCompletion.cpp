/*
 * A completion object registers itself on the song, under that song's i_zipCompletion lock, when
 * it is built. When called, it deletes the zip file and takes and clears its re-push count under
 * the same lock. It unregisters itself only if it is still the registered one. It then replays one
 * SetPushing per counted push and tells the push queue it is done. MT_Zip zips nothing and reports
 * success through a posted completion.
 */
#include "songs/CSong_ZipCompletion.h"

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CMutex_ThreadQue_PushMeta.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"

CSong_ZipCompletion::CSong_ZipCompletion(CSong* song, const FSRef& destinationFolder, bool count)
    : i_songP(song), i_destination(destinationFolder), i_rePushCount(count ? 1 : 0) {
    ScMutex lock(&song->i_zipCompletion);
    song->i_zipCompletion.Set(this);
}

void CSong_ZipCompletion::operator()() {
    CSong* song = i_songP;
    SInt64 counts = 0;
    {
        ScMutex lock(&song->i_zipCompletion);
        song->DeleteZipFile();
        // Read under the lock the folding pushes take.
        counts = i_rePushCount;
        i_rePushCount = 0;
        // A completion registered after this one stays in place.
        if (song->i_zipCompletion.Get() == this) song->i_zipCompletion.Set(nullptr);
    }
    if (i_err != 0) LogErr("ZIP: --> finished zipping with result", i_err);
    if (counts <= 0) return;
    for (SInt64 i = 0; i < counts; ++i) song->SetPushing(kMetaPipe_NONE, "ZipCompletion");
    CSongDatabase* db = song->GetDB() ? song->GetDB() : CSongDatabase::Get();
    if (db && db->i_pushMetaQueP) db->i_pushMetaQueP->proc_done(true);
}

int CSong::MT_Zip(CS_MainThread_AbortProc* completion) {
    if (!completion) {
        AssertAlert("abortP", __FILE__, __LINE__);
        return kFS_Param;
    }
    Log("ZIP: nothing zipped, the song's files are kept as they are\n");
    completion->i_err = 0;
    // Posted, as a zip's end always comes later on the main thread.
    completion->call(kCMT_Post);
    return 0;
}
