/*
 * Moves objects to their volume's trash, deletes and replaces them together with their ".xattr"
 * sidecars, makes and removes temporary items, and answers volume questions. FSrMoveToTrash and
 * FSrDeleteFile first check that the object exists, then handle the sidecar and then the object.
 * p_FSrMoveToTrash retries pp_FSrMoveToTrash once, with write permission requested on the object,
 * its folder and the trash. Each trashed item gets a ".trashinfo" record before it moves; the
 * record reserves the name and is removed if the move fails. FSrReplaceObject swaps or renames in
 * place, falls back to a move-based exchange, then carries sidecars along.
 */
#include "files/FileOperations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "platform/files/FSXattr.h"
#include "threads/CThreads.h"

namespace {

// Packs a four-character literal into a code with the first character in the top byte.
constexpr OSType Code(const char (&s)[5]) {
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
}

// Logs only a non-zero status and passes it through unchanged, so a caller can write return
// Failed(...).
int Failed(const char* label, int err) {
    if (err) LogErr(label, err);
    return err;
}

// The trash of a volume keeps its items in "files" and their records in
// "info".
int FindTrash(short vRefNum, FSRef* files, FSRef* info) {
    FSRef root;
    // Both subfolders are created when missing, so a trash root that exists but is empty still
    // serves.
    if (int err = FSrFindFolder(vRefNum, Code("trsh"), &root)) return err;
    if (int err = FSrFindOrCreateFolder(root, "files", files, nullptr, false)) return err;
    return FSrFindOrCreateFolder(root, "info", info, nullptr, false);
}

// Keeps letters, digits and "-._~/" and writes every other byte as "%" with two uppercase hex
// digits, so a space becomes "%20" and a multi-byte UTF-8 character is escaped byte by byte.
std::string PercentEscapePath(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string("-._~/").find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Reserves the name in the trash by making its record; -48 when it is taken.
int WriteTrashInfo(const FSRef& infoFolder, const SuperString& name, const std::string& originalPath,
                   std::string* infoPath) {
    *infoPath = infoFolder.path + "/" + name.utf8_cstr() + ".trashinfo";
    // O_EXCL makes creation fail when a record of the name exists; this is what lets the record
    // reserve the name. The file is readable only by its owner.
    const int fd = open(infoPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return FSLastErr();
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time to the second, with no zone suffix.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string text =
        "[Trash Info]\nPath=" + PercentEscapePath(originalPath) + "\nDeletionDate=" + when + "\n";
    int err = 0;
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) err = FSLastErr();
    if (close(fd) != 0 && !err) err = FSLastErr();
    // A record that was not fully written is removed, so it neither reserves the name nor
    // describes a half-made entry.
    if (err) unlink(infoPath->c_str());
    return err;
}

// Only existence counts: a record with any content marks the name as taken.
bool InfoTaken(const FSRef& infoFolder, const SuperString& name) {
    const std::string path = infoFolder.path + "/" + name.utf8_cstr() + ".trashinfo";
    return access(path.c_str(), F_OK) == 0;
}

// A name unique in the trash: free among its items and its records.
int UniqueInTrash(const FSRef& files, const FSRef& info, SuperString* name, bool* changed) {
    *changed = false;
    // Alternates until one name suits both folders. FSrUniqueName frees the name among the items,
    // and a clashing record forces one more advance. The items are then checked again, because the
    // advanced name may clash there.
    for (;;) {
        bool moved = false;
        if (int err = FSrUniqueName(files, name, &moved)) return err;
        *changed = *changed || moved;
        if (!InfoTaken(info, *name)) return 0;
        FSrIncName(name);
        *changed = true;
    }
}

// Clock-based name; two calls within the clock's resolution can give the same name, which callers
// meet by waiting and trying again.
SuperString TimeName() {
    return SuperString(CFStrCreateWithCurAbsTime(), false);
}

// The pause between two attempts at a clock-based name.
void Wait2ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace

int pp_FSrMoveToTrash(FSRef* ref) {
    if (!ref) return kFS_Param;
    short vRefNum = 0;
    if (int err = FSrGetVRefNum(*ref, &vRefNum))
        return Failed("### Error getting vRefNum for trashing (pp)", err);
    FSRef trash, info;
    if (int err = FindTrash(vRefNum, &trash, &info))
        return Failed("### Error finding trash folder (pp)", err);
    SuperString name;
    if (int err = FSrGetName(*ref, &name)) return Failed("### Error getting file name for trashing", err);
    FSRef parent;
    if (int err = FSrGetParentFolder(*ref, &parent))
        return Failed("### Error getting parent folder for trashing", err);
    // An object already directly in the trash's "files" folder counts as trashed: 0 is answered
    // and no record is written.
    if (FSrEqual(parent, trash)) return 0;

    std::string originalPath;
    // Taken before any rename, so the record gives back the object's name from before trashing.
    if (int err = FSRefMakePath(*ref, &originalPath))
        return Failed("### Error getting file name for trashing", err);
    // Each pass either succeeds or lost a race for a name; a bound keeps a
    // file system that always answers -48 from holding us for ever.
    for (int pass = 0; pass < 1000; ++pass) {
        bool rename = false;
        int err = 0;
        // The object is renamed in its own folder before moving, so the name must be free there
        // and in the trash. Each change in one folder is rechecked in the other. Example: "Take
        // 9.wav" is taken in the trash and becomes "Take 10.wav"; if the folder holds "Take
        // 10.wav" too, it becomes "Take 11.wav" and the trash is asked again.
        for (;;) {
            bool changed = false;
            if ((err = UniqueInTrash(trash, info, &name, &changed))) {
                Failed("### Error making name unique for trashing", err);
                break;
            }
            if (!changed) break;
            rename = true;
            bool changedHere = false;
            if ((err = FSrUniqueName(parent, &name, &changedHere))) {
                Failed("### Error making name unique for trashing (2)", err);
                break;
            }
            if (!changedHere) break;
        }
        if (!err && rename) {
            // ref follows the object to its new name in the same folder.
            err = FSrRename(ref, name);
            Failed("### Error renaming for trashing", err);
        }
        std::string infoPath;
        // The record is part of the move: without it the trash cannot give
        // the object back.
        if (!err && (err = WriteTrashInfo(info, name, originalPath, &infoPath)))
            Failed("### Error moving file to trash", err);
        if (!err) {
            err = FSMoveObject(ref, trash);
            // The move failed, so the record that reserved the name is removed again.
            if (err) unlink(infoPath.c_str());
            Failed("### Error moving file to trash", err);
        }
        // Only a name clash earns another pass; success or any other status ends here.
        if (err != kFS_DuplicateName) return err;
        // Someone took the name meanwhile; start from the current one.
        if (FSrGetName(*ref, &name) != 0) return err;
    }
    // After 1000 lost races the clash status is answered.
    return kFS_DuplicateName;
}

int p_FSrMoveToTrash(FSRef* ref) {
    if (!ref) return kFS_Param;
    int err = pp_FSrMoveToTrash(ref);
    // Only access denied earns the second attempt.
    if (err != kFS_AccessDenied) return err;
    short vRefNum = 0;
    if ((err = FSrGetVRefNum(*ref, &vRefNum))) return Failed("### Error getting vRefNum for trashing", err);
    FSRef trash, info;
    if ((err = FindTrash(vRefNum, &trash, &info))) return Failed("### Error finding trash folder", err);
    FSRef parent;
    // When the parent cannot be found it stays null and the object itself stands in for it below.
    FSrGetParentFolder(*ref, &parent);
    // Scoped guards around the object, the trash and the parent folder, alive while the second
    // attempt runs.
    ScMakeWriteable object(*ref);
    ScMakeWriteable trashFolder(trash);
    ScMakeWriteable parentFolder(parent.IsNull() ? *ref : parent);
    return pp_FSrMoveToTrash(ref);
}

bool FSrGetSidecar(const FSRef& ref, FSRef* sidecar) {
    try {
        CFileRef item(ref);
        // An ".xattr" file never has a sidecar of its own.
        if (item.GetExtension() == SuperString(".xattr")) return false;
        if (!item.GetNeighborFile(".xattr", false)) return false;
        const FSRef found = *item.refP();
        // A neighbour that resolves to the object itself is not its sidecar.
        if (found == ref) return false;
        if (sidecar) *sidecar = found;
        return true;
    } catch (...) {
        return false;
    }
}

int FSrMoveToTrash(FSRef* ref) {
    if (!ref) return kFS_Param;
    try {
        // Looking at the object first: a reference that names nothing moves
        // nothing, not even a sidecar.
        CFileRef item(*ref);
        if (int err = FSrVerify(*item.refP())) return err;
        FSRef sidecar;
        // The sidecar's outcome is ignored; only the object's status is answered.
        if (FSrGetSidecar(*ref, &sidecar)) p_FSrMoveToTrash(&sidecar);
        return p_FSrMoveToTrash(ref);
    } catch (...) {
        // Exceptions from CFileRef become a status here, so none leaves this function.
        return MapCurrentException();
    }
}

int FSrDeleteFile(FSRef* ref, bool viaTrash) {
    if (!ref) return kFS_Param;
    try {
        CFileRef item(*ref);
        if (int err = FSrVerify(*item.refP())) return err;
        FSRef sidecar;
        // The sidecar is deleted the same way; its outcome is ignored.
        if (FSrGetSidecar(*ref, &sidecar)) p_FSrDeleteFile(&sidecar, viaTrash);
        return p_FSrDeleteFile(ref, viaTrash);
    } catch (...) {
        return MapCurrentException();
    }
}

int FSrOnSameVolume(const FSRef& a, const FSRef& b, bool* same) {
    // Cleared first, so any error leaves false.
    if (same) *same = false;
    short first = 0, second = 0;
    if (int err = FSrGetVRefNum(a, &first)) return err;
    if (int err = FSrGetVRefNum(b, &second)) return err;
    if (same) *same = first == second;
    return 0;
}

int FSrCreateTemp(FSCreateTempType kind, FSRef* out, const SuperString& name, short vRefNum) {
    if (!out) return kFS_Param;
    const SuperString itemName = name.empty() ? SuperString("temp") : name;
    FSRef tempFolder;
    int err = FSProgramTempFolder(vRefNum, &tempFolder);
    if (err) Failed("### Error finding temp grand parent folder", err);
    SuperString tempPath;
    if (!err && (err = FSrGetPath(tempFolder, &tempPath))) Failed("### Error getting temp path", err);
    if (err) {
        *out = tempFolder;
        Failed("$$$ Error creating temp file", err);
        return err;
    }

    FSRef folder;
    // Draws clock names until a folder is created. A name that exists, or a -48 from the creation
    // because another creator won, waits 2 ms and tries again. A failed existence check does not
    // stop the loop, and any other creation error ends it.
    for (;;) {
        const SuperString folderName = TimeName();
        bool exists = false;
        if (FSrFolderExists(tempFolder, folderName, &exists, nullptr, false) == 0 && exists) {
            Wait2ms();
            continue;
        }
        err = FSrCreateFolder(tempFolder, folderName, &folder);
        if (err == kFS_DuplicateName) {
            Wait2ms();
            continue;
        }
        break;
    }
    if (err) {
        Failed("$$$ Error creating temp file", err);
        return err;
    }

    if (kind == FSCreateTemp_NONE) {
        *out = folder;
        return 0;
    }
    // An unknown kind raises an alert and is treated as a file.
    if (kind != FSCreateTemp_FILE && kind != FSCreateTemp_FOLDER) {
        AssertAlert("createType == FSCreateTemp_FILE", __FILE__, __LINE__, true);
        kind = FSCreateTemp_FILE;
    }
    FSRef item;
    if (kind == FSCreateTemp_FILE) {
        // Created with the type code "TEXT" and the creator code "R*ch".
        err = FSrFindOrCreateFile(folder, itemName, &item, Code("TEXT"), Code("R*ch"), nullptr);
        Failed("### Error creating temp file", err);
    } else {
        err = FSrFindOrCreateFolder(folder, itemName, &item, nullptr, false);
        Failed("### Error creating temp folder", err);
    }
    // An I/O error may still have left the item in place, so it is looked up. If it exists, the
    // call succeeds, with item taken from the lookup.
    if (err == kFS_IOErr) {
        bool exists = false;
        int lookErr = FSrObjectExists(folder, itemName, &exists, &item);
        if (lookErr)
            err = Failed("### Error seeing if temp file exists", lookErr);
        else if (exists)
            err = 0;
        else
            err = Failed("### Error temp file does not exists", kFS_FileNotFound);
    }
    if (err) {
        // On failure the fresh folder, with anything in it, is deleted through the trash.
        FSrDeleteFile(&folder, true);
        Failed("$$$ Error creating temp file", err);
        return err;
    }
    *out = item;
    return 0;
}

int FSrDeleteTemp(const FSRef& item) {
    if (item.path.empty()) return 0;
    FSRef folder, holder;
    if (const int err = FSrGetParentFolder(item, &folder)) return err;
    if (const int err = FSrGetParentFolder(folder, &holder)) return err;
    // Only a folder of the program's own temporary folders goes.
    short vRefNum = 0;
    FSRef temp, homeTemp;
    // Refused unless the grandparent is the program's temp folder, either on the folder's own
    // volume or on kFS_OnAppropriateDisk.
    const bool inTemp =
        (FSGetVRefNum(folder, &vRefNum) == 0 && FSProgramTempFolder(vRefNum, &temp) == 0 &&
         temp.path == holder.path) ||
        (FSProgramTempFolder(kFS_OnAppropriateDisk, &homeTemp) == 0 && homeTemp.path == holder.path);
    if (!inTemp) return kFS_Param;
    // Deletes the whole clock-named folder, the item inside it included.
    return FSrDeleteFolder(folder, false, false);
}

namespace {

// The manual exchange, for objects the file system cannot swap (other
// volumes): each reference follows its object.
int ExchangeByHand(FSRef* target, FSRef* replacement) {
    FSRef targetFolder, replacementFolder;
    SuperString targetName, replacementName;
    if (int err = FSrGetParentFolder(*target, &targetFolder)) return err;
    if (int err = FSrGetName(*target, &targetName)) return err;
    if (int err = FSrGetParentFolder(*replacement, &replacementFolder)) return err;
    if (int err = FSrGetName(*replacement, &replacementName)) return err;
    // The replacement arriving under its own name must not meet the target.
    SuperString targetNow = targetName;
    // When both share a name, the target first takes a clock name so the replacement can arrive
    // under its own name. Example: both are "Song.cdg"; the target gets a clock name, the
    // replacement moves in as "Song.cdg", the target moves out, and each is then given the other's
    // name.
    if (targetName == replacementName) {
        targetNow = TimeName();
        if (int err = FSrRename(target, targetNow)) return err;
    }
    // Each object moves to the other's folder under its current name; the two renames that follow
    // swap the names.
    if (int err = FSrMoveFile(targetFolder, replacement, SuperString())) return err;
    if (int err = FSrMoveFile(replacementFolder, target, SuperString())) return err;
    if (int err = FSrRename(replacement, targetName)) return err;
    return FSrRename(target, replacementName);
}

// The statuses that earn one retry after the target is made writable.
bool IsPermissionErr(int err) {
    return err == kFS_AccessDenied || err == 13 || err == -61 || err == -45;
}

} // namespace

int FSrReplaceObject(FSRef* target, FSRef* replacement, bool carrySidecar, bool exchange) {
    if (!target || !replacement) return kFS_Param;
    FSRef targetSidecar, replacementSidecar;
    bool hasTargetSidecar = false, hasReplacementSidecar = false;
    // Sidecars are carried only where the target's file system refuses
    // extended attributes; elsewhere one left beside a file is stale.
    if (carrySidecar && FSMustUseSideFile(target->path)) {
        // Both sidecars are looked up before the move, while the names and places are still as
        // given.
        hasReplacementSidecar = FSrGetSidecar(*replacement, &replacementSidecar);
        hasTargetSidecar = FSrGetSidecar(*target, &targetSidecar);
    }
    SuperString targetName;
    // Read only for the special case below; if it fails, the name stays empty.
    FSrGetName(*target, &targetName);

    int err = 0;
    for (int attempt = 0;; ++attempt) {
        if (exchange) {
            err = FSExchangeObjects(target, replacement);
            // Across volumes the swap answers kFS_DiffVolume; mapping it to kFS_Param leads to
            // ExchangeByHand below.
            if (err == kFS_DiffVolume) err = kFS_Param;
        } else {
            std::string targetPath;
            err = FSRefMakePath(*target, &targetPath);
            if (!err) err = FSVerifyRef(*replacement);
            // The one place where an existing object is meant to be replaced.
            if (!err && rename(replacement->path.c_str(), targetPath.c_str()) != 0) {
                err = FSLastErr();
                // These rename(2) failures are mapped to kFS_Param as well, so a plain replace
                // also falls back to ExchangeByHand.
                if (err == kFS_DiffVolume || err == kFS_NotAFile || err == kFS_DirNotFound) err = kFS_Param;
            }
            if (!err) {
                err = FSPathMakeRef(targetPath, replacement);
                // The replacement's object now sits at the target path; replacement is pointed
                // there and target is cleared, since the old content is gone.
                target->clear();
            }
        }
        // Only permission failures retry. The first failure builds a writable guard on the target
        // and loops again; a second one answers kFS_AccessDenied.
        if (!err || !IsPermissionErr(err)) break;
        // For this one file name an access denial is answered at once, without the retry.
        if (targetName == SuperString("Default Columns.plist") && err == kFS_AccessDenied) return err;
        if (attempt > 0) return kFS_AccessDenied;
        ScMakeWriteable writable(*target);
    }
    if (err == kFS_Param) {
        err = ExchangeByHand(target, replacement);
        if (err) return err;
    } else if (err) {
        return err;
    }

    if (hasReplacementSidecar) {
        // The target's place now holds the replacement; its sidecar follows.
        FSRef place = *replacement;
        if (!hasTargetSidecar) {
            CFileRef beside(place);
            if (!beside.GetNeighborFile(".xattr", true)) return kFS_FileNotFound;
            targetSidecar = *beside.refP();
        }
        // The same sidecar on both sides leaves nothing to move.
        if (targetSidecar == replacementSidecar) return 0;
        // carrySidecar is false, so a sidecar's own sidecar is never looked for; this call's
        // status is the answer.
        err = FSrReplaceObject(&targetSidecar, &replacementSidecar, false, false);
    }
    return err;
}

int FSrGetParentVolume(const FSRef& ref, FSRef* root) {
    if (!root) return kFS_Param;
    // Climbing parents would end at "/", above the mount point of the volume.
    short vRefNum = 0;
    // The volume reference number leads straight to the volume's root.
    if (int err = FSrGetVRefNum(ref, &vRefNum)) return err;
    return FSrGetVolume(vRefNum, root);
}

int FSrIsVolume(const FSRef& ref, bool* isVolume) {
    if (!isVolume) return kFS_Param;
    *isVolume = false;
    FSRef root;
    if (int err = FSrGetParentVolume(ref, &root)) return err;
    *isVolume = FSrEqual(root, ref);
    return 0;
}
