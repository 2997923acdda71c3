/*
 * Starts a download into a folder and reports its outcome, and holds two developer tests. The
 * constructor packs the URL, the folder path and the size flag into a dictionary. Init copies that
 * dictionary, makes the request and a completion, stores the completion under "completion" and
 * launches the request. The completion owns the CDownloadToFolder: net_operator passes the result
 * to completion(), and deleting the completion deletes its owner, so an owner is made with new and
 * not deleted by its maker.
 */
#include "net/CDownloadToFolder.h"

#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"
#include "net/CNetHTTP.h"
#include "threads/Alerts.h"

CDownloadToFolder::CDownloadToFolder(const SuperString& url, ScCFReleaser<CFURLRef> folder, bool ignoreSize) {
    CCFDictionary dict;
    dict.SetValue("url", url);
    CFileRef folderRef;
    // A null folder leaves folderRef unset, and its path is stored as it is.
    if (folder.Get()) folderRef.SetUrl(folder.Get());
    dict.SetValue("dest_folder", folderRef.path());
    // The key is added only when true.
    if (ignoreSize) dict.SetValue("ignore_size", true);
    Init(dict.Get());
}

CDownloadToFolder::~CDownloadToFolder() = default;

long CDownloadToFolder::Init(CFDictionaryRef dict) {
    i_dict = CCFDictionary(CFDictionaryCreateMutableCopy(0, dict), false);
    i_httpP = new CNetHTTP(CFSTR("GET"));
    auto* completion = new CDownloadToFolder_Completion(i_httpP, this);
    // The completion's pointer is stored in the dictionary as a char* value.
    i_dict.SetValue("completion", reinterpret_cast<char*>(completion));
    return i_httpP->MT_DownloadToFolder(i_dict);
}

CFURLRef CDownloadToFolder::GetDownloadedFile() {
    const SuperString path = i_dict.GetAs_SString("dest_folder") + "/" + i_dict.GetAs_SString("file_name");
    return CFileRef(path).CopyAs_CFURL();
}

void CDownloadToFolder::completion(int err, CNetHTTP* request) {
    if (err != 0 || !request) return;
    const int status = request->GetStatus();
    // Statuses 0 and 200 count as success and stay silent; 404, for example, appends ": 404" to
    // the localized error text.
    if (status == 0 || status == 200) return;
    SuperString text = SSLocalize("Network error");
    text.append_cstr(": ");
    text.append_long(status);
    PostAlert(text.utf8_cstr(), nullptr);
}

CDownloadToFolder_Completion::~CDownloadToFolder_Completion() {
    delete i_ownerP;
}

void CDownloadToFolder_Completion::net_operator() {
    // No error but no file becomes kFS_FileNotFound, so completion() hears a failure, not a
    // success.
    if (!i_err && !i_has_fileB) i_err = kFS_FileNotFound;
    if (i_ownerP) i_ownerP->completion(i_err, i_httpP);
}

// ---------------------------------------------------------------------------
// Developer downloads

namespace {

// Renames the download to the name its server gives in Content-Disposition
// ("attachment; filename=" and the name).
class CST_Completion : public CNet_Completion {
public:
    using CNet_Completion::CNet_Completion;
    void net_operator() override {
        if (i_err || !i_has_fileB) return;
        SuperString disposition = GetHeaderDict().GetAs_SString("Content-Disposition");
        // 21 is the length of the "attachment; filename=" prefix cut off the front; a header no
        // longer than that carries no name.
        if (disposition.size() <= 21) return;
        disposition.pop_front(21);
        // The server's name, held to one component like any other.
        const SuperString name = CNetHTTP::DownloadFileName(disposition, SuperString());
        if (name.empty()) return;
        try {
            CFileRef file(i_fsRef);
            file.Rename(name);
        } catch (int err) {
            // A failed rename leaves the file under its download name and is only logged.
            LogErr("### Error CST_Completion: rename", err);
        }
    }
};

} // namespace

void DownloadTest() {
    CFileRef downloads(kDefaultFile_Downloads, kFS_OnAppropriateDisk);
    ScCFReleaser<CFURLRef> folder(downloads.CopyAs_CFURL());
    // Not kept here: the completion made in Init deletes it.
    new CDownloadToFolder(GetServiceBaseURL(kService_Update) + "Sonvi.zip", folder, true);
}

void TestCSTDownload() {
    auto* http = new CNetHTTP(CFSTR("GET"));
    CCFDictionary request;
    request.SetValue("url", GetServiceBaseURL(kService_CST) + "download.php");
    request.SetValue("body", "{\"DISCID\": \"SC7515-01\"}");
    CCFDictionary headers;
    headers.SetValue("Content-Type", "application/json");
    request.SetValue("headers", headers.Get());
    request.SetValue("ignore_size", true);
    request.SetValue("dest_folder", CFileRef(kDefaultFile_Downloads, kFS_OnAppropriateDisk).path());
    // There is no owner object; when it is done, the CST_Completion renames the file.
    request.SetValue("completion", reinterpret_cast<char*>(new CST_Completion(http)));
    http->MT_DownloadToFolder(request);
}
