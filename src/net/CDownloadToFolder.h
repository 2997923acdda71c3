#pragma once
// A self-contained download of a URL into a folder. It belongs to its
// completion, which deletes it; its completion() hears the outcome on the
// main thread (on the launcher thread when the download could not start).

#include "foundation/CCFDictionary.h"
#include "foundation/ScCFTypeRef.h"
#include "foundation/SuperString.h"
#include "net/CNet_Completion.h"

class CNetHTTP;

class CDownloadToFolder {
public:
    // Starts the download: {"url", "dest_folder", "ignore_size"}.
    CDownloadToFolder(const SuperString& url, ScCFReleaser<CFURLRef> folder, bool ignoreSize);
    CDownloadToFolder(const CDownloadToFolder&) = delete;
    CDownloadToFolder& operator=(const CDownloadToFolder&) = delete;
    virtual ~CDownloadToFolder();

    // Keeps the dictionary and starts the "Download Launcher"; its fork id.
    long Init(CFDictionaryRef dict);
    // +1: "file_name" inside "dest_folder".
    CFURLRef GetDownloadedFile();
    // With no error, a status other than 0 and 200 is shown as "Network
    // error: <status>"; errors are reported by the request and the spool.
    virtual void completion(int err, CNetHTTP* request);

protected:
    CCFDictionary i_dict;
    CNetHTTP* i_httpP = nullptr;
};

// The completion of a CDownloadToFolder; deleting it deletes its owner.
class CDownloadToFolder_Completion : public CNet_Completion {
public:
    CDownloadToFolder_Completion(CNetHTTP* http, CDownloadToFolder* owner) : CNet_Completion(http), i_ownerP(owner) {}
    ~CDownloadToFolder_Completion() override;
    void net_operator() override;

private:
    CDownloadToFolder* i_ownerP;
};

// The developer downloads: an update file into the Downloads folder, and a
// store download saved under the name its server gives. Their addresses are
// the update and ChillSecTran services' base URLs.
void DownloadTest();
void TestCSTDownload();
