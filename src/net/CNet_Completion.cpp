/*
 * Finishes a download on the main thread. When no error came before, it trims the request's
 * leftover bytes off the destination file's end and lets the request check the completed download.
 * It then keeps the first error in i_err, runs the net_operator hook and deletes the request. The
 * completion owns the request from construction: operator() nulls its pointer after deleting it,
 * so the destructor frees the request only when the completion never ran.
 */
#include "net/CNet_Completion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "net/CNetHTTP.h"
#include "threads/CSemaphore.h"

CNet_Completion::CNet_Completion(CNetHTTP* http) : i_httpP(http) {}

CNet_Completion::~CNet_Completion() {
    delete i_httpP;
}

CCFHeaderDict& CNet_Completion::GetHeaderDict() {
    return i_httpP->GetHeaderDict();
}

void CNet_Completion::SetFile(const FSRef& file) {
    i_fsRef = file;
    i_has_fileB = true;
}

void CNet_Completion::operator()() {
    if (i_err) LogErr("### Error CNet_Completion: i_err", i_err);
    int found = 0;
    if (!i_err && i_httpP && i_httpP->i_leftoversS > 0 && i_has_fileB && !i_keep_sizeB) {
        // The request padded its last record: the file loses the padding.
        struct stat st;
        if (stat(i_fsRef.path.c_str(), &st) != 0) {
            found = FSLastErr();
            LogErr("### Error CNet_Completion: get EOF", found);
            Log(SuperString("bad file ") + FromUTF8(i_fsRef.path));
        } else {
            // Example: 1000 bytes on disk and 24 leftovers give 976; more leftovers than bytes
            // clamp the size to 0.
            const off_t size = std::max<off_t>(0, st.st_size - i_httpP->i_leftoversS);
            // A busy file is tried at most six times, 0.2 s apart.
            for (int attempt = 0;; ++attempt) {
                found = truncate(i_fsRef.path.c_str(), size) == 0 ? 0 : FSLastErr();
                if (found != kFS_FileBusy || attempt >= 5) break;
                MPDelay(0.2);
            }
            if (found) {
                LogErr("### Error CNet_Completion: set EOF", found);
                Log(SuperString("bad file ") + FromUTF8(i_fsRef.path));
            }
        }
    }
    if (!i_err && !found && i_httpP) {
        found = i_httpP->DownloadCompleted(i_err);
        if (found) LogErr("### Error CNet_Completion: DownloadCompleted", found);
    }
    if (!i_err) i_err = found;
    // Exceptions from the hook are swallowed, so the request is still deleted.
    try {
        net_operator();
    } catch (...) {
    }
    if (!found && i_err) LogErr("### Error CNet_Completion: net_operator", i_err);
    CNetHTTP* http = i_httpP;
    i_httpP = nullptr;
    delete http;
}
