/*
 * Saves a file by writing the new content into a separate file and only then renaming it over the
 * target, so the previous version stays whole until the new one is complete on disk. A save runs
 * Start, which takes the per-path lock and makes the temporary folder and file, then writes into
 * GetSafeFile, then ends with Finish or Abandon. Finish syncs the file, can keep a hard-linked
 * backup and renames the file into place, and both Finish and Abandon call cleanup to drop the
 * lock and the temporary folder. ScFileMutex serialises saves of one path through a registry of
 * counted mutexes shared by all threads. The property-list writers build bytes and save them
 * through SafeSave_WriteData, in the foreground or on a worker, and a hook can make named steps
 * fail.
 */
#include "files/CSafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CCFPropertyList.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

namespace {

// ---------------------------------------------------------------------------
// The path-lock registry. Made before first use and never torn down, so a
// save running while the process exits still finds it.

struct FileMutexEntry {
    // Shared by every ScFileMutex of one path; count is how many of them exist, and the entry is
    // erased when it falls to zero.
    std::unique_ptr<CMutex> mutex;
    long long count = 0;
};

// Case-insensitive and independent of the diacritic preference, so a live
// map keeps its order.
std::map<SuperString, FileMutexEntry>& FileMutexVec() {
    static auto* s_map = new std::map<SuperString, FileMutexEntry>;
    return *s_map;
}

CMutex& FileMutexLock() {
    static auto* s_mutex = new CMutex;
    return *s_mutex;
}

std::mutex s_hookMutex;
SafeSaveFaultHook s_faultHook;

// Returns the installed hook's code for a named step such as "write", "backup" or "replace", or 0
// without a hook; a nonzero code makes that step fail as a file-system error would.
int Fault(const char* step) {
    SafeSaveFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_faultHook;
    }
    return hook ? hook(step) : 0;
}

// "/a/b.vtd" gives "/a", "/b.vtd" gives "/", and a name with no slash gives an empty string.
std::string ParentPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a double slash when the folder is the root.
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat is used, so a dangling symlink still counts as taking the name.
    return ::lstat(path.c_str(), &st) == 0;
}

// Flushes a file or a folder to the disk; a written file must be complete
// there before it can take the target's place.
int SyncPath(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return FSLastErr();
    int err = 0;
    // EINVAL and EROFS are ignored, so items that cannot be synced, or sit on a read-only file
    // system, do not fail the save.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = FSLastErr();
    ::close(fd);
    return err;
}

// "Songs.vtd" -> "Songs 1.vtd" -> "Songs 2.vtd"; "Songs" -> "Songs 1".
std::string NextNumberedName(const std::string& name) {
    const size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    std::string base = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    // Only a number under ten digits after a space counts, so stol cannot overflow: "Songs 9.vtd"
    // becomes "Songs 10.vtd", "Songs9.vtd" becomes "Songs9 1.vtd", and ".vtd", whose dot is at 0,
    // becomes ".vtd 1".
    if (digits < base.size() && digits > 0 && base[digits - 1] == ' ' && base.size() - digits < 10) {
        const long n = std::stol(base.substr(digits));
        return base.substr(0, digits) + std::to_string(n + 1) + ext;
    }
    return base + " 1" + ext;
}

// Makes the name free in the folder; true when it had to change.
bool MakeUniqueName(const std::string& folder, std::string* name) {
    bool changed = false;
    // Each pass takes the next number, so with "Songs.vtd" and "Songs 1.vtd" both taken the name
    // ends as "Songs 2.vtd".
    while (PathExists(Join(folder, *name))) {
        *name = NextNumberedName(*name);
        changed = true;
    }
    return changed;
}

int CopyFileData(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FSLastErr();
    // Created owner-only and given the source's permission bits only after all the data is
    // written.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = FSLastErr();
        ::close(in);
        return err;
    }
    int err = 0;
    char buffer[1 << 16];
    for (;;) {
        // EINTR retries the call; a short write continues from where it stopped.
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = FSLastErr();
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = FSLastErr();
                break;
            }
            done += w;
        }
        if (err) break;
    }
    struct stat st {};
    if (!err && ::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 07777);
    if (!err && ::fsync(out) != 0 && errno != EINVAL) err = FSLastErr();
    ::close(in);
    if (::close(out) != 0 && !err) err = FSLastErr();
    // A failure after both files are open removes the partial copy, so no half file is left under
    // the destination name.
    if (err) ::unlink(to.c_str());
    return err;
}

// Writes the whole content, flushed to the disk. The fault seam sits halfway.
int WriteSafeFile(const std::string& path, const ustring& bytes) {
    // No O_CREAT: the file must already exist, as Start made it, and any old content is cut off.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return FSLastErr();
    auto writeRange = [fd](const unsigned char* p, size_t n) -> int {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return FSLastErr();
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return 0;
    };
    // The first half goes out before the "write" fault step, so a failure there leaves a
    // half-written file; 7 bytes are written as 3 then 4.
    const size_t half = bytes.size() / 2;
    int err = writeRange(bytes.data(), half);
    if (!err) err = Fault("write");
    if (!err) err = writeRange(bytes.data() + half, bytes.size() - half);
    if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = FSLastErr();
    if (::close(fd) != 0 && !err) err = FSLastErr();
    return err;
}

// A new folder named after the current time inside parent.
int CreateTimeFolder(const std::string& parent, const std::string& prefix, FSRef* out) {
    FSRef parentRef;
    if (int err = FSPathMakeRef(parent, &parentRef)) return err;
    // The name holds the local date and time to the microsecond and the process id, so concurrent
    // processes do not collide; a duplicate waits 2 ms and tries again, up to 5000 times, while
    // other errors are logged and returned at once.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t secs = std::chrono::system_clock::to_time_t(now);
        const long micros = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
        std::tm parts{};
        localtime_r(&secs, &parts);
        char name[96];
        std::snprintf(name, sizeof name, "%s%04d-%02d-%02d %02d.%02d.%02d.%06ld-%d", prefix.c_str(),
                      parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                      parts.tm_sec, micros, static_cast<int>(::getpid()));
        const int err = FSCreateFolder(parentRef, name, out, 0700);
        if (err != kFS_DuplicateName) {
            if (err) LogErr("$$$ Error creating temp file", err);
            return err;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return kFS_DuplicateName;
}

} // namespace

void SetSafeSaveFaultHook(SafeSaveFaultHook hook) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_faultHook = std::move(hook);
}

// ---------------------------------------------------------------------------
// ScFileMutex

ScFileMutex::ScFileMutex(const SuperString& path) : i_path(path), i_mutexP(nullptr) {
    {
        // The registry lock covers only finding or adding the entry and raising its count; the
        // count goes up before waiting so that a holder leaving meanwhile cannot erase the mutex
        // this object will wait on.
        ScMutex registry(FileMutexLock());
        auto& vec = FileMutexVec();
        auto it = vec.find(i_path);
        if (it == vec.end()) {
            auto resultPair = vec.emplace(i_path, FileMutexEntry{std::make_unique<CMutex>(), 0});
            SS_ASSERT(resultPair.second == true);
            it = resultPair.first;
        }
        ++it->second.count;
        i_mutexP = it->second.mutex.get();
    }
    // Waited for outside the registry lock, so other paths are not held up.
    i_mutexP->enter();
}

ScFileMutex::~ScFileMutex() {
    // The path mutex is released before the registry is locked; the entry and its mutex are erased
    // only when no other ScFileMutex of the path is left.
    i_mutexP->exit();
    ScMutex registry(FileMutexLock());
    auto& vec = FileMutexVec();
    auto it = vec.find(i_path);
    SS_ASSERT(it != vec.end());
    if (it != vec.end() && --it->second.count <= 0) vec.erase(it);
}

// ---------------------------------------------------------------------------
// CSafeSave

CSafeSave::CSafeSave(FSRef* target, bool copyTarget)
    : i_targetP(target), i_target(target ? *target : FSRef()), i_copyTargetB(copyTarget) {}

CSafeSave::~CSafeSave() {
    // Releases the path lock when a save is dropped without Finish or Abandon; the temporary
    // folder is not removed here.
    i_lockP.reset();
}

// Returns 0 with i_safeFile ready to be written; on failure it logs, removes any temporary folder
// and returns a nonzero code.
int CSafeSave::Start() {
    int err = 0;
    try {
        LogFSRef("SafeSaveStart: orig path", i_target);
        i_targetName = FromUTF8(LastComponent(i_target.path));
        i_lockP.reset();
        // The lock is taken before any check, so a second save of the same path waits here until
        // this one finishes or is abandoned.
        i_lockP = std::make_unique<ScFileMutex>(FromUTF8(i_target.path));
        // A target path ending in a slash has an empty last component and is refused with
        // kFS_BadName.
        if (i_targetName.empty()) {
            LogFSRef("empty name", i_target);
            throw static_cast<int>(kFS_BadName);
        }
        Logf("SafeSave name: <<%s>>\n", i_targetName.utf8_cstr());

        // A target that does not exist yet is saved into its folder.
        FSRef folder;
        // The target need not exist yet, but its folder must.
        if (int e = FSPathMakeRef(ParentPath(i_target.path), &folder)) throw e;
        short volume = 0;
        if (int e = FSGetVRefNum(folder, &volume)) throw e;

        FSRef tempA, tempB;
        const bool haveA = FSProgramTempFolder(volume, &tempA) == 0;
        const bool haveB = FSProgramTempFolder(kFS_OnAppropriateDisk, &tempB) == 0;
        const SuperString targetPath = FromUTF8(i_target.path);
        auto inFolder = [&](bool have, const FSRef& temp) {
            return have && FSPathIsInFolder(targetPath, FromUTF8(temp.path));
        };
        // A target already inside a temporary folder is written in place: no temporary folder is
        // made, and Finish only re-checks the reference.
        if (inFolder(haveA, tempA) || inFolder(haveB, tempB)) {
            LogFSRef("file is in temp folder", SuperString());
            i_safeFile = i_target;
            i_safeFileName = i_targetName;
            i_tempInUseB = false;
        } else {
            if (!haveA) throw static_cast<int>(kFS_DirNotFound);
            // The volume's temporary folder is used when it is on the same device as the target's
            // folder; otherwise the target's own folder is the root, so the final rename never
            // crosses file systems.
            if (int e = StartTempFolder(volume, tempA.dev == folder.dev ? tempA : folder)) {
                LogErr("SafeSaveStart", e);
                throw e;
            }
            i_tempInUseB = true;
        }

        LogFSRef("SafeSaveStart: safe file", i_safeFile);
        if (i_tempInUseB) {
            i_tempFolderName = FromUTF8(LastComponent(i_tempFolder.path));
            // From here the caller's reference names the file to write into; Finish or Abandon
            // sets it again.
            if (i_targetP) *i_targetP = i_safeFile;
        } else {
            i_tempFolderName = FromUTF8(LastComponent(ParentPath(i_safeFile.path)));
        }
        return 0;
    } catch (...) {
        err = MapCurrentException();
    }
    Logf("## Error: SafeSave creating file: <<%s/%s>>\n", i_tempFolderName.utf8_cstr(),
         i_targetName.utf8_cstr());
    // Only a save that made a temporary folder has one to remove; a 0 mapped from the exception
    // becomes kFS_IOErr, so failure is never returned as success.
    if (i_tempInUseB) cleanup();
    return err ? err : kFS_IOErr;
}

// The new file goes into a time-named folder in the volume's temporary
// folder; where that lies on another device it goes into a hidden folder
// beside the target, so that the exchange stays on one file system.
int CSafeSave::StartTempFolder(short, const FSRef& tempRoot) {
    // Beside the target the folder gets a dot-prefixed name, which keeps it hidden; inside a
    // temporary root the time alone names it.
    const bool besideTarget = tempRoot.path == ParentPath(i_target.path);
    if (int err = CreateTimeFolder(tempRoot.path, besideTarget ? ".Sonvi Save " : "", &i_tempFolder)) {
        LogErr(i_copyTargetB ? "### Error SafeSaveStart: creating temp folder"
                             : "### Error SafeSaveStart: creating temp",
               err);
        return err;
    }
    // Deleted by cleanup from here on.
    i_tempInUseB = true;
    struct stat targetStat {};
    const bool targetExists = ::stat(i_target.path.c_str(), &targetStat) == 0;
    // Without copying, the safe file is a new empty file with the target's name, "Songs.vtd" for
    // "Songs.vtd".
    if (!i_copyTargetB) {
        i_safeFileName = i_targetName;
        if (int err = FSCreateFile(i_tempFolder, i_targetName.utf8_cstr(), &i_safeFile)) {
            LogErr("### Error SafeSaveStart: creating temp", err);
            return err;
        }
    } else {
        const std::string name = i_targetName.utf8_cstr();
        const size_t dot = name.rfind('.');
        // With copying it is "temp" plus the target's extension, "Songs.vtd" giving "temp.vtd" and
        // "Songs" giving "temp", filled with a copy of the target, which must exist.
        i_safeFileName = FromUTF8(("temp" + (dot == std::string::npos ? std::string() : name.substr(dot))));
        if (!targetExists) {
            LogErr("### Error SafeSaveStart: verify", kFS_FileNotFound);
            return kFS_FileNotFound;
        }
        const std::string safePath = Join(i_tempFolder.path, i_safeFileName.utf8_cstr());
        if (int err = CopyFileData(i_target.path, safePath)) {
            LogErr("### Error SafeSaveStart: copying temp file", err);
            return err;
        }
        if (int err = FSPathMakeRef(safePath, &i_safeFile)) return err;
        // The target is checked again after the copy, failing the start if it vanished meanwhile.
        if (!PathExists(i_target.path)) {
            LogErr("### Error SafeSaveStart: verify2", kFS_FileNotFound);
            return kFS_FileNotFound;
        }
    }
    // The new version keeps the previous one's permissions.
    if (targetExists) ::chmod(i_safeFile.path.c_str(), targetStat.st_mode & 07777);
    return 0;
}

// Returns 0 when the new version is in place, else a code with the caller's reference set back to
// the previous version; the lock and the temporary folder go in every case.
int CSafeSave::Finish(bool keepBackup) {
    int result = 0;
    try {
        // The writer may have replaced the file rather than written into it.
        if (FSVerifyRef(i_safeFile) != 0 && !i_tempFolder.IsNull()) {
            // The file is looked up again by name in the temporary folder: "temp" plus extension
            // in copy mode, the target's name otherwise.
            const std::string name = (i_copyTargetB ? i_safeFileName : i_targetName).utf8_cstr();
            result = FSMakeChildRef(i_tempFolder, name, &i_safeFile);
            if (result) LogErr("SafeSaveFinish: recovering safeFile", result);
        }
        // A save written in place is done once its reference is checked.
        if (!i_tempInUseB) return result;

        if (i_copyTargetB && result == 0) {
            // In copy mode the safe file first takes the target's name inside the temporary
            // folder, refusing to replace anything there.
            result = FSRenameNoReplace(&i_safeFile, i_targetName.utf8_cstr());
            if (result) LogErr("### Error SafeSaveFinish: renaming temp file", result);
        }
        if (result == 0) result = ReplaceTarget(keepBackup);
    } catch (...) {
        result = MapCurrentException();
    }
    if (result) {
        LogFSRef("** origFile", i_target);
        LogFSRef("** safeFile", i_safeFile);
        // The previous version is still in place: the caller's target names it.
        if (i_targetP) *i_targetP = i_target;
    }
    // Runs on success and on failure: drops the path lock and deletes the temporary folder.
    cleanup();
    // Codes 0 and -1 are not reported to the user.
    if (result != 0 && result != -1) Report(result);
    return result;
}

int CSafeSave::ReplaceTarget(bool keepBackup) {
    // The data is flushed before the rename, so the name never points at content held only in
    // memory.
    if (int err = SyncPath(i_safeFile.path, false)) return err;
    FSRef folder;
    if (int err = FSPathMakeRef(ParentPath(i_target.path), &folder)) return err;

    // What is at the target's place now, if anything.
    FSRef current;
    // With nothing at the target's place, the new file is simply moved into the folder below.
    const bool targetExists = FSPathMakeRef(i_target.path, &current) == 0;

    std::string backupPath;
    if (keepBackup && targetExists) {
        struct stat st {};
        // An empty previous version is not worth keeping: it goes with the
        // temporary folder.
        if (::stat(current.path.c_str(), &st) == 0 && st.st_size > 0) {
            if (int err = MakeBackup(folder, &backupPath)) {
                LogErr("### Error SafeSaveFinish: BackupObject", err);
                return err;
            }
        }
    }
    // A failure from here on leaves the previous version in its place; a
    // backup made for it is taken away again.
    auto dropBackup = [&backupPath] {
        if (!backupPath.empty()) ::unlink(backupPath.c_str());
    };
    if (!backupPath.empty()) {
        // A failure at the "backup" fault step removes the backup just made and leaves the target
        // untouched.
        if (int err = Fault("backup")) {
            LogErr("### Error SafeSaveFinish: BackupObject", err);
            dropBackup();
            return err;
        }
    }
    if (!keepBackup) {
        LogFSRef("** origFile before", current);
        LogFSRef("** safeFile before", i_safeFile);
    }
    int err = Fault("replace");
    if (!err) {
        if (targetExists) {
            // rename() swaps the directory entry in one step on every file
            // system, where an exchange may fall back to three renames; the
            // previous content is unlinked with it.
            if (::rename(i_safeFile.path.c_str(), i_target.path.c_str()) != 0) {
                err = FSLastErr();
            } else {
                // The safe file now lives at the target's path, and that is what the caller's
                // reference receives below.
                i_safeFile.path = i_target.path;
            }
        } else {
            // For a new target the safe file, already carrying the target's name, is moved into
            // the folder.
            err = FSMoveObject(&i_safeFile, folder);
        }
    }
    if (err) {
        LogErr(keepBackup ? "### Error SafeSaveFinish: BackupObject"
                          : "### Error SafeSaveFinish: ReplaceObject",
               err);
        dropBackup();
        return err;
    }
    // The folder is flushed so the renamed entry itself reaches the disk; a failure here no longer
    // fails the save.
    SyncPath(folder.path, true);
    if (!keepBackup) {
        LogFSRef("** origFile after", current);
        LogFSRef("** safeFile after", i_safeFile);
    }
    if (i_targetP) *i_targetP = i_safeFile;
    return 0;
}

// Keeps the previous version in "<name> [Backups]" beside it under the
// first free numbered name, without moving it: it stays in the target's
// place until the new version has taken that place.
int CSafeSave::MakeBackup(const FSRef& targetFolder, std::string* backupPath) {
    const std::string targetName = i_targetName.utf8_cstr();
    FSRef backups;
    bool created = false;
    if (int err = FSrFindOrCreateFolder(targetFolder, FromUTF8(targetName) + " [Backups]", &backups, &created,
                                        false))
        return err;
    std::string name = targetName;
    for (;;) {
        // On the first pass the target's own name is kept if the backups folder lacks it;
        // otherwise it is numbered, and if an item of that numbered name, say "Songs 1.vtd", sits
        // beside the target it is moved into the backups and the next pass picks "Songs 2.vtd".
        if (!MakeUniqueName(backups.path, &name)) break;
        // A stray item of the chosen name beside the target joins the backups.
        FSRef stray;
        if (name == targetName || FSPathMakeRef(Join(targetFolder.path, name), &stray) != 0) break;
        if (int err = FSMoveObject(&stray, backups)) return err;
    }
    const std::string path = Join(backups.path, name);
    // A hard link shares the target's data, so the target stays in place, and after the rename
    // replaces the target's entry the link still holds the previous content.
    if (::link(i_target.path.c_str(), path.c_str()) != 0) {
        // File systems without hard links get a copy.
        if (int err = CopyFileData(i_target.path, path)) return err;
    }
    *backupPath = path;
    return 0;
}

// Sets the caller's reference back to the target, releases the lock and the temporary folder, and
// returns err unchanged; the user hears of it only when a temporary folder was used and err is
// neither 0 nor -1.
int CSafeSave::Abandon(int err) {
    LogFSRef("** origFile", i_target);
    LogFSRef("** safeFile", i_safeFile);
    if (i_targetP) *i_targetP = i_target;
    const bool usedTemp = i_tempInUseB;
    cleanup();
    if (usedTemp && err != 0 && err != -1) Report(err);
    return err;
}

// The flag is cleared after deleting, so a second call removes nothing; the lock is released
// first.
void CSafeSave::cleanup() {
    i_lockP.reset();
    if (i_tempInUseB) {
        LogFSRef("SafeSaveCleanup: par", i_tempFolder);
        FSrDeleteFolder(i_tempFolder, false, false);
        i_tempInUseB = false;
    }
}

void CSafeSave::Report(int err) const {
    SuperString message = SSLocalizeWithDefaultValue("err_saving", nullptr, nullptr,
                                                     "There was an error saving the file %s", "eek");
    // The target's name in curly quotes replaces "%s"; kFS_DuplicateName additionally gets the
    // send-log text appended.
    message.Replace("%s", i_targetName.Quoted(kEnquote_Curly));
    if (err == kFS_DuplicateName) message = AppendSendLog(message);
    ReportErr(message, err, false, true);
}

// ---------------------------------------------------------------------------
// Property-list files

int SafeSave_WriteData(FSRef* target, const ustring& bytes) {
    // Runs Start, write, Finish; failures after Start go through Abandon, which restores the
    // caller's reference and cleans up, while Finish cleans up by itself.
    try {
        CSafeSave save(target, false);
        if (int err = save.Start()) {
            LogErr("### Error safe save start", err);
            return err;
        }
        CFURLRef url = nullptr;
        if (int err = FSrCreateURL(save.GetSafeFile(), &url)) {
            LogErr("### Error create URL from safe save", err);
            return save.Abandon(err);
        }
        ScCFReleaser<CFURLRef> urlOwner(url);
        // The URL is only logged; the bytes are written through the safe file's path.
        CCFLog()(url);
        if (int err = WriteSafeFile(save.GetSafeFile().path, bytes)) {
            CCFLog()(url);
            return save.Abandon(err);
        }
        if (int err = save.Finish(false)) {
            LogErr("### Error finish safe save", err);
            return err;
        }
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

int Write_PList(const void* dictionary, FSRef* target, const CPlistFormat& format) {
    try {
        auto dict = static_cast<CFDictionaryRef>(dictionary);
        ustring bytes;
        // JSON uses the format's indent and date format; otherwise property-list data is built,
        // and data of length 0 fails with 1.
        if (format.i_jsonB) {
            CCFDictionary wrapper(const_cast<CFMutableDictionaryRef>(dict), true);
            bytes = wrapper.GetJSON(format.i_indent, format.i_dateFormat).utf8();
        } else {
            CCFData data;
            data.Set(dict);
            if (data.GetLength() == 0) {
                LogErr("### Error creating xml data", 1);
                return 1;
            }
            bytes.assign(data.GetBytePtr(), data.GetBytePtr() + data.GetLength());
        }
        if (!target || target->IsNull()) AssertAlert("cFile.IsValid()", __FILE__, __LINE__);
        FSRef none;
        // A null target is saved through an empty FSRef rather than a null pointer.
        return SafeSave_WriteData(target ? target : &none, bytes);
    } catch (...) {
        return MapCurrentException();
    }
}

CT_WritePList::CT_WritePList(CFDictionaryRef dictionary, const FSRef& target, const CPlistFormat& format)
    : i_dictRef(dictionary), i_target(target), i_format(format) {
    // Retained so the dictionary lives until the worker writes it, even after the caller releases
    // its own reference.
    if (i_dictRef) CFRetain(i_dictRef);
}

CT_WritePList::~CT_WritePList() {
    if (i_dictRef) CFRelease(i_dictRef);
}

int CT_WritePList::operator()(int status) {
    int result = status;
    // A nonzero status skips the write and is returned as is; the dictionary is released here and
    // nulled so the destructor does not release it again.
    if (status == 0) result = Write_PList(i_dictRef, &i_target, i_format);
    if (i_dictRef) CFRelease(i_dictRef);
    i_dictRef = nullptr;
    return result;
}

long Fork_WriteAndRelease_PList(const void* dictionary, const FSRef& target, const CPlistFormat& format) {
    auto* writer = new CT_WritePList(static_cast<CFDictionaryRef>(dictionary), target, format);
    // When call returns 0 the writer is deleted here, which releases the dictionary; otherwise its
    // id is returned.
    const long id = writer->call("No Kill: saving plist");
    if (id == 0) delete writer;
    return id;
}

bool Read_PList(const FSRef& file, CFDictionaryRef* out) {
    // out is set to null first, so it stays null on every failure.
    if (!out) return false;
    *out = nullptr;
    try {
        CFURLRef url = nullptr;
        if (int err = FSrCreateURL(file, &url)) {
            LogErr("creating URL from FSRef", err);
            return false;
        }
        // The URL is released when owner leaves scope, after the read has finished.
        ScCFReleaser<CFURLRef> owner(url);
        return Read_PList(CFURLRef(url), out);
    } catch (...) {
        return false;
    }
}

CMutex* GetJsonMutex() {
    // Made once, on the first call, through static initialisation, and never deleted; a creation
    // error is only printed.
    static CMutex* s_mutex = [] {
        auto* mutex = new CMutex;
        if (mutex->GetError()) std::puts("error creating json mutex");
        return mutex;
    }();
    return s_mutex;
}

// ---------------------------------------------------------------------------
// CFileRef's property-list members

namespace {

// The reference's file, or where it will be: a file not made yet is saved
// into its folder.
int TargetOf(const CFileRef& ref, FSRef* out) {
    // refP throws an int when the item cannot be resolved; an absolute path whose parent folder
    // exists still works, "/home/u/new.plist" with "/home/u" present giving an FSRef that holds
    // only that path.
    try {
        *out = *ref.refP();
        return 0;
    } catch (int err) {
        try {
            const std::string path = ref.path().utf8_cstr();
            FSRef folder;
            if (path.empty() || path[0] != '/' || FSPathMakeRef(ParentPath(path), &folder) != 0) return err;
            out->clear();
            out->path = path;
            return 0;
        } catch (int) {
            return err;
        }
    }
}

} // namespace

int CFileRef::WritePList(CFDictionaryRef dict, bool inBackground, const CPlistFormat& format) {
    FSRef target;
    if (int err = TargetOf(*this, &target)) return err;
    // In the background 0 is returned once the write is handed off; the write's own outcome is not
    // returned.
    if (inBackground) {
        Fork_WriteAndRelease_PList(dict, target, format);
        return 0;
    }
    const int err = Write_PList(dict, &target, format);
    // The saved file is a new object at the same place.
    if (err == 0 && !i_always_pathB) {
        try {
            SetRef(target);
        } catch (int) {
        }
    }
    return err;
}

int CFileRef::WritePList(CFDictionaryRef dict, bool inBackground) {
    return WritePList(dict, inBackground, CPlistFormat());
}

// A read that fails gives kFS_FileNotFound; an unresolvable reference gives its thrown code.
int CFileRef::GetAsPList(CFDictionaryRef* out) {
    try {
        const FSRef* ref = refP();
        return Read_PList(*ref, out) ? 0 : kFS_FileNotFound;
    } catch (int err) {
        return err;
    }
}

CFDictionaryRef CFileRef::CopyContentsAsDict() {
    UInt64 bytes = 0;
    // A size that cannot be read counts as 0, and size 0 gives a new empty mutable dictionary
    // without parsing; a failed parse throws its code.
    try {
        bytes = size();
    } catch (...) {
        bytes = 0;
    }
    if (bytes > 0) {
        CFDictionaryRef dict = nullptr;
        if (int err = GetAsPList(&dict)) throw err;
        return dict;
    }
    return CFDictionaryCreateMutable(0);
}

namespace {
int WriteDictSafely(CFDictionaryRef dict, const char* path) {
    FSRef target;
    // A path that does not resolve still becomes a target holding only the path, so a file not
    // made yet can be written.
    if (FSPathMakeRef(path, &target) != 0) {
        target.clear();
        target.path = path;
    }
    return Write_PList(dict, &target, CPlistFormat());
}
} // namespace

void InstallSafeSaveForDictionaries() {
    // Routes the dictionary-file writer through WriteDictSafely, so those files are written with
    // the safe save.
    SetDictFileWriter(&WriteDictSafely);
}
