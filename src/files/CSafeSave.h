#pragma once
// Saving files that must never be left half-written: the new content goes
// into a fresh file in the program's temporary folder on the target's own
// volume and takes the target's place only when it is complete, so the
// target is always the previous or the new version. Saves of one path are
// serialised by a per-path lock; dictionaries are stored through
// Write_PList as XML property lists or JSON text, both saved this way.

#include <functional>
#include <memory>

#include "files/CFileRef.h"
#include "foundation/CCFJSON.h"
#include "threads/CMutex.h"
#include "threads/CT_Preemptive.h"

// How Write_PList stores a dictionary. Indent and date form are for JSON.
struct CPlistFormat {
    bool i_jsonB = false;
    // -1: one line; n >= 0: one line per item, starting at n tabs.
    int i_indent = 0;
    JSON_DateFormatType i_dateFormat = kJSONDate_ISO8601;

    CPlistFormat() = default;
    explicit CPlistFormat(bool json, int indent = 0, JSON_DateFormatType dates = kJSONDate_ISO8601)
        : i_jsonB(json), i_indent(indent), i_dateFormat(dates) {}
};

// Holds the lock of one path for its life. Paths that differ only in letter
// case share one lock; the lock is recursive.
class ScFileMutex {
public:
    explicit ScFileMutex(const SuperString& path);
    ~ScFileMutex();
    ScFileMutex(const ScFileMutex&) = delete;
    ScFileMutex& operator=(const ScFileMutex&) = delete;

private:
    SuperString i_path;
    CMutex* i_mutexP;
};

// One safe save: construct, Start, write into the file the target now names,
// Finish. Any failure leaves the previous version in the target's place.
class CSafeSave {
public:
    // No file-system work. The target may name a file that does not exist
    // yet, as long as its folder does.
    explicit CSafeSave(FSRef* target, bool copyTarget = false);
    ~CSafeSave();
    CSafeSave(const CSafeSave&) = delete;
    CSafeSave& operator=(const CSafeSave&) = delete;

    // Takes the path's lock and makes the file to write; afterwards the
    // target names it.
    int Start();
    // Puts the written file in the target's place, the previous version
    // going into "<name> [Backups]" beside it with keepBackup. Cleans up and
    // reports a failure to the user.
    int Finish(bool keepBackup);
    // Gives up after a failed write: the target names the previous version
    // again, the temporary folder is deleted, the failure reported. Answers
    // err.
    int Abandon(int err);
    // Releases the lock and deletes the temporary folder this save made.
    void cleanup();

    const FSRef& GetSafeFile() const { return i_safeFile; }
    bool UsesTempFolder() const { return i_tempInUseB; }

private:
    int StartTempFolder(short volume, const FSRef& folder);
    int ReplaceTarget(bool keepBackup);
    int MakeBackup(const FSRef& targetFolder, std::string* backupPath);
    void Report(int err) const;

    FSRef* i_targetP;
    FSRef i_target;
    FSRef i_safeFile;
    FSRef i_tempFolder;
    SuperString i_tempFolderName;
    SuperString i_targetName;
    bool i_tempInUseB = false;
    bool i_copyTargetB;
    SuperString i_safeFileName;
    std::unique_ptr<ScFileMutex> i_lockP;
};

// Saves the bytes as the whole content of the file target names (which
// need not exist yet); 0 or the failing step's status, the previous content
// kept on failure. On success target names the saved file.
int SafeSave_WriteData(FSRef* target, const ustring& bytes);
// 0, 1 when the dictionary cannot be expressed, else the failing step's
// status. On failure the target keeps its previous content. On success
// target names the saved file.
int Write_PList(const void* dictionary, FSRef* target, const CPlistFormat& format);
// Writes on a "No Kill: " fork; the dictionary is retained until then. The
// fork id, 0 when the fork could not start.
long Fork_WriteAndRelease_PList(const void* dictionary, const FSRef& target, const CPlistFormat& format);
// True when the file holds a dictionary (XML, binary or JSON); *out +1.
bool Read_PList(const FSRef& file, CFDictionaryRef* out);
// Start-up: dictionaries that the base writes to files by URL (Write_PList
// of foundation/CCFPropertyList.h) are saved this way too.
void InstallSafeSaveForDictionaries();
// A process-wide lock made at first use; no file operation takes it.
CMutex* GetJsonMutex();

// The background writer: owns a retain of the dictionary.
class CT_WritePList : public CT_Preemptive {
public:
    CT_WritePList(CFDictionaryRef dictionary, const FSRef& target, const CPlistFormat& format);
    ~CT_WritePList() override;
    int operator()(int status) override;

private:
    CFDictionaryRef i_dictRef;
    FSRef i_target;
    CPlistFormat i_format;
};

// Test seam: asked at the named steps of a save ("write" halfway through the
// data, "replace" before the new file takes the target's place, "backup"
// once the previous version is in the backups folder); a non-zero answer
// fails that step with that status. Null for none.
using SafeSaveFaultHook = std::function<int(const char* step)>;
void SetSafeSaveFaultHook(SafeSaveFaultHook hook);
