// The files importer: counting and admitting the dropped items, then adding
// every file (and every file below every folder) in name order.

#include "storage/CSongImporter.h"

#include <sys/stat.h>

#include <QString>

#include <algorithm>
#include <memory>

#include "files/CFileRef.h"
#include "files/FileRefServices.h"
#include "files/FileServices.h"
#include "files/FolderListing.h"
#include "files/ModifierKeys.h"
#include "files/ProcessGuards.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/LibraryPrefs.h"
#include "library/SDB_SortCompare.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "platform/cf/CFDate.h"
#include "platform/files/ScResolvedFolders.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongMetaHooks.h"
#include "storage/SDB_SaveXML.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CT_Timer.h"
#include "threads/CThreads.h"

namespace {

// All bits set in an unsigned long: passed wherever no ID is given, as for the new import
// playlist, each new song and each new playlist item.
constexpr unsigned long kNoID = static_cast<unsigned long>(-1);

// The main log's switch, as it was when the scope began, put back at its
// end: whatever a file's step turned off (or on) does not outlast it.
class ScKeepMainLog {
public:
    // Reads the current switch, taken as off when there is no application object; the destructor
    // then writes nothing back either.
    ScKeepMainLog() : i_onB(gApp && gApp->Logging(kLogType_Enable)) {}
    ~ScKeepMainLog() {
        if (gApp) gApp->SetLogging(kLogType_Enable, i_onB);
    }
    ScKeepMainLog(const ScKeepMainLog&) = delete;
    ScKeepMainLog& operator=(const ScKeepMainLog&) = delete;

private:
    bool i_onB;
};

// A progress of the import, shown by the user interface when one is
// installed (main thread only) and closed with its scope.
class ScImportProgress {
public:
    // A progress is only made on the main thread with a user interface installed, so get() may
    // return null and every caller checks it before use.
    ScImportProgress(const char* name, const SuperString& title, const SuperString& message) {
        i_uiP = IsMainThread() ? CSongDatabase::GetUi() : nullptr;
        if (i_uiP) i_progressP = i_uiP->NewScopeProgress(name, title);
        if (i_progressP) i_progressP->Message(message, false);
    }
    ~ScImportProgress() { Close(); }
    ScImportProgress(const ScImportProgress&) = delete;
    ScImportProgress& operator=(const ScImportProgress&) = delete;
    // Close can run twice, first by hand and then from the destructor: the cleared pointer makes
    // the second call do nothing.
    void Close() {
        if (i_progressP) i_uiP->CloseScopeProgress(i_progressP);
        i_progressP = nullptr;
    }
    CDlgProgress* get() const { return i_progressP; }

private:
    ILibraryUi* i_uiP = nullptr;
    CDlgProgress* i_progressP = nullptr;
};

// A stable sort; with a progress and more than 100 items it says so and
// every comparison advances the progress through the estimated count. The
// caller puts the progress's text and range back.
template <class Item, class Less>
void SortShown(std::vector<Item>& items, Less less, CDlgProgress* progress) {
    // A missing progress or 100 items or fewer get a plain stable sort, with no message and no
    // change to the range.
    if (!progress || items.size() <= 100) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    progress->Message(FromUTF8("Sorting file names…"), false);
    // The range is the estimated number of comparisons from CalcSortSize, so the bar nears its end
    // as the sort finishes.
    progress->SetMinMax(0, long(CalcSortSize(items.size())));
    // The wrapper only counts and forwards each comparison, so the order is the same as without a
    // progress; equal items keep their input order.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        progress->Inc(false, false, false);
        return less(a, b);
    });
}

constexpr UInt32 kKey_DateAdded = 0x44416464; // 'DAdd'

// Packs the four characters with the first in the highest byte, so a quoted four-character
// extension can be compared with a file's type code.
constexpr OSType FCC(const char (&text)[5]) {
    return (OSType(UInt8(text[0])) << 24) | (OSType(UInt8(text[1])) << 16) | (OSType(UInt8(text[2])) << 8) |
           OSType(UInt8(text[3]));
}

bool IsType(OSType code, const char (&text)[5]) {
    return Is_OSType(code, FCC(text));
}

bool IsGraphicsType(OSType code) {
    return IsType(code, ".cdg") || IsType(code, ".mcg") || IsType(code, ".ncg");
}

bool IsBinImage(OSType code) {
    return IsType(code, ".bin") || IsType(code, "rbin");
}

bool IsLyricType(OSType code) {
    return IsType(code, ".kdn") || IsType(code, ".ktp") || IsType(code, ".lrc") || IsType(code, ".kbp") ||
           IsType(code, ".fly");
}

// UltraStar lyrics come with the lyric formats: until then no ".txt" is one.
bool IsUltraStar(const FSRef&) {
    // Always false for now, so the ".txt" test in AddFile never picks the lyric kind.
    return false;
}

// The name without the text from its last ".".
SuperString WithoutExtension(const SuperString& name) {
    // Splits at the last dot: "Song.mp3" gives "Song", "a.b.c" gives "a.b", and a name with no dot
    // comes back unchanged.
    const std::string text = name.utf8_cstr();
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? name : FromUTF8(text.substr(0, dot));
}

std::string Folded(const std::string& name) {
    // Qt case folding makes these the keys of the folder name maps, so companion lookups ignore
    // case.
    return QString::fromStdString(name).toCaseFolded().toStdString();
}

// The name without its last extension.
std::string BaseName(const std::string& name) {
    const size_t dot = name.rfind('.');
    // Unlike WithoutExtension, a name whose only dot is its first character stays whole: ".cdg"
    // stays ".cdg", and "x.tar.gz" gives "x.tar".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The folder's items, sorted by name without case, each looked at once;
// empty when it cannot be listed. Nothing is made.
std::vector<FSrListedItem> ListFolder(const FSRef& folder, CDlgProgress* progress) {
    std::vector<FSrListedItem> items;
    if (int err = FSrListFolder(folder, items)) {
        // Its songs stay out of the library; the rest of the import goes on.
        Logf("### Error reading the folder <%s>: %d\n", folder.path.c_str(), err);
        return {};
    }
    // Each item's name is taken once: a folder of 100,000 files is otherwise
    // asked for names millions of times while it is sorted.
    std::vector<SuperString> keys;
    keys.reserve(items.size());
    for (const FSrListedItem& item : items) keys.push_back(FromUTF8(item.name));
    // The indices are sorted instead of the items, so the sort only swaps numbers and each
    // comparison uses the names made once above.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    SortShown(
        order, [&](size_t a, size_t b) { return CFStringLess(keys[a].ref(), keys[b].ref(), false); },
        progress);
    std::vector<FSrListedItem> sorted;
    sorted.reserve(items.size());
    // Each item is moved out in sorted order; the unsorted vector is not read again.
    for (size_t i : order) sorted.push_back(std::move(items[i]));
    return sorted;
}

// Pulls the tags of the songs an import added, once the library is neither
// dirty nor being saved (or only one song waits).
class CT_PullMetaAfterSave;
// The timers still waiting (main thread).
std::set<CT_PullMetaAfterSave*> s_pendingPulls;

class CT_PullMetaAfterSave : public CT_Timer {
public:
    // Each timer enters the pending set so StopTagPullsAfterImport can reach it. It owns the
    // selection and deletes it when destroyed.
    CT_PullMetaAfterSave(CSongDatabase* db, SDB_Selection* sel)
        : CT_Timer("CT_PullMetaAfterSave", 0.5, true), i_dbP(db), i_selP(sel) {
        s_pendingPulls.insert(this);
    }
    ~CT_PullMetaAfterSave() override {
        s_pendingPulls.erase(this);
        delete i_selP;
    }
    // Stops for good: the selection goes now, with its list still there.
    void Stop() {
        // After Kill the selection is deleted and nulled, so a later call returns at once and the
        // destructor deletes nothing twice.
        Kill();
        delete i_selP;
        i_selP = nullptr;
    }
    // Returns 0 while the library is dirty or saving, so the pull waits for a later call. A
    // selection of one song pulls at once. The same end value is returned after pulling as when
    // the timer is stopped.
    int operator()() override {
        if (i_killB || !i_selP) return -613;
        if (i_selP->size() != 1 && (i_dbP->IsDirty() || IsSaving(i_dbP, true, nullptr, nullptr))) return 0;
        // The adding flag is raised only while PullMeta runs and is put back when the scope ends.
        CSongDatabase::ScMutexFlag adding(&i_dbP->i_addingToLibB, true);
        i_dbP->PullMeta(*i_selP);
        return -613;
    }

private:
    CSongDatabase* i_dbP;
    SDB_Selection* i_selP;
};

// Installed by SetImportLoadingFlag; while it is null the loading scope changes nothing.
bool (*s_setLoading)(bool on) = nullptr;

// The application's loading flag raised for the scope.
class ScImportLoading {
public:
    // Whatever the setter returns when raising the flag is passed back to it when the scope ends.
    ScImportLoading() : i_savedB(s_setLoading ? s_setLoading(true) : false) {}
    ~ScImportLoading() {
        if (s_setLoading) s_setLoading(i_savedB);
    }
    ScImportLoading(const ScImportLoading&) = delete;
    ScImportLoading& operator=(const ScImportLoading&) = delete;

private:
    bool i_savedB;
};

// The files importers pass over now; null while no scope lives.
const std::set<std::pair<dev_t, ino_t>>* s_passOverP = nullptr;

} // namespace

void SetImportLoadingFlag(bool (*setLoading)(bool on)) {
    s_setLoading = setLoading;
}

// The pointer refers to the set of the newest scope, and the end of any scope clears it.
ScImportPassOver::ScImportPassOver(std::set<std::pair<dev_t, ino_t>> files) : i_files(std::move(files)) {
    s_passOverP = &i_files;
}

ScImportPassOver::~ScImportPassOver() {
    s_passOverP = nullptr;
}

// A file is known by its device and inode. An inode of 0 means the reference was not filled, so
// the path is looked up with stat, which follows links. A file that cannot be looked up is not
// passed over, and neither is any file when no scope lives or its set is empty.
bool ScImportPassOver::Has(const FSRef& file) {
    if (!s_passOverP || s_passOverP->empty()) return false;
    std::pair<dev_t, ino_t> id{file.dev, file.ino};
    if (id.second == 0) {
        struct stat info {};
        if (::stat(file.path.c_str(), &info) != 0) return false;
        id = {info.st_dev, info.st_ino};
    }
    return s_passOverP->count(id) != 0;
}

void StopTagPullsAfterImport() {
    // Each timer is stopped, not deleted: it leaves the set only when it is destroyed.
    for (CT_PullMetaAfterSave* timer : s_pendingPulls) timer->Stop();
}

// Construction runs the whole import, so the object exists only for its destructor's final save.
CSongImporter::CSongImporter(const std::vector<FSRef>& files, bool scanTags, bool addDuplicates, CPlayList* target,
                             bool copy) {
    Init(target);
    AddToLibrary(files, scanTags, addDuplicates, target, copy);
}

CSongImporter::~CSongImporter() {
    // The message line is cleared, and the library is saved unless the application is shutting
    // down.
    if (i_dbP) {
        i_dbP->LCD_Message(SuperString());
        if (!(gApp && gApp->IsShutdown())) i_dbP->SaveXML(false, 0, nullptr, nullptr);
    }
    delete i_selP;
}

void CSongImporter::Init(CPlayList* target) {
    // Minus two marks "no playlist" for both IDs, apart from kNoID; it is set again wherever an
    // import playlist is dropped.
    i_importPlID = i_targetPlID = static_cast<unsigned long>(-2);
    i_templateWord = 0;
    i_lastAddedP = nullptr;
    // The Option key is read once, at the start, and passed to every VerifyAddFileOkay check; the
    // beep tells the user it was seen.
    i_optionKeyB = check_key_down(kKeyMask_Option);
    if (i_optionKeyB) SysBeep();
    if (!i_selP) i_selP = new SDB_Selection(target);
    // The target's own database is used when it has one, and the default database otherwise.
    i_dbP = target && target->GetDB() ? target->GetDB() : CSongDatabase::Get();
}

const std::unordered_map<std::string, CSongImporter::ListedFile>& CSongImporter::FolderNames(
    const std::string& folder) {
    // One listing per folder path for the importer's whole life. A folder that cannot be listed is
    // cached as an empty map, so it is not tried again. The returned reference stays valid because
    // unordered_map elements do not move when the map grows.
    const auto known = i_folderNames.find(folder);
    if (known != i_folderNames.end()) return known->second;
    std::vector<FSrListedItem> items;
    FSRef ref;
    if (FSPathMakeRef(folder, &ref) != 0 || FSrListFolder(ref, items) != 0) items.clear();
    KeepFolderNames(folder, items);
    return i_folderNames[folder];
}

void CSongImporter::KeepFolderNames(const std::string& folder, const std::vector<FSrListedItem>& items) {
    // The first listing kept for a path wins, whether it came from AddFolder or FolderNames; later
    // calls for that path change nothing.
    auto [at, made] = i_folderNames.try_emplace(folder);
    if (!made) return;
    for (const FSrListedItem& item : items) {
        // Folders are left out: only files can be companions.
        if (S_ISDIR(item.mode)) continue;
        // Of names that differ in case only the first listed is taken.
        at->second.try_emplace(Folded(item.name), ListedFile{item.name, item.ref});
    }
}

// Example: for "/m/a/Song.cdg" asked for audio, the folder is "/m/a", the own name "Song.cdg" and
// the base "Song". The candidates are "Song" plus each audio extension, in GetAudioExt order. The
// first candidate that is listed and still verifies is returned. Otherwise the result is
// kFS_FileNotFound, and a path with no slash finds nothing.
int CSongImporter::FindCompanion(const FSRef& file, SDB_SongFileType role, FSRef* out) {
    const size_t slash = file.path.rfind('/');
    if (slash == std::string::npos) return kFS_FileNotFound;
    const std::string folder = slash == 0 ? std::string("/") : file.path.substr(0, slash);
    const std::string own = file.path.substr(slash + 1);
    const std::string base = BaseName(own);
    std::vector<std::pair<std::string, bool>> candidates; // name, one folder up
    if (role == SDB_SongFile_AUDIO) {
        for (size_t i = 0; i < GetAudioExtSize(); ++i) {
            const std::string name = base + GetAudioExt(i);
            candidates.emplace_back(name, false);
            // A candidate containing "_Soft.mp3" also brings a "_Master.mp3" twin: the five
            // characters "_Soft" are replaced, so "Song_Soft.mp3" adds "Song_Master.mp3".
            const size_t soft = name.find("_Soft.mp3");
            if (soft != std::string::npos) candidates.emplace_back(std::string(name).replace(soft, 5, "_Master"), false);
        }
    } else {
        // Each graphics extension is tried first in the file's own folder and then one folder up.
        for (const char* ext : {".cdg", ".mcg", ".ncg"}) {
            candidates.emplace_back(base + ext, false);
            candidates.emplace_back(base + ext, true);
        }
    }
    const size_t upSlash = folder.rfind('/');
    // One folder up from "/m/a" is "/m". From "/m" or "/" it is "/".
    const std::string upper = upSlash == std::string::npos || upSlash == 0 ? std::string("/") : folder.substr(0, upSlash);
    for (const auto& [name, up] : candidates) {
        const std::string& where = up ? upper : folder;
        const auto& names = FolderNames(where);
        const auto hit = names.find(Folded(name));
        if (hit == names.end()) continue;
        // In its own folder a file never matches itself; the check compares against the listed
        // name exactly as it was listed.
        if (!up && hit->second.name == own) continue;
        // As the folder was listed: a companion gone since is not found.
        if (FSVerifyRef(hit->second.ref) != 0) continue;
        *out = hit->second.ref;
        return 0;
    }
    return kFS_FileNotFound;
}

bool CSongImporter::FirstVisit(std::set<std::pair<dev_t, ino_t>>& seen, const FSRef& folder) {
    // True only the first time a device and inode pair goes into this set. Counting and walking
    // keep separate sets, so each visits every folder once.
    return seen.insert({folder.dev, folder.ino}).second;
}

void CSongImporter::CountItems(const FSRef& item) {
    // Every dropped item counts, so i_count later serves as the range of the adding progress.
    ++i_count;
    // The clock is asked only every 32 items.
    if (i_countProgressP && (i_count & 31) == 0) ShowCount(false);
    // A link is counted as one item: it is not walked.
    struct stat info {};
    // lstat does not follow links, so a link to a folder is counted as one item. An item that
    // cannot be looked up is counted but not walked.
    if (::lstat(item.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    CountFolder(item);
}

void CSongImporter::CountFolder(const FSRef& folder) {
    // A folder already counted adds nothing. A folder that cannot be listed adds nothing beyond
    // the count its parent gave it.
    if (!FirstVisit(i_countSeen, folder)) return;
    // Counting needs no order, and of each item only whether it is a folder.
    std::vector<FSrListedItem> children;
    if (FSrListFolder(folder, children, false) != 0) return;
    for (const FSrListedItem& child : children) {
        ++i_count;
        if (i_countProgressP && (i_count & 31) == 0) ShowCount(false);
        if (!S_ISDIR(child.mode)) continue;
        FSRef inner;
        // A fresh reference is made from the child's path so that it carries the device and inode
        // that FirstVisit needs.
        if (FSPathMakeRef(child.ref.path, &inner) != 0) continue;
        CountFolder(inner);
    }
}

// Between the periodic calls the text changes at most every 0.1 seconds. The final call always
// shows the total.
void CSongImporter::ShowCount(bool atEnd) {
    if (!i_countProgressP) return;
    const double now = CFAbsoluteTimeGetCurrent();
    if (!atEnd && now - i_lastCountT <= 0.1) return;
    i_lastCountT = now;
    SuperString text = SSLocalize("Counting: ", "enumerate the number of items");
    text.append_cstr(std::to_string(i_count).c_str());
    i_countProgressP->Message(text, false);
}

void LogFileName(CDlgProgress* progress, unsigned index, bool show, const char*, const SuperString& name) {
    // With no progress, or when show is false, nothing changes. Otherwise the bar moves to the
    // index and the name is shown.
    if (!progress || !show) return;
    progress->Message(name, false);
    progress->SetValue(long(index));
}

void CSongImporter::AddToLibrary(const std::vector<FSRef>& files, bool scanTags, bool addDuplicates,
                                 CPlayList* target, bool copy) {
    // The import runs on the main thread only, which the progress scopes and the pending timer set
    // rely on.
    AssertMainThread_PleaseCrash();
    CSongDatabase* db = i_dbP;
    if (!db) return;
    CPlayList* library = db->GetPlayList(kSourceDB_LIBRARY);
    if (!library) {
        AssertAlert("libraryP", __FILE__, __LINE__);
        return;
    }

    // Every file of a walked folder lies in it: its path is resolved once.
    ScResolvedFolders resolvedFolders;

    // The import's own playlist, when asked for, is where the songs go.
    CPlayList* importList = nullptr;
    if (PrefBool("Create Playlist on Import", false)) {
        // The playlist is named "Added:" plus the current time in short pretty form. It is added
        // to the database before counting, so a failed count has to delete it again.
        SuperString name = SSLocalize("Added:", "as in, this was put in or entered or inputted");
        SuperString when;
        when.Set(CFAbsoluteTimeGetCurrent(), kSS_Time_Pretty_Short);
        name.append_cstr(" ");
        name.append(when);
        importList = new_CPlayLstP(db, kSourceDB_PLAYLIST, nullptr, kNoID);
        importList->SetName(name);
        db->AddPlayList(importList);
        i_importPlID = importList->GetID();
    }
    // With an import playlist, the songs go there and not into the caller's target; a non-library
    // target then receives the import playlist's contents near the end.
    CPlayList* loopTarget = importList ? importList : target;
    if (target) i_targetPlID = target->GetID();

    // Collects the library items whose tags are pulled after the import. It is deleted on every
    // early return, or handed to a CT_PullMetaAfterSave timer, which then owns it.
    auto* tagSel = new SDB_Selection(library);
    i_templateWord = 0;
    // Compared after adding: exactly one more song makes the single-song auto-play possible.
    const long songsBefore = db->size(kSize_ALL);

    // Counting: every dropped item must be admitted first.
    i_count = 0;
    i_countSeen.clear();
    int failure = 0;
    {
        const SuperString counting = SSLocalize("Counting: ", "enumerate the number of items");
        ScImportProgress progress("AddToLibrary Counting", SSLocalize("Adding to Library…"), counting);
        i_countProgressP = progress.get();
        i_lastCountT = i_countProgressP ? CFAbsoluteTimeGetCurrent() : 0;
        // Each dropped item is admitted before it is counted, and the first refusal stops the
        // loop. No song is added in that case. A failure of -1 ends the import without an alert.
        for (const FSRef& item : files) {
            IdleGraphics_IfMain("AddToLibrary 0.5");
            CFileRef ref(item);
            failure = VerifyAddFileOkay(i_optionKeyB, copy, ref);
            if (failure) break;
            CountItems(item);
        }
        ShowCount(true);
        // Cleared before the progress scope closes, because ShowCount and CountItems read it.
        i_countProgressP = nullptr;
    }
    if (failure) {
        if (failure != -1) MessageAlert(MacErrToStr(failure));
        delete tagSel;
        if (importList) delete_CPlayLstP(importList);
        i_importPlID = static_cast<unsigned long>(-2);
        return;
    }

    // The import waits here, showing a progress when a user interface exists, until the database's
    // sort tasks end.
    if (db->IsSorting(false)) {
        const SuperString waiting = FromUTF8("Waiting for sort tasks…");
        ScImportProgress progress("AddToLibrary: Waiting for sort tasks", waiting, waiting);
        db->WaitForSorting();
    }

    // The log switch as it stands here is put back when AddToLibrary returns, however the steps
    // below leave it.
    ScKeepMainLog keepLog;
    const SuperString addingText = SSLocalize("Adding to Library…");
    ScImportProgress addingProgress("AddToLibrary: Adding", SSLocalize("One Moment Please"), addingText);
    CDlgProgress* progress = addingProgress.get();
    std::vector<FSRef> sorted = files;
    if (sorted.size() >= 2) {
        SortShown(sorted, FSr_Sort_FileName_LessThan(), progress);
        // Only a sort of more than 100 items with a progress changed the message and range, so
        // only then are they put back.
        if (progress && sorted.size() > 100) {
            progress->Message(addingText, false);
            progress->SetMinMax(0, 0);
        }
    }
    // The range covers every counted item, folders and skipped files included, matching the file
    // count that AddFileOrFolder and AddListedItem raise.
    if (progress) progress->SetMinMax(0, long(i_count));

    unsigned long fileCount = 0;
    double lastProgress = 0;
    CSI_FolderContext top;
    top.i_dbP = db;
    top.i_importerP = this;
    if (!sorted.empty()) {
        // The top context's parent is the parent of the first sorted item, and it serves as the
        // parent of every dropped item.
        CFileRef first(sorted.front());
        if (first.GetParent(&top.i_parRef) == 0) top.i_parRefP = &top.i_parRef;
    } else {
        AssertAlert("!vec.empty()", __FILE__, __LINE__);
    }
    SS_ASSERT(top.i_parRefP != nullptr);
    top.i_targetP = loopTarget;
    top.i_tagSelP = tagSel;
    // The top level points at the importer's own template word, so a choice made among the dropped
    // files carries on to the next one.
    top.i_templateWordP = &i_templateWord;
    top.i_templateWord = i_templateWord;
    top.i_scanTagsB = scanTags;
    top.i_addDuplicatesB = addDuplicates;
    top.i_copyB = copy;
    top.i_progressP = progress;
    top.i_fileCountP = &fileCount;
    top.i_lastProgressP = &lastProgress;

    i_added = 0;
    i_progressTicks = 0;
    i_walkSeen.clear();
    bool ended = false;
    {
        ScImportLoading loading;
        CSongDatabase::ScMutexFlag adding(&db->i_addingToLibB, true);
        try {
            // An int thrown from below ends the import here: a disc that cannot be added, or the
            // user's cancel from the template step. An allocation failure or another standard
            // exception ends it too. The songs already added stay.
            for (const FSRef& item : sorted) AddFileOrFolder(top, item);
        } catch (int err) {
            LogErr("adding to the library", err);
            ended = true;
        } catch (const std::bad_alloc&) {
            LogErr("adding to the library", -41);
            ended = true;
        } catch (const std::exception&) {
            LogErr("adding to the library", -5361);
            ended = true;
        }
    }
    if (ended) {
        // The songs added so far stay; an empty import playlist does not.
        if (importList && importList->size() == 0) {
            delete_CPlayLstP(importList);
            i_importPlID = static_cast<unsigned long>(-2);
        }
        delete tagSel;
        return;
    }

    CPlayList* shown = db->GetSelectedPlayList(false);
    // The track list is refreshed only when the shown playlist is the library or the one the songs
    // went into.
    const bool updateTracks = shown && (shown == library || (loopTarget && shown == loopTarget));
    if (updateTracks) db->UpdateTracksList(true, false);
    IdleGraphics_IfMain("AddToLibrary 1");

    // The library's order is cleared and its indices rebuilt after the additions; the songs' own
    // playlist gets the same treatment when it has any items.
    library->ItemOrder_Clear();
    library->UpdateIndices(1, nullptr);
    if (loopTarget && loopTarget->size() > 0) {
        loopTarget->ItemOrder_Clear();
        loopTarget->UpdateIndices(1, nullptr);
    }
    // Only the playlist made here goes when it stayed empty: a target the
    // caller gave is the caller's.
    if (importList && importList->size() == 0) {
        delete_CPlayLstP(importList);
        importList = nullptr;
        i_importPlID = static_cast<unsigned long>(-2);
    }

    db->Rebuild_Rotation_Audience(false);

    // While scripting there is no auto-play and no copy into the target.
    if (!db->i_scriptingB) {
        if (db->size(kSize_ALL) == songsBefore + 1 && i_lastAddedP &&
            PrefBool("Auto-play when you add single song to Library", true)) {
            // When the single song still waits for its tags, it plays once they are pulled;
            // otherwise it plays now.
            if (tagSel->empty())
                db->PlaySingleImportedSong(i_lastAddedP);
            else
                db->SetPlayAfterMeta(i_lastAddedP);
        }
        // The caller's target receives all of the import playlist's items here, since AddFile
        // filled the import playlist in its place.
        if (target && target->GetSourceType() != kSourceDB_LIBRARY && importList) {
            SDB_Selection all(importList);
            importList->GetAsSelection(&all);
            target->AddSelection(all);
        }
    }
    if (updateTracks) db->UpdateTracksList(true, true);

    // An empty selection is deleted. Otherwise the new timer owns it, and call() makes its first
    // try right away.
    if (tagSel->empty()) {
        delete tagSel;
    } else {
        (new CT_PullMetaAfterSave(db, tagSel))->call();
    }
}

void CSongImporter::AddFileOrFolder(CSI_FolderContext& context, const FSRef& item) {
    // Every item looked at is counted, even one skipped below, so the count keeps pace with the
    // counted range.
    if (context.i_fileCountP) ++*context.i_fileCountP;
    ScKeepMainLog keepLog;
    OSType type = 0;
    SuperString name;
    // The name and type code come from the file system. Names that are empty or begin with "." or
    // "~" are passed over, as are items that cannot be looked up.
    if (FSrGetExtensionType(item, &type, &name) != 0) return;
    const std::string text = name.utf8_cstr();
    if (text.empty() || text[0] == '.' || text[0] == '~') return;
    struct stat info {};
    if (::lstat(item.path.c_str(), &info) != 0) return;
    // lstat gives the link itself rather than what it leads to, so AddItemOfMode can choose what
    // to do with links.
    AddItemOfMode(context, item, info.st_mode, type, name);
}

void CSongImporter::AddListedItem(CSI_FolderContext& context, const FSrListedItem& item) {
    if (context.i_fileCountP) ++*context.i_fileCountP;
    ScKeepMainLog keepLog;
    // The listing already gives the name, mode and reference, so no further file system call is
    // made per child.
    if (item.name.empty() || item.name[0] == '.' || item.name[0] == '~') return;
    AddItemOfMode(context, item.ref, item.mode, GetExtension(item.name.c_str()), FromUTF8(item.name));
}

void CSongImporter::AddItemOfMode(CSI_FolderContext& context, const FSRef& item, mode_t mode, OSType type,
                                  const SuperString& name) {
    if (S_ISDIR(mode)) {
        AddFolder(context, item);
        return;
    }
    // A broken link, whose target cannot be looked up, is skipped without a log. A link to a file
    // is added like the file.
    if (S_ISLNK(mode)) {
        // A link to a folder is not walked: what it leads to is added where
        // it lies, and a link back up would walk forever.
        struct stat target {};
        if (::stat(item.path.c_str(), &target) != 0) return;
        if (S_ISDIR(target.st_mode)) {
            Logf("### Error reading the folder <%s>: %d\n", item.path.c_str(), int(kFSBulk_NotAFolder));
            return;
        }
    }
    AddFile(context, item, type, name);
}

void CSongImporter::AddFolder(CSI_FolderContext& context, const FSRef& folder) {
    // A folder met before (through a mount of it elsewhere) is not walked
    // again.
    if (!FirstVisit(i_walkSeen, folder)) return;
    // The listing is sorted by name, so the files of a folder are added in name order.
    const std::vector<FSrListedItem> children = ListFolder(folder, context.i_progressP);
    // The companions of its files are looked up in the same listing.
    KeepFolderNames(folder.path, children);
    // ListFolder's sort changes the range when there are more than 100 children, so the whole
    // import's range is put back here.
    if (context.i_progressP && children.size() > 100) context.i_progressP->SetMinMax(0, long(i_count));
    CSI_FolderContext inner = context;
    inner.i_parRef = folder;
    inner.i_parRefP = &inner.i_parRef;
    inner.i_parentP = &context;
    // Each folder works on its own copy of the template word, seeded from its parent's. A choice
    // made inside reaches the levels above only through the spreading done in AddFile.
    short working = context.i_templateWordP ? *context.i_templateWordP : context.i_templateWord;
    inner.i_templateWord = working;
    inner.i_templateWordP = &working;
    for (const FSrListedItem& child : children) AddListedItem(inner, child);
}

void CSongImporter::AddFile(CSI_FolderContext& context, const FSRef& file, OSType type,
                            const SuperString& name) {
    // Files in the pass-over set are never added.
    if (ScImportPassOver::Has(file)) return;
    CSongDatabase* db = context.i_dbP;
    CPlayList* library = db->GetPlayList(kSourceDB_LIBRARY);
    if (!library) return;
    const SuperString bareName = WithoutExtension(name);

    enum class Kind { Skip, Media, Kma, Zip, Bin, Graphics, Audio, Lyric };
    Kind kind = Kind::Skip;
    FSRef companion;
    bool pairing = false;
    // A QuickTime file without a graphics companion is a media song. One with a companion falls
    // through to the audio kind below, paired with that graphics file.
    if (Is_QuickTime_Ext(type) && FindCompanion(file, SDB_SongFile_VIDEO, &companion) != 0) {
        kind = Kind::Media;
    } else if (IsType(type, ".kma")) {
        kind = Kind::Kma;
    } else if (IsType(type, ".zip")) {
        kind = Kind::Zip;
    } else if (IsBinImage(type)) {
        // A disc image with a ".cue" file beside it becomes a disc source. An error there is
        // thrown and ends the whole import.
        CFileRef cue(file);
        if (cue.GetNeighborFile(FromUTF8(".cue"), false)) {
            // The image becomes a disc source, not a song.
            const int err = db->AddFile_AsDisc(file, false);
            if (err) throw err;
            return;
        }
        kind = Kind::Bin;
    } else if (IsGraphicsType(type)) {
        kind = Kind::Graphics;
        pairing = true;
    } else if (Is_AUDIO_Ext(type) || Is_QuickTime_Ext(type)) {
        kind = Kind::Audio;
        pairing = true;
    } else if (IsLyricType(type) || (IsType(type, ".txt") && IsUltraStar(file))) {
        kind = Kind::Lyric;
        pairing = true;
    } else if (IsType(type, ".kfn")) {
        // A ".kfn" file is only handed to the log hook, when one is installed, and is never added.
        if (const auto log = SongMetaHooks().kfnLog) log(file);
        return;
    }
    if (kind == Kind::Skip) return;

    if (pairing) {
        // When the library's last song matches the bare name, the file adds no song if that song
        // lacks an audio or a video file. In copy mode it copies that song into the music folder,
        // and without copy mode it adds nothing when the song's video lies in this folder.
        // Otherwise a new song is made below.
        if (CPlayListItem* last = library->GetLastSongIfMatchName(bareName)) {
            CSong* song = last->GetSong(false);
            if (!song) return;
            if (song->GetFileStatus(SDB_SongFile_AUDIO) == SDB_SongFileStatus_NONE ||
                song->GetFileStatus(SDB_SongFile_VIDEO) == SDB_SongFileStatus_NONE)
                return;
            SetLastAddedPliP(last);
            if (context.i_copyB) {
                if (int err = song->CopyToSVMF()) LogErr("copying a song into the music folder", err);
                return;
            }
            FSRef videoFolder;
            if (!GetSongFileNameAndParent(song, SDB_SongFile_VIDEO, nullptr, &videoFolder)) return;
            if (context.i_parRefP && videoFolder == *context.i_parRefP) return;
        }
    }
    // Lyric projects come with the lyric readers: a reader that cannot read
    // the file skips it.
    if (kind == Kind::Lyric) return;

    // Without a user interface nothing is shown; with one the clock is
    // asked only every 16 files.
    if (context.i_progressP && context.i_fileCountP && context.i_lastProgressP &&
        (++i_progressTicks & 15) == 1) {
        const double now = CFAbsoluteTimeGetCurrent();
        const bool show = now - *context.i_lastProgressP > 0.25;
        if (show) *context.i_lastProgressP = now;
        LogFileName(context.i_progressP, unsigned(*context.i_fileCountP), show, "AddToLibrary", name);
    }

    // The song is made with its companion already in place: naming it from
    // its file then finds every role at hand instead of searching the folder.
    SDB_SongFileType role = SDB_SongFile_VIDEO;
    FSRef other;
    SDB_SongFileType otherRole = SDB_SongFile_NONE;
    if (kind == Kind::Zip) role = SDB_SongFile_ZIP;
    if (kind == Kind::Audio) {
        role = SDB_SongFile_AUDIO;
        if (FindCompanion(file, SDB_SongFile_VIDEO, &other) == 0) otherRole = SDB_SongFile_VIDEO;
    } else if (kind == Kind::Graphics) {
        if (FindCompanion(file, SDB_SongFile_AUDIO, &other) == 0) otherRole = SDB_SongFile_AUDIO;
    }
    // Held by unique_ptr until the database takes it, so each return before AddSong deletes the
    // unadded song.
    auto song = std::make_unique<CSong>(db, kNoID, kBoolValue_Mixed);
    {
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->SetFileRef(role, &file, true);
        if (otherRole != SDB_SongFile_NONE) song->SetFileRef(otherRole, &other, true);
        // A zip is first parsed with format 1. If that leaves no plain name, it is parsed again
        // with format 10, the format every other kind uses.
        short format = role == SDB_SongFile_ZIP ? 1 : 10;
        song->ParseMetaInfoFromName(&format);
        if (role == SDB_SongFile_ZIP && song->GetName(kCS_Name_Plain).empty()) {
            format = 10;
            song->ParseMetaInfoFromName(&format);
        }
    }
    switch (kind) {
    case Kind::Media:
        song->SetDuration_BasedOnQuickTime();
        break;
    case Kind::Kma:
        song->SetDuration_BasedOnKMA(file);
        break;
    case Kind::Zip:
        // A zip that cannot be opened is still a song, only without a duration.
        if (!song->SetDuration_BasedOnZip()) Logf("## zip without a duration: %s\n", name.utf8_cstr());
        break;
    case Kind::Bin:
        song->SetDuration_BasedOnBIN(file);
        break;
    case Kind::Graphics:
        song->SetDuration_BasedOnCDG(file);
        break;
    case Kind::Audio:
        // An audio file paired with graphics takes its duration from the graphics file.
        if (otherRole == SDB_SongFile_VIDEO) song->SetDuration_BasedOnCDG(other);
        break;
    default:
        return;
    }

    // Catalogue codes come with the disc catalogues: no entry is found yet.
    const bool catalogueHit = false;
    MetaPipeType pipe = kind == Kind::Kma ? MetaPipeType(4) : kMetaPipe_NONE;
    if (!catalogueHit) {
        // With tag scanning the name is the bare file name, and the tags arrive later through the
        // tag selection.
        if (context.i_scanTagsB) {
            song->SetName(bareName);
        } else if (!db->i_scriptingB) {
            short word = context.i_templateWordP ? *context.i_templateWordP : context.i_templateWord;
            song->ParseMetaInfoFromTemplate(&word);
            // The kept word always has 0x2000 cleared. For example, 0x6005 has 0x4000 set, so
            // 0x0005 goes to every level, each level's pointed word included, and to the
            // importer's own word.
            const UInt16 bits = UInt16(word);
            word = short(bits & ~0x2000);
            if (context.i_templateWordP) *context.i_templateWordP = word;
            if (bits & 0x8000) throw 1; // the user cancelled: the whole import ends
            if (bits & 0x4000) {
                const short all = short(bits & ~(0x4000 | 0x2000));
                for (CSI_FolderContext* level = &context; level; level = level->i_parentP) {
                    if (level->i_templateWordP) *level->i_templateWordP = all;
                    level->i_templateWord = all;
                }
                i_templateWord = all;
            } else if (bits & 0x2000) {
                CSI_FolderContext* parent = context.i_parentP;
                CSI_FolderContext* grand = parent ? parent->i_parentP : nullptr;
                CSI_FolderContext* great = grand ? grand->i_parentP : nullptr;
                for (CSI_FolderContext* level : {parent, grand}) {
                    if (!level) continue;
                    if (level->i_templateWordP) *level->i_templateWordP = word;
                    level->i_templateWord = word;
                }
                if (great) great->i_templateWord = word;
            }
        }
    }

    if (!context.i_addDuplicatesB) {
        CPlayListItem* match = nullptr;
        // A song matching by name, album and track makes the existing item the last one added. The
        // new song is released from the unique_ptr and disposed of, not added.
        if (db->FindMatchingSong(song.get(), &match, kFindMatch_NameAlbumTrack, true, kSourceDB_LIBRARY)) {
            SS_ASSERT(match != nullptr);
            SetLastAddedPliP(match);
            song.release()->Dispose();
            return;
        }
    }

    // From here the database owns the song. The ID it reports is checked against the song's own
    // ID.
    CSong* added = song.release();
    const unsigned long songID = added->GetSongID();
    const unsigned long got = db->AddSong(added, kNoID);
    if (got != songID) AssertAlert("got_songID == songID", __FILE__, __LINE__);
    db->SetDirty(true, "adding song to library");
    if (context.i_copyB) {
        if (int err = added->CopyToSVMF()) LogErr("copying a song into the music folder", err);
    }
    // Each new song records the current time as its date added.
    if (CFDateRef now = CFDateCreate(CFAbsoluteTimeGetCurrent())) {
        added->GetMeta()->SetValue(kKey_DateAdded, now);
        CFRelease(now);
    }
    CPlayListItem* item =
        library->AddItem1(added->GetSongID(), kNoID, SDB_kPLItem_SONG, kNoID, long(SDB_Index_NONE), false);
    ++i_added;
    if (item) SetLastAddedPliP(item);
    // Without tag scanning, or when no item was made, only a ".kma" song pushes its data at once,
    // with the adding flag lowered for that push.
    if (item && context.i_scanTagsB && !catalogueHit && kind != Kind::Kma) {
        if (context.i_tagSelP) context.i_tagSelP->Insert(item->GetPLI_ID());
    } else if (pipe != kMetaPipe_NONE) {
        CSongDatabase::ScMutexFlag notAdding(&db->i_addingToLibB, false);
        added->PushMetaData(pipe, false, false);
    }
    // A target other than the library gets its own item, and that item becomes the last one added.
    if (context.i_targetP && context.i_targetP->GetSourceType() != kSourceDB_LIBRARY) {
        if (CPlayListItem* targetItem = context.i_targetP->AddItem1(added->GetSongID(), kNoID, SDB_kPLItem_SONG,
                                                                    kNoID, long(SDB_Index_NONE), false))
            SetLastAddedPliP(targetItem);
    }
}
