/*
 * Brackets the download with the song's i_download slot. The request is set there under the slot's
 * lock before it runs and cleared under the same lock afterward. AbortSongDownload finds the
 * request there to abort it and, with wait, polls until the slot is empty.
 */
#include "songs/RemoteURL_GetEssence.h"

#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Localize.h"
#include "net/CNetHTTP.h"
#include "songs/CSong.h"
#include "threads/CMainThreadProc.h"

void RemoteURL_GetEssence(const SuperString& url, bool escape, CSong* song, std::vector<unsigned char>* bytes) {
    if (!song) {
        AssertAlert("songP", __FILE__, __LINE__);
        throw int(kFS_Param);
    }
    CCFDictionary request;
    request.SetValue("url", url);
    request.SetValue("verb1", SSLocalize("Cacheing Audio stream:", "copying the data to local storage"));
    request.SetValue("verb2", song->GetName(kCS_Name_Plain));
    request.SetValue("escape", escape);
    auto* http = new CNetHTTP(CFSTR("GET"));

    int err = 0;
    {
        ScMutex lock(&song->i_download);
        // A nonzero spool status skips the download and is thrown below as the error.
        err = int(song->i_spoolStatus.Get());
        if (!err) song->i_download.Set(http);
    }
    if (!err) err = http->Download_UCharVec(request, bytes);
    {
        // The song's last use here: a song being disposed of waits for it.
        ScMutex lock(&song->i_download);
        song->i_download.Set(nullptr);
    }

    // A request still closing its stream need not hold the caller up.
    auto* disposer = new CNetHTTP_Disposer(http);
    // When the disposer cannot be started, both it and the request are deleted here.
    if (!disposer->call("CNetHTTP disposer")) {
        delete disposer;
        delete http;
    }
    // The error is thrown only after the slot is cleared and the request handed off, so every way
    // out leaves the slot empty.
    if (err) throw err;
}

void AbortSongDownload(CSong* song, bool wait) {
    {
        ScMutex lock(&song->i_download);
        if (CNetHTTP* download = song->i_download.Get()) download->abort();
    }
    while (wait) {
        {
            ScMutex lock(&song->i_download);
            if (!song->i_download.Get()) break;
        }
        // Polls every 0.01 s while handling events.
        IdleDuration(0.01f, kWait_PumpAll);
    }
}
