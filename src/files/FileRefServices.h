#pragma once
// Smaller services around file references: the reformat question, the
// per-thread silence of expected look-up failures, self-deleting temporary
// items, URL conversion and the functors that sort, search and convert
// vectors of file-system references.

#include <QUrl>

#include <functional>

#include "files/CFileRef.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "threads/Alerts.h"

// Opens the object with its default application: 0, or 26 when none can.
int FSrLaunchInFinder(const FSRef& ref);

// -1 when a's date is earlier, 1 when later, 0 when equal: modification
// dates, or creation dates with the flag. Failures are thrown.
int FSrCompareFileDates(const FSRef& a, const FSRef& b, bool useCreationDate);

SuperString QUrl_GetPath(const QUrl& url);

// What the question about a volume says; the case-sensitive form is kept for
// callers that ask for it, but native volumes are never refused here.
class CPostDlg_WarnIfNeedsReformat : public CPostDialog {
public:
    explicit CPostDlg_WarnIfNeedsReformat(bool ntfs) : i_ntfsB(ntfs) {}
    void Show() override;
    SuperString Message() const;

    bool i_ntfsB;
};

// The address "Explain" opens.
extern const char* const kReformatHelpURL;

// Whether a volume of that file-system type is one the program cannot use:
// NTFS (any spelling of the driver) mounted read-only.
bool VolumeNeedsReformat(const SuperString& fsType, bool readOnly);
// The file-system type and read-only state of the volume holding a path,
// from the mount table; a status. Tests replace it (an empty function
// restores the mount table).
using FsFactsFn = std::function<int(const SuperString& path, SuperString* fsType, bool* readOnly)>;
void SetFsFactsLookup(FsFactsFn fn);
int GetFsFacts(const SuperString& path, SuperString* fsType, bool* readOnly);

// Deletes the item (a folder with its contents, never through the trash)
// when the scope ends; the outcome is ignored.
class ScFileDeleter {
public:
    ScFileDeleter() = default;
    explicit ScFileDeleter(const CFileRef& ref) : i_ref(ref) {}
    ~ScFileDeleter();
    ScFileDeleter(const ScFileDeleter&) = delete;
    ScFileDeleter& operator=(const ScFileDeleter&) = delete;

    CFileRef i_ref;
};

// Newest first; false when a date cannot be read.
struct FSr_ForEach_SortFilesByDate {
    bool i_useCreationDateB = false;
    bool operator()(const FSRef& a, const FSRef& b) const;
};

struct FSr_File_NotExists {
    bool operator()(const FSRef& ref) const;
};

// By name without case; counts a step of the open progress scope per
// comparison with the flag.
struct FSr_Sort_FileName_LessThan {
    bool i_countProgressB = false;
    bool operator()(const FSRef& a, const FSRef& b) const;
};

// The name equal, byte for byte in UTF-8.
struct FSr_Find_FileName_Match {
    const char* i_nameP = nullptr;
    bool operator()(const FSRef& ref) const;
};

// A menu item's text: the name without extension, safe-name substitutions
// undone, as UTF-8.
struct FSr_XForm_FS_to_MenuVec {
    ustring operator()(const FSRef& ref) const;
};

struct FSr_XForm_FS_to_SString {
    SuperString operator()(const FSRef& ref) const;
};

struct FSr_FindIf_Equal {
    const FSRef* i_refP = nullptr;
    bool operator()(const FSRef& ref) const;
};
