#pragma once
// The main-thread completion of a folder download: the file spool runs it
// when the file is written. It cuts the padding off the file's end, checks
// the byte count, calls the hook subclasses override (the request, its
// status and header and the file are still there) and deletes the request.

#include "audio/CSpooler.h"
#include "net/CCFHeaderDict.h"
#include "platform/files/FSRef.h"
#include "threads/CMutex.h"

class CNetHTTP;

class CNet_Completion : public CS_MainThread_AbortProc {
public:
    // Takes the request over.
    explicit CNet_Completion(CNetHTTP* http);
    // A completion dropped without running still frees its request.
    ~CNet_Completion() override;

    void operator()() override;
    // The hook ("net_operator"): i_err holds the spool's error, else the
    // trimming's, else the size check's; it may change i_err.
    virtual void net_operator() {}

    CCFHeaderDict& GetHeaderDict();
    // The destination file.
    void SetFile(const FSRef& file);

    CMutex i_mutex;
    CNetHTTP* i_httpP;
    bool i_has_fileB = false;
    FSRef i_fsRef;
    bool i_keep_sizeB = false;
};
