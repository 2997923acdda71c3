#include "storage/SDB_Files.h"

#include "files/PathResolution.h"

int UpgradeName(const FSRef&, const SuperString&) {
    return 0;
}

int SDB_GetFile(const FSRef& folder, const SuperString& name, FSRef* out, bool create) {
    if (folder.IsNull()) return -43;
    UpgradeName(folder, name);
    // 'xxxx' only looks.
    return FSrFindOrCreateFile(folder, name, out, create ? 0 : 0x78787878, 0, nullptr);
}
