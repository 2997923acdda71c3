#pragma once
// CFileRefMgr: the program's standard places by index. 0 to 13 are worked
// out once when the manager is made, 14 to 16 on every request for a volume,
// 17 and above by the callback the application registers.

#include "files/CFileRef.h"

using DefaultFileFunc = CFileRef (*)(long index, short volume, void* data);

class CFileRefMgr {
public:
    // Made on the first call. When it cannot be made: null with quiet set,
    // else a fatal end of the program.
    static CFileRefMgr* Get(bool quiet = false);
    static CFileRefMgr* s_mgrP;

    void RegisterDefaultFileFunc(DefaultFileFunc func, void* data);
    // A new reference for the index; volume is a volume number or a domain.
    CFileRef operator()(long index, short volume);
    // One of 0 to 13 worked out anew; other indices answer an empty reference.
    CFileRef GetDefaultFileRef(long index);
    // Every index from 17 to count - 1 must resolve; the first that does not
    // ends the program.
    void CheckDefaultFiles(long count);

    // The places follow HOME and the XDG variables; tests that change them
    // start over with a new manager.
    static void DisposeForTesting();

private:
    CFileRefMgr();

    DefaultFileFunc i_defaultFileFunc = nullptr;
    void* i_defaultFileData = nullptr;
    void* i_bundle = nullptr;
    SuperString i_exeName;
    CFileRef i_defaultFiles[14];
};
