#include "files/AliasFiles.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"

const char* const kOldProductName = "Melodo";

namespace {

constexpr OSType kAnyType = 0x3F3F3F3F; // '????'

int LookUp(const FSRef& parent, bool isFolder, const SuperString& name, bool resolve, bool* exists,
           FSRef* out) {
    if (isFolder) return FSrFolderExists(parent, name, exists, out, resolve);
    return FSrFileExists(parent, name, exists, out);
}

// Points the link at the path its target now has, replacing the link in one
// step so that it never dangles for a reader.
int RepointLink(const FSRef& link, const std::string& targetPath) {
    std::string linkPath;
    if (int err = FSRefMakePath(link, &linkPath)) return err;
    const std::string temp = linkPath + ".relink-" + std::to_string(getpid());
    if (symlink(targetPath.c_str(), temp.c_str()) != 0) return FSLastErr();
    if (::rename(temp.c_str(), linkPath.c_str()) != 0) {
        int err = FSLastErr();
        unlink(temp.c_str());
        return err;
    }
    return 0;
}

} // namespace

int FSrUpgradeName(const FSRef& parent, bool isFolder, const SuperString& wantedName, FSRef* out) {
    FSRef local;
    FSRef& item = out ? *out : local;
    bool exists = false;
    if (int err = LookUp(parent, isFolder, wantedName, true, &exists, &item)) return err;
    if (exists) return 0;

    SuperString oldName(wantedName);
    oldName.Replace("Sonvi", kOldProductName, true);
    FSRef old;
    if (int err = LookUp(parent, isFolder, oldName, false, &exists, &old)) return err;
    if (exists) {
        if (int err = FSrRename(&old, wantedName)) return err;
        item = old;
        bool isLink = false, targetIsFolder = false;
        if (int err = FSIsAliasFile(old, &isLink, &targetIsFolder)) return err;
        if (!isLink) return 0;
        FSRef target = old;
        if (int err = FSrResolveAlias(&target, 1)) return err;
        SuperString targetName;
        if (int err = FSrGetName(target, &targetName)) return err;
        if (targetName == oldName) {
            if (int err = FSrRename(&target, wantedName)) return err;
            if (int err = RepointLink(old, target.path)) return err;
        }
        item = target;
        return 0;
    }

    SuperString parentPath;
    if (int err = FSrGetPath(parent, &parentPath)) {
        LogErr("### Error getting orig file path", err);
        return err;
    }
    Logf("$$ temp folder path: %s\n", parentPath.utf8_cstr());
    if (isFolder) {
        int err = FSrCreateFolder(parent, wantedName, &item);
        if (err) LogErr("### Error creating temp folder for upgrade", err);
        return err;
    }
    return FSrFindOrCreateFile(parent, wantedName, &item, kAnyType, kAnyType, nullptr);
}

int FSrLaunchWithApp(const FSRef&, const FSRef&, bool) {
    return 0;
}

int FSrEjectVolume(const FSRef&) {
    return 0;
}

int FSrUpgradeToSharedPrefs(FSRef*) {
    return 0;
}

bool DragWentToTrash(const void*, bool*) {
    AssertAlert("0", __FILE__, __LINE__);
    return false;
}
