#pragma once
// CFileRefMgr: the program's standard places by index. 0 to 13 are worked
// out once when the manager is made, 14 to 16 on every request for a volume,
// 17 and above by the callback the application registers.

#include <string>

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
    // ends the program. Above 17 the resources folder (2) must exist too: it
    // is checked first, so that a program without its resources is stopped
    // with an alert naming the folder it looked in, before the program's
    // folders are made.
    void CheckDefaultFiles(long count);
    // The bundle's name: the name of the program's executable.
    const SuperString& GetBundleName() const { return i_exeName; }

    // The places follow HOME and the XDG variables; tests that change them
    // start over with a new manager.
    static void DisposeForTesting();

private:
    CFileRefMgr();
    // Ends the program with an alert when the resources folder is missing.
    void CheckResources();

    DefaultFileFunc i_defaultFileFunc = nullptr;
    void* i_defaultFileData = nullptr;
    void* i_bundle = nullptr;
    SuperString i_exeName;
    // Where the resources were looked for, found or not.
    std::string i_resourcesPath;
    CFileRef i_defaultFiles[14];
};
