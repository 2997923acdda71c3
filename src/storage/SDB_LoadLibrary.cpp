// The library's load at start-up: the songs from the SQL store or the song
// table, then every property-list file of the library folder, then the
// lists every library must have.

#include "storage/SDB_LoadLibrary.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/DurationReport.h"
#include "files/FileServices.h"
#include "files/FileCopy.h"
#include "files/FileUtils.h"
#include "files/FolderListing.h"
#include "files/ModifierKeys.h"
#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "foundation/FourCharCodes.h"
#include "foundation/RecoverableName.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "storage/SDB_Files.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"
#include "threads/CDlgProgress.h"
#include "library/ILibraryUi.h"
#include "threads/Quick3Button.h"

namespace {

// The folders being walked, by device and inode: a link back up the tree is
// not followed into a loop.
std::set<std::pair<dev_t, ino_t>> s_walking;
// True while the current venue's folder is walked, which turns on the singers' progress at level
// 3.
bool s_loadingSingersB = false;
// The trash question for links that lead nowhere: asked once per run.
bool s_askedB = false;
// The answer to the trash question, kept for the rest of the run.
bool s_trashB = false;
// Set from the Option key on the first load of the run. The trash question is asked only when it
// was held.
bool s_optionAtLaunchB = false;

std::string NameOf(const FSRef& ref) {
    // The text after the last "/", or the whole path when there is none.
    const size_t slash = ref.path.rfind('/');
    return slash == std::string::npos ? ref.path : ref.path.substr(slash + 1);
}

bool SameText(const SuperString& a, const SuperString& b) {
    // Compares case-insensitively through QString.
    return a.q_str().compare(b.q_str(), Qt::CaseInsensitive) == 0;
}

void ProgressMessage(const SuperString& text) {
    if (CDlgProgress* dialog = gApp ? gApp->GetCurScope() : nullptr) dialog->Message(text, true);
}

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    // Answers false for text shorter than the tail.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A file that could not be read, reported once the load is through.
class CReportXMLErr : public CPostDialog {
public:
    explicit CReportXMLErr(const FSRef& file) : i_file(file) {}
    void Show() override {
        const std::vector<Quick3ButtonRec> buttons = {
            {SSLocalize("Reveal"), 'R', kQuick3_Default},
            {SSLocalize("OK"), 'O', kQuick3_Cancel},
        };
        // An answer of 0 reveals the file in its folder.
        if (Quick3Button(SSLocalize("Error loading XML file:"), FromUTF8(NameOf(i_file)), buttons) == 0)
            CFileRef(i_file).Reveal(false);
    }

private:
    FSRef i_file;
};

// The root keys only "Library.xml" of the library folder carries.
void ReadLibraryRoot(CSongDatabase* db, const FSRef& file) {
    CFDictionaryRef root = nullptr;
    // A file that cannot be read changes nothing.
    if (!Read_PList(file, &root) || !root) return;
    const long major = Dict_Get_Long(root, "Major Version", 0);
    const long minor = Dict_Get_Long(root, "Minor Version", 0);
    // Major goes in the high 16 bits and minor in the low 16. Version 2.3 gives 0x20003.
    db->i_loadFileVersion = (major << 16) | (minor & 0xFFFF);
    // A missing or zero next ID leaves the counter as it is.
    if (const long next = Dict_Get_Long(root, "Next item ID (don't change this!!)", 0)) {
        ScSetDirtyOK noDirty(false);
        db->SDB_UpdateNextID(static_cast<unsigned long>(next));
    }
    SuperString venue;
    Dict_Get_Str(root, "Current Venue", &venue);
    // The venue has been copied out, so the root can be released first.
    CFRelease(root);
    venue.MakeRecoverable(kCFRecover_All);
    db->i_venueName = venue;
}

// Loads one item of a folder. i_level is the depth of the items it is handed, 1 for the library
// folder's own items, and a subfolder is walked by LoadLibrariesR at that same depth.
class SDB_ForEach_LoadLibrary {
public:
    SDB_ForEach_LoadLibrary(CSongDatabase* db, const FSRef& folder, short level, bool progressStep)
        : i_dbP(db), i_folder(folder), i_level(level), i_progressStepB(progressStep) {}
    void operator()(const FSRef& item);

private:
    void LoadFile(const FSRef& item, const std::string& name);

    CSongDatabase* i_dbP;
    FSRef i_folder;
    short i_level;
    // Kept for the load's progress steps, which the walk does not take yet.
    [[maybe_unused]] bool i_progressStepB;
};

void SDB_ForEach_LoadLibrary::operator()(const FSRef& itemIn) {
    // Items that fail verification are passed by.
    if (!Is_FSrVerify(itemIn)) return;
    IdleGraphics_IfMain("SDB_ForEach_LoadLibrary");
    std::string name = NameOf(itemIn);
    if (name.empty()) name = SSLocalize("Unknown Song").utf8_cstr();
    FSRef item = itemIn;
    if (int err = FSrResolveAlias(&item, 1)) {
        LogErr("### Error SDB_ForEach_LoadLibrary::FSrResolveAlias", err);
        Logf("Error: could not resolve alias: <<%s>>\n", name.c_str());
        // Asked only when Option was held at launch, and only once per run. Every later broken
        // link follows the first answer.
        if (s_optionAtLaunchB && !s_askedB) {
            s_askedB = true;
            const std::vector<Quick3ButtonRec> buttons = {
                {SSLocalize("Yes"), 'Y', kQuick3_Default},
                {SSLocalize("Cancel"), 'C', kQuick3_Cancel},
            };
            s_trashB = Quick3Button(SSLocalize("Are you sure?"),
                                    SSLocalizeWithDefaultValue("trash_bad_aliases", nullptr, nullptr,
                                                               "Are you sure you want to trash all unresolveable "
                                                               "symbolic links?",
                                                               nullptr),
                                    buttons) == 0;
        }
        if (s_trashB) {
            // The unresolved link itself goes to the trash, since its target cannot be found.
            FSRef link = itemIn;
            FSrMoveToTrash(&link);
        }
        return;
    }
    // Names starting with "~" are skipped, as are backups folders.
    if (!name.empty() && name[0] == '~') return;
    if (EndsWith(name, " [Backups]")) return;

    bool isFolder = false;
    if (int err = FSrIsFolder(item, &isFolder)) {
        LogErr("SDB_ForEach_LoadLibrary::FSrIsFolder", err);
        throw err;
    }
    if (!isFolder) {
        LoadFile(item, name);
        return;
    }
    const SuperString folderName = FromUTF8(name);
    // "Music Stores" is walked at any level, without a progress step and without the venue filter
    // below.
    if (SameText(folderName, SuperString("Music Stores"))) {
        LoadLibrariesR(i_dbP, item, i_level);
        return;
    }
    // Each other folder takes one progress step when this walk shows progress.
    if (i_progressStepB)
        if (CDlgProgress* dialog = gApp ? gApp->GetCurScope() : nullptr) dialog->Inc(true, false, true);
    if (i_level == 2) {
        // Only the current venue's singers are loaded.
        if (!SameText(folderName, i_dbP->GetVenueName(true))) return;
        // The flag is restored on a normal return and on a throw, so an outer walk sees its own
        // value again.
        const bool was = s_loadingSingersB;
        s_loadingSingersB = true;
        ScReportDuration report("Time To Load (All Singers)", true);
        try {
            LoadLibrariesR(i_dbP, item, i_level);
        } catch (...) {
            s_loadingSingersB = was;
            throw;
        }
        s_loadingSingersB = was;
        return;
    }
    LoadLibrariesR(i_dbP, item, i_level);
}

void SDB_ForEach_LoadLibrary::LoadFile(const FSRef& item, const std::string& name) {
    // The last four characters, lower-cased. "Songs.vsql-wal" gives "-wal" and "Library.XML" gives
    // ".xml".
    std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : name;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "vsql" || ext == "-shm" || ext == "-wal") {
        // The store and its companions stay; any other, a music store's
        // stale database, goes.
        if (name.compare(0, 10, "Songs.vsql") == 0) return;
        // A failed delete stops the whole load by throwing.
        if (int err = CFileRef(item).Delete(true, false)) {
            LogErr("delete crusty music store db", err);
            throw err;
        }
        return;
    }
    if (ext != ".xml" && ext != ".mcf") return;
    // "Songs Meta.xml" is matched exactly and is not read here.
    if (name == "Songs Meta.xml") return;
    std::unique_ptr<ScReportDuration> xmlReport;
    // The timing report lives until this function returns.
    if (name == "Songs.xml") xmlReport = std::make_unique<ScReportDuration>("Time To Load (XML)", true);
    {
        CFileRef file(item);
        try {
            // An empty file is deleted without being read, and a failed delete is ignored. If its
            // size cannot be read, the file is read as usual.
            if (file.size() == 0) {
                file.Delete(false, false);
                return;
            }
        } catch (...) {
        }
    }
    // Only the library folder's own "Library.xml" has its root keys read, before the general
    // reader handles the same file.
    if (i_level == 1 && name == "Library.xml") ReadLibraryRoot(i_dbP, item);
    // The new singer is the one this file's "Singer.xml" made: one read from
    // any other file, or left from an earlier file, is no singer of this
    // folder and may already be gone.
    i_dbP->i_new_singerP = nullptr;
    i_dbP->i_new_playListP = nullptr;
    const int status = i_dbP->LoadLibraryFile(item);
    if (name != "Singer.xml") i_dbP->i_new_singerP = nullptr;
    // The last list the file made; none is left for the next file.
    CPlayList* const newList = std::exchange(i_dbP->i_new_playListP, nullptr);
    if (status != 0) {
        Logf("Could not read <<%s>>: %d\n", item.path.c_str(), status);
        (new CReportXMLErr(item))->call("CReportXMLErr");
        return;
    }
    if (CSinger* singer = i_dbP->i_new_singerP) {
        const SuperString folderName = FromUTF8(NameOf(i_folder));
        SuperString shown = folderName;
        shown.Recover();
        // A name that differs from the folder's only in case is left alone.
        if (!SameText(singer->GetName(), shown)) {
            // The folder's name wins, and is saved.
            ScSetDirtyOK dirtyOn(true);
            singer->SetName(shown);
        }
        return;
    }
    if (CPlayList* list = newList) {
        if (list->GetSourceType() == kSourceDB_VENUE) {
            if (name != "Singers.xml") AssertAlert("fileName == kStr_SINGERS_DOT_XML", __FILE__, __LINE__);
            SuperString folderName = FromUTF8(NameOf(i_folder));
            folderName.Recover();
            // Unlike the singer's name, the venue list's name must match exactly.
            if (list->GetName() != folderName) {
                ScSetDirtyOK dirtyOn(true);
                // The folder has that name already: the list takes it as a
                // name read from its file, which renames nothing on disk.
                const FSRef reading = std::exchange(i_dbP->i_loadFileRef, item);
                list->SetName(folderName);
                i_dbP->i_loadFileRef = reading;
            }
        }
    }
}

// The current venue keeps its name when "Venues" has its folder; otherwise
// it takes the first other venue folder's name.
void VerifyVenue(CSongDatabase* db, const std::vector<FSRef>& items) {
    const SuperString venue = db->GetVenueName(true);
    SuperString other;
    bool seen = false;
    for (const FSRef& itemIn : items) {
        FSRef item = itemIn;
        // Unlike the load, items that cannot be resolved are passed by without a report.
        if (FSrResolveAlias(&item, 1) != 0) continue;
        // The name is the link's own, not its target's.
        const std::string name = NameOf(itemIn);
        if (name.empty() || name[0] == '~') continue;
        bool isFolder = false;
        if (int err = FSrIsFolder(item, &isFolder)) {
            LogErr("SDB_ForEach_VerifyVenue::FSrIsFolder", err);
            throw err;
        }
        if (!isFolder) continue;
        const SuperString folderName = FromUTF8(name);
        if (SameText(folderName, venue)) return;
        // A non-empty venue takes the first other folder's name. An empty one keeps being
        // overwritten, so it ends with the last folder's name.
        if (!seen || venue.empty()) other = folderName;
        seen = true;
    }
    if (seen) db->i_venueName = other;
}

} // namespace

void LoadLibrariesR(CSongDatabase* db, const FSRef& folderIn, short level) {
    FSRef folder = folderIn;
    // A folder that cannot be resolved is passed by without a report.
    if (FSrResolveAlias(&folder, 1) != 0) return;
    const auto key = std::make_pair(folder.dev, folder.ino);
    // The same device and inode pair already being walked means a link leads back up the tree.
    if (s_walking.count(key)) {
        Logf("A link leads back into <<%s>>: not walked again\n", folder.path.c_str());
        return;
    }
    SuperString folderName;
    // Failures here throw before the folder is marked, so nothing is left in s_walking.
    if (int err = FSrGetName(folder, &folderName)) {
        LogErr("FSrGetName", err);
        throw err;
    }
    std::vector<FSRef> items;
    std::vector<SuperString> names;
    if (int err = FSrGetCatInfoBulk(folder, items, &names)) {
        LogErr("FSrGetCatInfoBulk", err);
        throw err;
    }
    s_walking.insert(key);
    // On every exit, including a throw, the folder is unmarked and the lost and new singer
    // pointers are cleared.
    struct Leave {
        std::pair<dev_t, ino_t> key;
        CSongDatabase* db;
        ~Leave() {
            s_walking.erase(key);
            db->i_lostSingerP = nullptr;
            db->i_new_singerP = nullptr;
        }
    } leave{key, db};

    // Takes the named item out of both vectors so the main loop does not load it a second time.
    auto take = [&](const char* wanted) -> std::optional<FSRef> {
        for (size_t i = 0; i < items.size(); ++i)
            if (names[i] == SuperString(wanted)) {
                FSRef found = items[i];
                items.erase(items.begin() + long(i));
                names.erase(names.begin() + long(i));
                return found;
            }
        return std::nullopt;
    };

    std::unique_ptr<ScReportDuration> singerReport;
    // Level 4 is a singer's folder. Its "Singer.xml" is read before any other file in it.
    if (level == 4) {
        singerReport = std::make_unique<ScReportDuration>((std::string("Time To Load Singer: ") + folderName.utf8_cstr()).c_str(), false);
        singerReport->i_threshold = 0.5f;
        if (std::optional<FSRef> singerFile = take("Singer.xml")) {
            SDB_ForEach_LoadLibrary(db, folder, short(level + 1), false)(*singerFile);
            if (!db->i_new_singerP) {
                // When "Singer.xml" made no singer, none of the folder's other files are loaded.
                items.clear();
                names.clear();
            } else {
                db->i_new_singerP = nullptr;
            }
        } else {
            // The singer lost his account: a new one, named after the
            // folder, gathers the folder's lists.
            CSongDatabase::ScMutexFlag adding(&db->i_addingToLibB, true);
            auto* singer = new CSinger(db, static_cast<unsigned long>(-2), false);
            // The lost singer stays set while the folder's files load, and Leave clears it.
            db->i_lostSingerP = singer;
            singer->SetSingerID(db->NewID());
            singer->SetDirty(true);
            db->AddSinger(singer);
            SuperString shown = folderName;
            shown.Recover();
            singer->SetName(shown);
            PostAlert(SSLocalizeFilled("The singer \u201c%s\u201d somehow lost their account.  A new account has been "
                                       "created, and we will attempt to recover their playlists.",
                                       {shown})
                          .utf8_cstr());
        }
    } else if (level == 1 && SameText(folderName, SuperString("Venues"))) {
        // Runs before the venue folders are walked, so the level-2 filter compares against the
        // corrected venue name.
        VerifyVenue(db, items);
    } else if (level == 0) {
        if (std::optional<FSRef> older = take("Library")) {
            // The older "Library" replaces any current "Library.xml". If the rename fails, the old
            // file is still read under its old reference.
            if (std::optional<FSRef> current = take("Library.xml")) CFileRef(*current).Delete(true, false);
            FSRef renamed = *older;
            if (FSrRename(&renamed, SuperString("Library.xml")) != 0) renamed = *older;
            // Either way, "Library.xml" goes first, so the library's root keys are read before any
            // other file.
            items.insert(items.begin(), renamed);
            names.insert(names.begin(), SuperString("Library.xml"));
        } else if (std::optional<FSRef> current = take("Library.xml")) {
            items.insert(items.begin(), *current);
            names.insert(names.begin(), SuperString("Library.xml"));
        }
    }

    // Progress is shown only for a level-3 folder inside the current venue's walk.
    CDlgProgress* dialog = level == 3 && s_loadingSingersB && gApp ? gApp->GetCurScope() : nullptr;
    if (dialog) {
        dialog->Message(SSLocalize("Loading Singers"), true);
        dialog->SetMinMax(0, long(items.size()));
    }
    for (const FSRef& item : items) SDB_ForEach_LoadLibrary(db, folder, short(level + 1), dialog != nullptr)(item);
    // The range is reset once the folder is done.
    if (dialog) dialog->SetMinMax(0, 0);
}

bool LoadLibraryFolder(CSongDatabase* db, bool* tableFound) {
    Log("Loading Library");
    static bool s_launched = false;
    if (!s_launched) {
        s_launched = true;
        // The Option key is read only on the first call of the run.
        s_optionAtLaunchB = check_key_down(kKeyMask_Option);
    }
    // Nothing is loaded when the library folder cannot be found.
    if (int err = CSongDatabase::GetLibraryFolder(&db->i_libraryFolder)) {
        LogErr("finding the library folder", err);
        return false;
    }
    int status = 0;
    {
        CSongDatabase::ScMutexFlag adding(&db->i_addingToLibB, true);
        {
            ScReportDuration binary("Time To Load (Binary)", true);
            // When the SQL store does not load, the song table is used. If the table is missing, a
            // backup is restored first.
            if (!SVDatabase::DBFile_Load(false)) {
                db->ForceRestore(0);
                bool exists = false;
                FSRef table;
                // A failed look-up leaves exists false.
                FSrObjectExists(db->i_libraryFolder, SuperString("Songs.vtd"), &exists, &table);
                if (exists) {
                    // tableFound is set only when the table was already in place, not after a
                    // restore.
                    if (tableFound) *tableFound = true;
                    status = db->LoadDataFile(table);
                } else if (!db->RestoreBackup(0)) {
                    status = kFS_FileNotFound;
                } else if (FSrObjectExists(db->i_libraryFolder, SuperString("Songs.vtd"), &exists, &table) == 0 &&
                           exists) {
                    status = db->LoadDataFile(table);
                    ScSetDirtyOK dirtyOn(true);
                    // A table taken from a backup is marked dirty.
                    db->SetDirty(true, "$$$ lost VTD file");
                }
            }
        }
        ProgressMessage(SSLocalize("Loading Playlists"));
        if (status == 0) {
            ScReportDuration playlists("Time To Load (All Playlists)", true);
            status = CallMapped([db] {
                LoadLibrariesR(db, db->i_libraryFolder, 0);
                return 0;
            });
        }
        if (status == 0) {
            ScSetDirtyOK noDirty(false);
            CPlayList* library = db->GetSourceByType(kSourceDB_LIBRARY);
            // A load without the Library playlist counts as failed, and everything loaded is
            // disposed below.
            if (!library) {
                Log("ERROR: The Library playlist is missing! (this will indicate a restore, but it's not about "
                    "that!)");
                status = -1;
            } else if (SVDatabase::Get()) {
                SVDatabase::ConstructPlayLists();
            } else {
                ProgressMessage(SSLocalizeFilled("Building Playlist: %s", {library->GetName()}));
                db->ForEachSong(SDB_ForEachType_ADD_TO_LIST, library, false);
            }
        }
    }
    if (status != 0) {
        LogErr("loading library", status);
        // Playlists are disposed first, then songs, then singers.
        db->ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);
        db->ForEachSong(SDB_ForEachType_DISPOSE, nullptr, false);
        db->ForEachSinger(SDB_ForEachType_DISPOSE, nullptr);
        return false;
    }
    ProgressMessage(SSLocalize("Calculating Playlist durations…"));
    {
        CSongDatabase::ScMutexFlag adding(&db->i_addingToLibB, true);
        db->ForEachPlayList(SDB_ForEachType_RESTORE_CUR, nullptr);
    }
    ProgressMessage(SSLocalize("Finalizing Playlists…"));
    // Only versions 1.0 to 1.2 are refused. 1.3 and 2.x load.
    if (db->i_loadVersMajor == 1 && db->i_loadVersMinor <= 2 && db->i_loadVersMajor + db->i_loadVersMinor > 0)
        if (ILibraryUi* ui = CSongDatabase::GetUi())
            ui->FatalAlert(SuperString(
                "Sonvi database too old. Use 1.1b30 or 2.1b30 to update it to a format that can be read"));
    db->Ensure_Proper_Manual_Rotation();
    if (!db->GetSourceByType(kSourceDB_ROTATION))
        db->AddPlayList(new_CPlayLstP(db, kSourceDB_ROTATION, nullptr, static_cast<unsigned long>(-1)));
    if (!db->GetSourceByType(kSourceDB_KJ_ROTATION)) {
        CPlayList* kj = new_CPlayLstP(db, kSourceDB_KJ_ROTATION, nullptr, static_cast<unsigned long>(-1));
        kj->SetSortBy(FourCC("stIx"));
        kj->SetSortAscending(true);
        db->AddPlayList(kj);
        // Singer IDs gathered during the load join the KJ rotation only when that list is created
        // here.
        for (unsigned long id : db->i_loadSingerListIDs) db->AddSingerToRotation(id);
        kj->UpdateSummary();
        db->i_loadSingerListIDs.clear();
    }
    {
        ScSetDirtyOK noDirty(false);
        CPlayList* venue = db->GetSourceByType(kSourceDB_VENUE);
        // Every singer is added to the venue list, whether the list was read from the files or
        // created here.
        if (venue) {
            db->ForEachSinger(SDB_ForEachType_ADD_TO_LIST, venue);
            db->MarkSingersProperlyHere();
        } else {
            venue = new_CPlayLstP(db, kSourceDB_VENUE, nullptr, static_cast<unsigned long>(-1));
            db->AddPlayList(venue);
            db->ForEachSinger(SDB_ForEachType_ADD_TO_LIST, venue);
        }
        venue->UpdateSummary();
        db->ForEachSinger(SDB_ForEachType_UPDATE_PARENT_IDS, nullptr);
        db->SetServerSearchPlaylist(db->GetServerSearchPlaylist());
    }
    return true;
}
