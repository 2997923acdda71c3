#pragma once
// The song importer for files and folders: made on the main thread, it adds
// everything it was given inside its constructor; the caller then reads the
// last added item and destroys it. Every file is classified by its
// extension; an audio file and a CD+G file of one name become one song.
//
// Folders are walked without following a folder twice (a symbolic link may
// lead back up the tree) and without making anything on the way.

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/SuperString.h"
#include "files/FolderListing.h"
#include "platform/files/FSRef.h"
#include "songs/SongFileTypes.h"

class CDlgProgress;
class CFileRef;
class CPlayList;
class CPlayListItem;
class CSongDatabase;
class CSongImporter;
class SDB_Selection;

// One folder level of the add loop.
struct CSI_FolderContext {
    CSongDatabase* i_dbP = nullptr;
    CSongImporter* i_importerP = nullptr;
    FSRef i_parRef;
    // The folder whose files are being added; null when none is known.
    FSRef* i_parRefP = nullptr;
    CSI_FolderContext* i_parentP = nullptr;
    CPlayList* i_targetP = nullptr;
    SDB_Selection* i_tagSelP = nullptr;
    // The working name-template choice of this level and the one it began with.
    short* i_templateWordP = nullptr;
    short i_templateWord = 0;
    bool i_scanTagsB = true;
    bool i_addDuplicatesB = true;
    bool i_copyB = false;
    // The add phase's progress (null without a user interface), the shared
    // count of visited items and the time the progress last showed a file.
    CDlgProgress* i_progressP = nullptr;
    unsigned long* i_fileCountP = nullptr;
    double* i_lastProgressP = nullptr;
};

// With a progress and show, the progress shows name and stands at index.
void LogFileName(CDlgProgress* progress, unsigned index, bool show, const char* label,
                 const SuperString& name);

class CSongImporter {
public:
    // Adds the files (main thread).
    CSongImporter(const std::vector<FSRef>& files, bool scanTags, bool addDuplicates, CPlayList* target,
                  bool copy);
    // Clears the LCD message and, unless the application quits, asks for a
    // library save.
    virtual ~CSongImporter();
    CSongImporter(const CSongImporter&) = delete;
    CSongImporter& operator=(const CSongImporter&) = delete;

    void Init(CPlayList* target);
    void AddToLibrary(const std::vector<FSRef>& files, bool scanTags, bool addDuplicates, CPlayList* target,
                      bool copy);
    CPlayListItem* GetLastAddedPliP() const { return i_lastAddedP; }
    void SetLastAddedPliP(CPlayListItem* item) { i_lastAddedP = item; }
    void OldImport() {}
    // The rip, encode and zip queues of a selection import are empty.
    virtual bool QuesCompleted() { return true; }
    // One file, or a folder and everything below it. Throws a status that
    // ends the whole import.
    void AddFileOrFolder(CSI_FolderContext& context, const FSRef& item);

    // What the last import did, for its caller and the log: items counted,
    // songs added.
    unsigned long GetCount() const { return i_count; }
    unsigned long GetAddedCount() const { return i_added; }
    // The import's own playlist while it lives (-2: none).
    unsigned long GetImportPlaylistID() const { return i_importPlID; }

private:
    // A plain file of a folder as its listing found it.
    struct ListedFile {
        std::string name;
        FSRef ref;
    };
    // Counts the item: 1, or a folder with everything below it.
    void CountItems(const FSRef& item);
    // Counts what the folder holds, everything below it too, the first time
    // the folder is met.
    void CountFolder(const FSRef& folder);
    // A listed item of a walked folder: its name and kind come with it.
    void AddListedItem(CSI_FolderContext& context, const FSrListedItem& item);
    // A folder is walked, a file added; a link is added as the file it leads
    // to, a link to a folder is not followed.
    void AddItemOfMode(CSI_FolderContext& context, const FSRef& item, mode_t mode, OSType type,
                       const SuperString& name);
    // The count so far on the counting progress, unless shown less than
    // 0.1 s ago (at the end: always).
    void ShowCount(bool atEnd);
    void AddFile(CSI_FolderContext& context, const FSRef& file, OSType type, const SuperString& name);
    void AddFolder(CSI_FolderContext& context, const FSRef& folder);
    // The file of the role that belongs with file, found as the songs find
    // their companions (the same base name with the role's extensions, case
    // aside; graphics also one folder up), from names listed once a folder.
    int FindCompanion(const FSRef& file, SDB_SongFileType role, FSRef* out);
    // The plain files of a folder by their case-folded names.
    const std::unordered_map<std::string, ListedFile>& FolderNames(const std::string& folder);
    // Keeps the plain files of a listed folder for FolderNames.
    void KeepFolderNames(const std::string& folder, const std::vector<FSrListedItem>& items);
    // True the first time the folder (by device and inode) is met.
    bool FirstVisit(std::set<std::pair<dev_t, ino_t>>& seen, const FSRef& folder);

    CSongDatabase* i_dbP = nullptr;
    bool i_optionKeyB = false;
    short i_templateWord = 0;
    unsigned long i_importPlID = static_cast<unsigned long>(-2);
    unsigned long i_targetPlID = static_cast<unsigned long>(-2);
    SDB_Selection* i_selP = nullptr;
    CPlayListItem* i_lastAddedP = nullptr;
    unsigned long i_count = 0;
    unsigned long i_added = 0;
    CDlgProgress* i_countProgressP = nullptr;
    double i_lastCountT = 0;
    unsigned long i_progressTicks = 0;
    std::set<std::pair<dev_t, ino_t>> i_countSeen;
    std::set<std::pair<dev_t, ino_t>> i_walkSeen;
    std::map<std::string, std::unordered_map<std::string, ListedFile>> i_folderNames;
};

// The application's loading flag, raised while the add loop runs: the song
// store then keeps the texts as they come, and windows and lists do not save
// on every change. The application installs the setter at start-up; it
// answers the flag's old value.
void SetImportLoadingFlag(bool (*setLoading)(bool on));

// While one lives, importers pass over the files it names (by device and
// inode): the orphan scan leaves the files the library has alone. Main
// thread; scopes do not nest.
class ScImportPassOver {
public:
    explicit ScImportPassOver(std::set<std::pair<dev_t, ino_t>> files);
    ~ScImportPassOver();
    ScImportPassOver(const ScImportPassOver&) = delete;
    ScImportPassOver& operator=(const ScImportPassOver&) = delete;
    // Whether an importer passes over the file now.
    static bool Has(const FSRef& file);

private:
    std::set<std::pair<dev_t, ino_t>> i_files;
};

// ---- The questions before an import and the admission of dropped items.
// Whether the metadata comes from tags (true) or from file names; false
// when the user cancelled.
bool ShouldScanTags(bool* tags);
// Whether the files are copied into the music folder; false when cancelled.
bool CopyOrReference(bool* copy);
// 0 accepts the dropped item; -1 refused or cancelled (silent); another
// status is shown. copy may be switched on for the rest of the import.
short VerifyAddFileOkay(bool optionKey, bool& copy, CFileRef& file);
// The tag pulls still waiting after imports end without pulling (the
// library goes away).
void StopTagPullsAfterImport();
// Tests only: forgets the Desktop and Downloads warnings of this run.
void ResetImportWarnings();
