#pragma once
// The job that writes one playlist file or one "Singer.xml" and then settles
// the list's or singer's save state: the list's saving count goes down (the
// singer's saving flag is cleared) after every write, and a failed write
// marks the list or singer dirty again so the next idle save retries. An
// export into another file leaves the list's dirty flag alone: the list's own
// file is no nearer to or further from its changes.

#include "files/CSafeSave.h"

class CSongDatabase;

class CT_SDB_WritePList : public CT_WritePList {
public:
    // -2 for the ID that is not given.
    CT_SDB_WritePList(CSongDatabase* db, CFDictionaryRef dictionary, const FSRef& target, const CPlistFormat& format,
                      unsigned long playlistID, unsigned long singerID, bool exportB = false);
    int operator()(int cancel) override;

    // Runs it on this thread and deletes it; the write status.
    static int RunHere(CT_SDB_WritePList* job);
    // Starts it on "No Kill: saving singer"; it runs here when no thread
    // could start. 0 when started.
    static int Start(CT_SDB_WritePList* job);

private:
    void Settle(int status);

    CSongDatabase* i_dbP;
    unsigned long i_playlistID;
    unsigned long i_singerID;
    bool i_exportB;
};
