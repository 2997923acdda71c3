/*
 * Supplies the program-folder search with its name and its expected path inside the parent given
 * at construction, and looks the folder up there; a found folder waits in i_foundRef until
 * UseFolder copies it to the result.
 */
#include "files/CFindMissingRoot.h"

#include "files/AliasFiles.h"
#include "files/FileUtils.h"

namespace {
const char kProgramFolderName[] = "Sonvi";
}

SuperString CFindMissingRoot::GetDisplayName() {
    return SuperString(kProgramFolderName);
}

SuperString CFindMissingRoot::GetStoredLocation() {
    SuperString path;
    FSrGetPath(*i_parentP, &path);
    path.append_cstr("/");
    path.append_cstr(kProgramFolderName);
    return path;
}

bool CFindMissingRoot::Locate() {
    FSRef candidate;
    // Any nonzero code counts as not found, after which the base class asks the user.
    if (FSrUpgradeName(*i_parentP, true, kProgramFolderName, &candidate) != 0) return false;
    i_foundRef = candidate;
    return true;
}

void CFindMissingRoot::UseFolder() {
    *i_resultP = i_foundRef;
}
