// Playlist files: every saveable list in a property-list file of its own
// ({"Playlists": [one list dictionary]}), the save request, the background
// save and the writing job. Reading them back is in
// CSongDatabase_PlaylistRead.cpp.

#include <memory>
#include <optional>

#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "playlists/SDB_ForEachPLI.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CSongMeta.h"
#include "foundation/RecoverableName.h"
#include "storage/CT_SDB_WritePList.h"
#include "storage/SDB_DictWalkers.h"
#include "storage/SDB_Files.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

constexpr unsigned long kNone = static_cast<unsigned long>(-2);

bool IsStoreType(int type) {
    return type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST;
}

bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// The background save of one list.
class CT_SavePlayList : public CT_Preemptive {
public:
    CT_SavePlayList(CSongDatabase* db, CPlayList* list, const FSRef* target, UInt32 sortKey,
                    const SuperString& filter)
        : i_dbP(db), i_playlistID(list->GetID()), i_targetB(target != nullptr), i_sortKey(sortKey),
          i_filter(filter) {
        if (target) i_target = *target;
        if (gApp && !Quitting()) {
            SuperString name = list->GetName();
            i_taskP = gApp->NewTask(SSLocalize("Saving Playlist:").ref(), name.Recover().ref());
        }
        i_prog.set_size(static_cast<unsigned long>(list->size()));
        if (i_taskP) i_taskP->MT_UpdateData(&i_prog, true);
    }
    ~CT_SavePlayList() override {
        if (i_taskP) {
            i_taskP->MT_UpdateData(&i_prog, true);
            i_taskP->Delete();
        }
    }
    int operator()(int cancel) override {
        CPlayList* list = i_dbP->GetPlayList(i_playlistID);
        if (cancel || !list) return cancel;
        return i_dbP->Back_Thread_SavePlayList(nullptr, list, i_targetB ? &i_target : nullptr, i_taskP, false,
                                               i_sortKey, i_filter);
    }

private:
    CSongDatabase* i_dbP;
    unsigned long i_playlistID;
    bool i_targetB;
    FSRef i_target;
    UInt32 i_sortKey;
    SuperString i_filter;
    CPW_TaskRec* i_taskP = nullptr;
    CPW_ProgData i_prog;
};

// Where a list's own file lies; 0 with none (the caller writes nothing).
int OwnFile(CSongDatabase* db, CPlayList* list, FSRef* out) {
    const SDB_SourceType type = list->GetSourceType();
    switch (type) {
    case kSourceDB_CD:
    case kSourceDB_PLAYLIST:
        return list->GetRenameFile(out, true);
    case kSourceDB_VENUE: {
        FSRef folder;
        if (int err = list->GetRenameFile(&folder, true)) return err;
        return SDB_GetFile(folder, SuperString("Singers.xml"), out, true);
    }
    case kSourceDB_ROTATION:
    case kSourceDB_KJ_ROTATION:
    case kSourceDB_MANUAL_ROTATION:
        return db->GetRotationFile(list, out);
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER_PL_HISTORY: {
        CSinger* singer = list->GetSinger();
        if (!singer) {
            AssertAlert("singerP", __FILE__, __LINE__);
            return kFS_FileNotFound;
        }
        if (!db->GetSourceByType(kSourceDB_VENUE)) {
            AssertAlert("singers_plP", __FILE__, __LINE__);
            return kFS_FileNotFound;
        }
        FSRef folder;
        if (int err = singer->GetSingerFolder(&folder, false, false)) return err;
        // The file keeps its English name whatever the interface language.
        SuperString name = CPlayList::GetEnglishName(type);
        name.append_cstr(".xml");
        if (int err = SDB_GetFile(folder, name, out, true)) return err;
        list->SetXmlFile(*out);
        return 0;
    }
    default:
        if (IsStoreType(type)) return list->GetRenameFile(out, true);
        return kFS_FileNotFound;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The request

int CSongDatabase::SavePlayList(CFMutableArrayRef playlists, CPlayList* list, const FSRef* target, bool now,
                                bool wait, UInt32 sortKey, const SuperString& filter) {
    if (!list) return kFS_Param;
    const int type = list->GetSourceType();
    if (!target) {
        // Lists without a file of their own.
        if (type == kSourceDB_SINGER || type == kSourceDB_SOURCES) return kFS_FileNotFound;
        if ((type == kSourceDB_LIBRARY || type == kSourceDB_MUSIC_STORES) && !playlists) return 0;
        if (!list->IsDirty()) return 0;
    }
    if (list->Is_Shadow_Of_Another() || list->IsReplacing()) return 0;
    // The shown list's file keeps the track table's columns as they are on
    // screen (they also become its type's default).
    if (!target && IsMainThread() && GetSelectedPlayList(false) == list) list->SaveBrowserInfo(true);
    if (!target && !Quitting() && type != kSourceDB_ROTATION) list->Shadow_Update(false);
    if (now || wait || Quitting()) return Back_Thread_SavePlayList(playlists, list, target, nullptr, wait, sortKey, filter);
    if (playlists) AssertAlert("playlistsRef == NULL", __FILE__, __LINE__);
    auto* job = new CT_SavePlayList(this, list, target, sortKey, filter);
    if (job->call("No Kill: save playlist") == 0) {
        // No thread: the save runs here.
        const int status = (*job)(0);
        delete job;
        return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The dictionary and the write

int CSongDatabase::Back_Thread_SavePlayList(CFMutableArrayRef playlists, CPlayList* list, const FSRef* target,
                                            CPW_TaskRec* task, bool wait, UInt32, const SuperString&) {
    if (list->IsReplacing()) AssertAlert("!playListP->IsReplacing()", __FILE__, __LINE__);
    if (list->Is_Shadow_Of_Another()) AssertAlert("!playListP->Is_Shadow_Of_Another()", __FILE__, __LINE__);
    const SDB_SourceType type = list->GetSourceType();
    const bool intoArray = playlists && !target;
    if (!intoArray && list->GetSavingCount().Get() != 0) {
        // Another save of this list runs: it is asked for again later.
        list->SetDirty(true, "a save of the list was still running");
        return 0;
    }
    ScMutex addLock(&list->GetAddMutex());
    list->GetSavingCount().increment();
    list->SetDirty(false);
    bool jobTookCount = false;
    int status = 0;
    CPW_ProgData prog;
    prog.set_size(static_cast<unsigned long>(list->size()));
    try {
        FSRef file;
        const bool ownFile = !playlists && !target;
        if (ownFile) {
            switch (type) {
            case kSourceDB_LIBRARY:
            case kSourceDB_MUSIC_STORES:
            case kSourceDB_SINGER:
            case kSourceDB_SOURCES:
                throw int(type == kSourceDB_SINGER || type == kSourceDB_SOURCES ? kFS_FileNotFound : 0);
            default:
                break;
            }
            if (int err = OwnFile(this, list, &file)) throw err;
        } else if (target) {
            file = *target;
        }
        const bool writing = ownFile || target;
        const bool hasSQL = SVDatabase::Get() != nullptr;
        const bool storeList = IsStoreType(type);
        const bool recovered = type == kSourceDB_CD || (storeList && !hasSQL) || target;

        CCFDictionary dict;
        SuperString name = list->GetCFStrName();
        if (recovered) name.Recover();
        dict.SetValue("Name", name);
        dict.SetValue("Playlist ID", long(list->GetID()));
        dict.SetValue("Playlist Type", long(type));
        dict.SetValue("Sort By", long(SInt32(list->GetSortBy())));
        dict.SetValue("Ascending", long(list->GetSortAscending() ? 1 : 0));
        if (type == kSourceDB_VENUE) {
            CPlayList* search = GetServerSearchPlaylist();
            dict.SetValue("Server Search PL ID", long(search ? search->GetID() : 1));
            if (GetManualRotationPlaylist()) dict.SetValue("Manual Rotation PL ID", true);
        }
        // The current item by its place in the list's own order, which is
        // what the reader restores.
        CPlayListItem* current = list->GetCurPliP();
        const long currentPos = current ? current->GetIndex_Sort1() : -2;
        dict.SetValue("Current Playlist Item ID", currentPos);
        if (currentPos != -2) dict.SetValue("Current PLI Tonight Index", long(list->GetTonightIndex()));
        if (storeList) {
            dict.SetValue("Music Store Data", list->GetStoreData().Get());
        } else {
            const FDB_Disc& disc = list->GetDisc();
            dict.SetValue("Category", disc.category);
            dict.SetValue("Is Category Locked", disc.fromDatabase);
            dict.SetValue("Data Source", disc.source);
            dict.SetValue("FreeDB Revision", long(disc.revision));
            dict.SetValue("FreeDB extended data", disc.extendedData);
            dict.SetValue("Artist", disc.artist);
            dict.SetValue("Year", long(disc.year));
            dict.SetValue("Genre", disc.genre);
        }
        if (type == kSourceDB_CD) dict.SetValue("CD Playlist Version", 1L);
        if (list->IsLive())
            if (CFDictionaryRef columns = list->CopyBrowserInfo()) {
                CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(0, columns);
                dict.SetValue("Columns", copy);
                CFRelease(copy);
                CFRelease(columns);
            }

        const bool leaveOut = !target && (type == kSourceDB_LIBRARY || type == kSourceDB_ROTATION ||
                                          type == kSourceDB_VENUE || type == kSourceDB_SINGER ||
                                          (storeList && hasSQL));
        if (!leaveOut) {
            Logf("back-thread saving (foreach): %s\n", list->GetCFStrName().utf8_cstr());
            CFMutableArrayRef items = CFArrayCreateMutable(0);
            SDB_SaveRec rec;
            rec.i_arrayP = items;
            rec.i_taskP = task;
            rec.i_progP = &prog;
            // A worker reads a rotation list or the venue from its newest
            // frozen copy: the main thread may change the live list meanwhile.
            CPlayList* source = list;
            std::optional<ScShadowPlaylist> frozen;
            if (IsPreemptiveThread() && list->Shadow_Has()) frozen.emplace(&source);
            const int err =
                source->ForEachPLItem(recovered ? SDB_ForEachType_SAVE_EXPORT : SDB_ForEachType_SAVE, &rec, true);
            if (err) {
                CFRelease(items);
                throw err;
            }
            if (type == kSourceDB_CD && CFArrayGetCount(items) == 0) {
                CFRelease(items);
                AssertAlert("\"Empty CD playlist??\" == NULL", __FILE__, __LINE__);
                throw 1;
            }
            dict.SetValue("Playlist Items", items);
            CFRelease(items);
        }
        if (intoArray) {
            CFArrayAppendValue(playlists, dict.Get());
        } else if (writing) {
            if (task) {
                task->UpdateVerbs(nullptr, SSLocalize("Writing: ").ref());
                prog = CPW_ProgData();
                task->MT_UpdateData(&prog, true);
            }
            CCFDictionary fileDict;
            CFMutableArrayRef array = CFArrayCreateMutable(0);
            CFArrayAppendValue(array, dict.Get());
            fileDict.SetValue("Playlists", array);
            CFRelease(array);
            auto* job = new CT_SDB_WritePList(this, fileDict.Get(), file, CPlistFormat(false, -1, JSON_DateFormatType(3)),
                                              list->GetID(), kNone);
            jobTookCount = true;
            if (wait || IsPreemptiveThread())
                status = CT_SDB_WritePList::RunHere(job);
            else
                status = CT_SDB_WritePList::Start(job);
        }
    } catch (int err) {
        status = err;
    } catch (...) {
        status = MapCurrentException();
    }
    if (status != 0 && !jobTookCount) {
        // Nothing was written: the list still holds changes of its own.
        list->SetDirty(true, "a playlist save failed");
        LogErr("saving a playlist", status);
    }
    if (task && !playlists) task->UpdateVerbs(nullptr, SSLocalize("Cleaning Up: ").ref());
    if (!jobTookCount) list->GetSavingCount().decrement();
    return status;
}

int CSongDatabase::GetCurVenueFolder(FSRef* out) {
    FSRef venues;
    if (int err = GetVenuesFolder(&venues)) return err;
    CPlayList* venue = GetSourceByType(kSourceDB_VENUE);
    const SuperString name = venue ? venue->GetCFStrName() : GetVenueName(true);
    return FSrFindOrCreateFolder(venues, FSMakeChildName(name), out, nullptr, true);
}

int CSongDatabase::GetRotationFile(CPlayList* list, FSRef* out) {
    return CallMapped([&] {
        if (!CPlayList::Is_AlwaysSaveEnglishName(list->GetSourceType()))
            AssertAlert("playListP->Is_AlwaysSaveEnglishName()", __FILE__, __LINE__);
        SuperString name = CPlayList::GetEnglishName(list->GetSourceType());
        name.MakeRecoverable(kCFRecover_All);
        name.append_cstr(".xml");
        FSRef folder;
        if (int err = GetCurVenueFolder(&folder)) return err;
        if (int err = SDB_GetFile(folder, name, out, true)) return err;
        list->SetXmlFile(*out);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Item dictionaries

int CSongDatabase::SavePlayListItem(CPlayListItem* item, CFMutableArrayRef array, int code) {
    if (!item || !array) return kFS_Param;
    CPlayList* list = item->GetOwningPlaylist(true);
    const int type = list ? int(list->GetSourceType()) : 0;
    CCFDictionary dict;
    if (code == SDB_ForEachType_SAVE_EXPORT && item->GetPLIType() == SDB_kPLItem_PLAYLIST) {
        if (CPlayList* ref = GetPlayList(item->GetItemID())) {
            CFMutableDictionaryRef refDict = ref->CopyAs_Dict();
            dict = CCFDictionary(refDict, false);
        }
    } else if (code == SDB_ForEachType_SAVE_EXPORT && item->GetPLIType() == SDB_kPLItem_SONG &&
               (IsStoreType(type) || type == kSourceDB_CD)) {
        CSong* song = item->GetSong(true);
        if (!song) return 0;
        CFMutableDictionaryRef all = song->GetMeta()->CopyAllKeys_AsDict(false);
        CCFDictionary source(all, false);
        source.SetValue("piIx", int(item->GetPLI_ID()));
        if (IsStoreType(type)) {
            dict = source;
        } else {
            if (list && !list->IsLive())
                source.SetValue("trak", int(item->GetIndex_Sort1()));
            CM_Dict_Xfer xfer(dict.Get(), {FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("genr"), FourCC("cmmt"), FourCC("trak"), FourCC("cryr")}, true);
            CDict_Walk(source.Get(), xfer);
        }
    } else {
        // Form 1, also the form of the exports until the web feed's forms
        // exist.
        dict.SetValue("ID", long(item->GetItemID(true)));
        if (item->GetSongID(false) != static_cast<unsigned long>(-1)) dict.SetValue("Song ID", long(item->GetSongID(false)));
        dict.SetValue("Item Type", item->GetPLIType() == SDB_kPLItem_SONG ? "Song" : "Singer");
        dict.SetValue("Play", true);
        if (item->GetSongSingerID() != kNone) dict.SetValue("Singer ID", long(item->GetSongSingerID()));
    }
    if (CFDictionaryGetCount(dict.Get()) > 0) CFArrayAppendValue(array, dict.Get());
    IdleGraphics_IfMain("pli");
    return 0;
}
