// Playlist files: every saveable list in a property-list file of its own
// ({"Playlists": [one list dictionary]}), the save request, the background
// save and the writing job; exports into a file the caller names, among
// them the web server's feed of a list to the singers' phones. Reading them
// back is in CSongDatabase_PlaylistRead.cpp.

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "files/CSafeSave.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/RecoverableName.h"
#include "foundation/Log.h"
#include "foundation/ScCFTypeRef.h"
#include "library/CSongDatabase.h"
#include "library/LibraryPrefs.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "playlists/SDB_ForEachPLI.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMeta_PLItem.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameParts.h"
#include "storage/CT_SDB_WritePList.h"
#include "storage/SDB_DictWalkers.h"
#include "storage/SDB_Files.h"
#include "storage/SVDatabase.h"
#include "storage/SVPhoneSearch.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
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

// The sort key of an export that is not the web server's.
constexpr UInt32 kExportKey = 0x78787878; // 'xxxx'
constexpr UInt32 kRotationOrder = 0x726F746E; // 'rotn'
// A web export whose selection holds more items than the preference allows.
constexpr int kTooManyItems = -1097;

// A text that begins with backslash and asterisk: every item, no limit.
bool LiftsFilter(const SuperString& filter) {
    return filter.std_str().rfind("\\*", 0) == 0;
}

// "\*J" in any letter case: the same, as JSON.
bool IsJsonFilter(const SuperString& filter) {
    return CFStringEqual(filter.ref(), SuperString("\\*J").ref(), false);
}

// The list's dictionary without its items. full: also the disc record's
// keys and the track table's columns, which the web pages never read.
void FillListDict(CSongDatabase* db, CPlayList* list, bool recovered, bool full, CCFDictionary& dict) {
    const SDB_SourceType type = list->GetSourceType();
    SuperString name = list->GetCFStrName();
    if (recovered) name.Recover();
    dict.SetValue("Name", name);
    dict.SetValue("Playlist ID", long(list->GetID()));
    dict.SetValue("Playlist Type", long(type));
    dict.SetValue("Sort By", long(SInt32(list->GetSortBy())));
    dict.SetValue("Ascending", long(list->GetSortAscending() ? 1 : 0));
    if (type == kSourceDB_VENUE) {
        CPlayList* search = db->GetServerSearchPlaylist();
        dict.SetValue("Server Search PL ID", long(search ? search->GetID() : 1));
        if (db->GetManualRotationPlaylist()) dict.SetValue("Manual Rotation PL ID", true);
    }
    // The current item by its place in the list's own order, which is what
    // the reader restores.
    CPlayListItem* current = list->GetCurPliP();
    const long currentPos = current ? current->GetIndex_Sort1() : -2;
    dict.SetValue("Current Playlist Item ID", currentPos);
    if (currentPos != -2) dict.SetValue("Current PLI Tonight Index", long(list->GetTonightIndex()));
    if (IsStoreType(type)) {
        dict.SetValue("Music Store Data", list->GetStoreData().Get());
    } else if (full) {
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
    if (full && list->IsLive())
        if (CFDictionaryRef columns = list->CopyBrowserInfo()) {
            CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(0, columns);
            dict.SetValue("Columns", copy);
            CFRelease(copy);
            CFRelease(columns);
        }
}

// The item's value of the key as its property-list form, or nothing.
void SetItemValue(CPlayListItem* item, UInt32 key, CCFDictionary& dict) {
    CMeta_PLItem* meta = item->GetMeta();
    CData* value = meta ? meta->CopyData(key, CMeta::kRead_IfCalc) : nullptr;
    if (!value) return;
    Dict_Set_CMetaData(dict.Get(), key, value, CData::GetTraits(key), false);
    value->Release();
}

// The item's text of the key; empty when it has none.
SuperString ItemText(CPlayListItem* item, UInt32 key) {
    CMeta_PLItem* meta = item->GetMeta();
    CData* value = meta ? meta->CopyData(key, CMeta::kRead_IfCalc) : nullptr;
    if (!value) return SuperString();
    SuperString text = value->GetCachedStr();
    value->Release();
    return text;
}

// The switchable songs or albums, when there are any.
void SetSwitchable(CFMutableDictionaryRef switchable, const char* key, CCFDictionary& dict) {
    if (!switchable) return;
    if (CFDictionaryGetCount(switchable) > 0) dict.SetValue(key, switchable);
    CFRelease(switchable);
}

bool IsWebForm(int code) {
    return code == SDB_ForEachType_SAVE_WEB || code == SDB_ForEachType_SAVE_WEB_ROTATION ||
           code == SDB_ForEachType_SAVE_WEB_JSON;
}

// A song item: a chosen few of its song's keys (the singer's own settings
// for it in a singer's list); the web forms name a missing album or artist.
// False for an item whose song is missing: it writes nothing.
bool SongItemForm(CPlayListItem* item, CPlayList* list, int code, CCFDictionary& dict) {
    CSong* song = item->GetSong(false);
    if (!song) return false;
    CCFDictionary source(song->GetMeta()->CopyAllKeys_AsDict(false), false);
    source.SetValue("piIx", long(item->GetPLI_ID()));
    if (list && list->IsSingerPlaylist(true)) {
        const SuperString album = ItemText(item, FourCC("albm"));
        if (!album.empty()) {
            source.SetValue("albm", album);
            SetSwitchable(item->SwitchableAlbums_CopyAs_Dict(), "LDct", source);
        }
        source.SetValue("PICH", int(item->GetPitch()));
        source.SetValue("TMPO", double(item->GetTempo()));
        SetItemValue(item, FourCC("drtn"), source);
    }
    std::set<UInt32> keys;
    if (code == SDB_ForEachType_SAVE_WEB_JSON) {
        keys = {FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("soID"), FourCC("Date"),
                FourCC("DAdd"), FourCC("rtng"), FourCC("tsng"), FourCC("drtn")};
    } else {
        keys = {FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("soID"), FourCC("Date"), FourCC("piIx"),
                FourCC("SNGR"), FourCC("siID"), FourCC("LDct"), FourCC("SDct"), FourCC("plID"), FourCC("PICH"),
                FourCC("TMPO")};
        if (code != SDB_ForEachType_SAVE_EXPORT)
            for (UInt32 key : {FourCC("DAdd"), FourCC("rtng"), FourCC("tsng")}) keys.insert(key);
    }
    CM_Dict_Xfer xfer(dict.Get(), keys, true);
    CDict_Walk(source.Get(), xfer);
    if (IsWebForm(code)) {
        for (auto [key, part] : {std::pair{"albm", kSP_Album}, std::pair{"arts", kSP_Artist}}) {
            if (dict.ContainsKey(key)) continue;
            SuperString text;
            SP_VerifyStringExists(part, &text);
            dict.SetValue(key, text);
        }
    }
    return true;
}

// A singer item: the singer's values (never the password in the web forms)
// and, in a rotation, those of the song he sings next.
void SingerItemForm(CPlayListItem* item, CPlayList* list, int code, CCFDictionary& dict) {
    if (CSinger* singer = item->GetSinger(); singer && singer->GetMeta()) {
        dict = CCFDictionary(singer->GetMeta()->CopyAllKeys_AsDict(false), false);
        // Every phone reads the rotation: a password digest is for the
        // server's own check alone.
        if (IsWebForm(code)) dict.RemoveValue("Spas");
        SuperString name = singer->GetName();
        if (dict.ContainsKey("SNGR"))
            if (CFTypeRef value = dict.GetValue("SNGR"); value && CFGetTypeID(value) == CFStringGetTypeID())
                name = SuperString(static_cast<CFStringRef>(value));
        name.Recover();
        dict.SetValue("SNGR", name);
    } else {
        dict.SetValue("SNGR", SSLocalize("Unknown Singer"));
    }
    if (!list || !list->IsRotation(true)) return;
    if (IsWebForm(code)) {
        SetItemValue(item, FourCC("DAdd"), dict);
        SetItemValue(item, FourCC("rtng"), dict);
        SetItemValue(item, FourCC("arts"), dict);
    }
    dict.SetValue("PICH", int(item->GetPitch()));
    dict.SetValue("TMPO", double(item->GetTempo()));
    SetItemValue(item, FourCC("drtn"), dict);
    const unsigned long songID = item->GetSongID(false);
    if (songID != kNone && songID != static_cast<unsigned long>(-1)) dict.SetValue("soID", long(songID));
    if (const SuperString album = ItemText(item, FourCC("albm")); !album.empty()) {
        dict.SetValue("albm", album);
        SetSwitchable(item->SwitchableAlbums_CopyAs_Dict(), "LDct", dict);
    }
    if (const SuperString name = ItemText(item, FourCC("name")); !name.empty()) {
        dict.SetValue("name", name);
        if (list->GetSourceType() == kSourceDB_KJ_ROTATION)
            SetSwitchable(item->SwitchableSongs_CopyAs_Dict(), "SDct", dict);
    }
}

// Runs the newest frozen copy of a shadowed list up to date on the main
// thread, so that a phone reads the list as it is now.
class MT_UpdateShadow : public CMainThreadProc {
public:
    explicit MT_UpdateShadow(CPlayList* list) : CMainThreadProc("update shadow for the web", true), i_listP(list) {}
    void operator()() override {
        if (!i_listP->IsGoing()) i_listP->Shadow_Update(false);
    }

private:
    CPlayList* i_listP;
};

// Lowers the list's saving count when the export ends, however it ends.
class ScSavingCount {
public:
    explicit ScSavingCount(CPlayList* list) : i_listP(list) { i_listP->GetSavingCount().increment(); }
    ~ScSavingCount() { i_listP->GetSavingCount().decrement(); }
    ScSavingCount(const ScSavingCount&) = delete;
    ScSavingCount& operator=(const ScSavingCount&) = delete;

private:
    CPlayList* i_listP;
};

// The list's items in the key's order: the order the list keeps, unless
// another request is still making it (an empty or unsorted stand-in then),
// in which case this request sorts a copy of its own.
SDB_Selection SortedItems(CPlayList* list, UInt32 key) {
    SDB_Selection sel = list->GetItemVec().GetSortedPLIList(key, false);
    if (sel.size() == list->size() && sel.GetMainSortProperty() == key) return sel;
    SDB_Selection own(list);
    list->GetAsSelection(&own);
    own.Sort(key, true, true);
    return own;
}

// The web server's export: see CSongDatabase::SavePlayList.
int WebExport(CSongDatabase* db, CPlayList* asked, const FSRef& target, UInt32 sortKey, const SuperString& filter) {
    CPlayList* list = asked;
    CSinger* singer = nullptr;
    // A singer's Tonight list while the KJ runs the rotation by hand: his
    // turns in the manual rotation.
    if (asked->GetSourceType() == kSourceDB_SINGER_PL_TONIGHT)
        if (CPlayList* manual = db->GetManualRotationPlaylist())
            if (CSinger* owner = asked->GetSinger()) {
                list = manual;
                singer = owner;
            }
    ScPlayListJob hold(list);
    if (!hold.Held()) return kPlayList_Gone;
    ScSavingCount saving(list);
    const SDB_SourceType type = list->GetSourceType();
    const bool json = IsJsonFilter(filter);
    const bool rotation = sortKey == kRotationOrder;

    return CallMapped([&]() -> int {
        CCFDictionary dict;
        FillListDict(db, list, true, false, dict);
        // The place the list shows from is read from the live list; a
        // frozen copy keeps the places but no current item.
        CPlayListItem* current = list->GetCurPliP();
        const long currentPos = current ? current->GetIndex_Sort1() : -2;

        CPlayList* source = list;
        std::optional<ScShadowPlaylist> frozen;
        if (list->Is_Shadowed_Playlist() && !IsMainThread()) {
            MT_UpdateShadow update(list);
            update.call(kCMT_Sync);
            if (list->Shadow_Has()) frozen.emplace(&source);
        }
        Logf("web server sending \xE2\x80\x9C%s\xE2\x80\x9D\n", list->GetLogStr(false).utf8_cstr());

        CFMutableArrayRef items = CFArrayCreateMutable(0);
        ScCFReleaser<CFMutableArrayRef> keepItems(items);
        SDB_SaveRec rec;
        rec.i_arrayP = items;
        if (type == kSourceDB_SINGER) {
            Logf("back-thread saving (foreach): %s\n", list->GetCFStrName().utf8_cstr());
            if (int err = source->ForEachPLItem(SDB_ForEachType_SAVE_EXPORT, &rec, true)) return err;
        } else {
            const UInt32 key = rotation ? CM_Key_SORT_INDEX : sortKey;
            SDB_Selection sel = SortedItems(source, key);
            if (!LiftsFilter(filter)) {
                // From the current item on: a rotation shows the current
                // singer first, a singer's turns start after the one sung
                // now. By the items' places, whatever the order shown.
                if (currentPos != -2 && (singer || rotation)) {
                    SDB_Selection::ScWriteableItemVec write(sel, true);
                    SDB_ItemVec& ids = write.GetItemVec();
                    ids.erase(std::remove_if(ids.begin(), ids.end(),
                                             [&](uint64_t id) {
                                                 CPlayListItem* item = sel.GetPLItem(id);
                                                 const long pos = item ? item->GetIndex_Sort1() : 0;
                                                 return rotation ? pos < currentPos : pos <= currentPos;
                                             }),
                              ids.end());
                }
                SuperString term;
                if (singer) {
                    term = SSLocalize("Singer");
                    term.append_cstr(":=");
                    term.append(singer->GetName());
                } else {
                    term = filter;
                }
                term.ToLower();
                // The store holds the rows of the live list only; a singer's
                // turns are the items' own values.
                const bool inMemory = singer || source != list;
                if (int err = SVPhoneSearch::Narrow(source, sel, term, key, inMemory)) return err;
                const UInt32 limit = UInt32(PrefLong("Maximum number of items in web search results list", 200));
                if (type != kSourceDB_VENUE && sel.size() > limit) return kTooManyItems;
            }
            const int code = rotation ? SDB_ForEachType_SAVE_WEB_ROTATION
                                      : (json ? SDB_ForEachType_SAVE_WEB_JSON : SDB_ForEachType_SAVE_WEB);
            SDB_ForEachPLI::Data visitor(source, SDB_ForEachType(code), &rec);
            if (int err = SDB_Selection_ForEach_Range(sel, sel, visitor, 0, -1, false)) return err;
        }
        if (type == kSourceDB_CD && CFArrayGetCount(items) == 0) {
            AssertAlert("\"Empty CD playlist??\" == NULL", __FILE__, __LINE__);
            return 1;
        }
        dict.SetValue("Playlist Items", items);
        frozen.reset();

        CCFDictionary fileDict;
        CFMutableArrayRef array = CFArrayCreateMutable(0);
        CFArrayAppendValue(array, dict.Get());
        fileDict.SetValue("Playlists", array);
        CFRelease(array);
        FSRef file = target;
        return Write_PList(fileDict.Get(), &file, CPlistFormat(json, -1, JSON_DateFormatType(3)));
    });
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
                                            CPW_TaskRec* task, bool wait, UInt32 sortKey, const SuperString& filter) {
    if (list->IsReplacing()) AssertAlert("!playListP->IsReplacing()", __FILE__, __LINE__);
    if (list->Is_Shadow_Of_Another()) AssertAlert("!playListP->Is_Shadow_Of_Another()", __FILE__, __LINE__);
    if (target && sortKey != kExportKey) return WebExport(this, list, *target, sortKey, filter);
    const SDB_SourceType type = list->GetSourceType();
    const bool intoArray = playlists && !target;
    // An export writes another file: it leaves the list's own save state
    // (dirty flag, pending saves) as it found it.
    const bool exporting = target != nullptr;
    if (!intoArray && !exporting && list->GetSavingCount().Get() != 0) {
        // Another save of this list runs: it is asked for again later.
        list->SetDirty(true, "a save of the list was still running");
        return 0;
    }
    ScMutex addLock(&list->GetAddMutex());
    list->GetSavingCount().increment();
    if (!exporting) list->SetDirty(false);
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
        FillListDict(this, list, recovered, true, dict);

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
                                              list->GetID(), kNone, exporting);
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
        if (!exporting) list->SetDirty(true, "a playlist save failed");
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
    const bool exportForm = code >= SDB_ForEachType_SAVE_EXPORT && code <= SDB_ForEachType_SAVE_WEB_JSON;
    CCFDictionary dict;
    if (exportForm && item->GetPLIType() == SDB_kPLItem_PLAYLIST) {
        if (CPlayList* ref = GetPlayList(item->GetItemID())) {
            CFMutableDictionaryRef refDict = ref->CopyAs_Dict();
            dict = CCFDictionary(refDict, false);
        }
    } else if (exportForm && item->GetPLIType() == SDB_kPLItem_SONG && (IsStoreType(type) || type == kSourceDB_CD)) {
        CSong* song = item->GetSong(false);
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
    } else if (exportForm && (item->GetPLIType() == SDB_kPLItem_SINGER ||
                              (code == SDB_ForEachType_SAVE_WEB_ROTATION && type == kSourceDB_MANUAL_ROTATION))) {
        SingerItemForm(item, list, code, dict);
    } else if (exportForm && item->GetPLIType() == SDB_kPLItem_SONG) {
        if (!SongItemForm(item, list, code, dict)) return 0;
    } else {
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
