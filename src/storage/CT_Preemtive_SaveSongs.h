#pragma once
// The background save of the songs: the binary song table (when the library
// has no SQL store, or when asked for), the store's backup, the pending
// "Songs Meta.xml" and the pruning of both backups folders. A failure asks
// the user whether to try again; whatever was not saved stays dirty.

#include "platform/files/FSRef.h"
#include "threads/CT_Preemptive.h"

class CSongDatabase;

class CT_Preemtive_SaveSongs : public CT_Preemptive {
public:
    // Raises the library's count of outstanding table saves.
    CT_Preemtive_SaveSongs(CSongDatabase* db, int saveType);
    // Holds the library's save lock for the whole run, the failure question
    // included; lowers the count at its end. Answers 0.
    int operator()(int status) override;

    // Makes a task and starts it on "No Kill: Save Songs" unless two are
    // outstanding already (then nothing is added). True when one started.
    static bool Start(CSongDatabase* db, int saveType);

private:
    // Table, backup and metadata once; throws a failing step's status.
    void SaveOnce();
    void SaveTable();
    void SaveMetaFile();
    // The question after a failure: true for "Try again".
    bool AskTryAgain(int err);

    CSongDatabase* i_dbP;
    int i_saveType;
    FSRef i_file;
};
