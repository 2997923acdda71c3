/*
 * Finds files of the library folder by name, first renaming a file that still carries an older
 * spelling of that name. UpgradeName builds the older spellings from the current name and renames
 * the first one present. SDB_GetFile runs it before every look-up, so a renamed file is found
 * under its current name.
 */
#include "storage/SDB_Files.h"

#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

namespace {

// U+FE61, the small asterisk that stands for "*" in names made file-name safe.
const std::string kSmallAsterisk = "\xEF\xB9\xA1";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is never
    // rescanned.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

int UpgradeName(const FSRef& folder, const SuperString& name) {
    const std::string wanted = name.utf8_cstr();
    const bool asterisk = wanted.find(kSmallAsterisk) != std::string::npos;
    // A final "_" stands for a final ".".
    const bool period = !wanted.empty() && wanted.back() == '_';
    if (!asterisk && !period) {
        if (FSGetLogRefs()) Log("UpgradeName2: NOT hasAsteriskB || lastCharIsPeriodB");
        return 0;
    }
    std::vector<std::string> candidates;
    const std::string starred = ReplaceAll(wanted, kSmallAsterisk, "*");
    if (asterisk) candidates.push_back(starred);
    // "Rock_" is tried as "Rock.". With both marks, the third spelling swaps the final "_" of the
    // starred text as well.
    if (period) candidates.push_back(wanted.substr(0, wanted.size() - 1) + ".");
    if (asterisk && period) candidates.push_back(starred.substr(0, starred.size() - 1) + ".");
    SuperString parentName;
    // Detailed logging applies only to the one parent folder whose name is checked here.
    const bool logging = FSGetLogRefs() && FSrGetName(folder, &parentName) == 0 && parentName == SuperString("Sonvi Library");
    for (const std::string& candidate : candidates) {
        if (logging) Logf("testing <%s/%s>\n", parentName.utf8_cstr(), candidate.c_str());
        bool exists = false;
        FSRef item;
        if (int err = FSrObjectExists(folder, FromUTF8(candidate), &exists, &item)) {
            LogErr("### Error UpgradeName::ObjectExists", err);
            return err;
        }
        // A missing spelling moves on to the next one.
        if (!exists) continue;
        if (logging) LogFSRef("UpgradeName: before", item, true);
        if (int err = FSrRename(&item, name)) {
            LogErr("### Error UpgradeName::Rename", err);
            LogFSRef("Error renaming:", item, true);
            Logf("New Name <%s>\n", wanted.c_str());
            LogFSRef("UpgradeName: parent", folder, true);
            return err;
        }
        if (logging) LogFSRef("UpgradeName: after", item, true);
        return 0;
    }
    // No older spelling exists, so there is nothing to rename.
    return 0;
}

int SDB_GetFile(const FSRef& folder, const SuperString& name, FSRef* out, bool create) {
    // A null folder answers -43 without a look-up.
    if (folder.IsNull()) return -43;
    // UpgradeName's status is ignored, and the look-up runs anyway.
    UpgradeName(folder, name);
    // 'xxxx' only looks.
    return FSrFindOrCreateFile(folder, name, out, create ? 0 : 0x78787878, 0, nullptr);
}
