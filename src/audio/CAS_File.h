#pragma once
// The stream over one file on disk: an audio or graphics cache, a BIN image,
// a per-track burn file. Records are stored back to back, no header.

#include "audio/CSpooler.h"
#include "platform/files/FSRef.h"

class CAS_File : public CSpooler {
public:
    explicit CAS_File(CAS_Type type) : CSpooler(type) {}

    void SetParams(const FSRef& file) { i_file = file; }

    // The file's length in bytes divided by 4; the file system's status,
    // the value stored only on success.
    int GetFileSize(unsigned int* records) override;

private:
    FSRef i_file;
};
