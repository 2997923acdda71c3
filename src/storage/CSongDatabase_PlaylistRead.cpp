// Reading library files back: the root of a file, each playlist dictionary
// and its items into lists, or a CD's cached track list into its disc
// information. A failure stays inside the item or list it happened in.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "discs/CDiscInfo.h"
#include "discs/CDiscReader.h"
#include "files/CSafeSave.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CFDictUtils.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SystemFacts.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/SDB_DictWalkers.h"
#include "storage/SDB_KeyType.h"
#include "storage/SVDatabase.h"
#include "stores/CMusicStoreMgr.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CThreads.h"

namespace {

constexpr unsigned long kNone = static_cast<unsigned long>(-2);
constexpr unsigned long kOrphan = static_cast<unsigned long>(-1);
// Files above 1 MiB show what is being read in the progress dialog.
constexpr std::uintmax_t kLargeLibraryFile = 0x100000;

bool IsType(CFTypeRef value, CFTypeID type) {
    return value && CFGetTypeID(value) == type;
}

// A number as the typed getters read it: 0 for any other kind.
long Number(CFTypeRef value) {
    long n = 0;
    if (IsType(value, CFNumberGetTypeID()))
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &n);
    else if (IsType(value, CFBooleanGetTypeID()))
        n = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0;
    return n;
}

bool IsTrue(CFTypeRef value) {
    return IsType(value, CFBooleanGetTypeID()) && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

SuperString Text(CFTypeRef value) {
    return IsType(value, CFStringGetTypeID()) ? SuperString(static_cast<CFStringRef>(value)) : SuperString();
}

const char* TypeName(CFTypeRef value) {
    if (!value) return "nothing";
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return "string";
    if (type == CFNumberGetTypeID()) return "number";
    if (type == CFBooleanGetTypeID()) return "boolean";
    if (type == CFArrayGetTypeID()) return "array";
    if (type == CFDataGetTypeID()) return "data";
    if (type == CFDateGetTypeID()) return "date";
    return "value";
}

// Calls f(key, value) for every string key of the dictionary, in a copy so
// the walk may change the dictionary.
template <class F>
void EachKey(CFDictionaryRef dict, F f) {
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i)
        if (IsType(keys[i], CFStringGetTypeID())) f(static_cast<CFStringRef>(keys[i]), values[i]);
}

} // namespace

// ---------------------------------------------------------------------------
// A whole file

int CSongDatabase::LoadLibraryFile(const FSRef& fileIn) {
    FSRef file = fileIn;
    const size_t slash = file.path.rfind('/');
    SuperString fileName = FromUTF8(slash == std::string::npos ? file.path : file.path.substr(slash + 1));
    // A store's list saved under the store's former name takes its new one.
    try {
        RenameStorePlaylist(&file, &fileName, SuperString("Party Tyme Pro"), SuperString("Party Tyme Pro Streaming"));
    } catch (int err) {
        // The file of the new name is there too and is read on its own.
        if (err == 0) return 0;
        // Kept under its old name, it is read all the same.
        LogErr("renaming a store's list file", err);
    }

    // A large file tells the progress dialog what holds the load up.
    CDlgProgress* dialog = gApp ? gApp->GetCurScope() : nullptr;
    if (dialog) {
        std::error_code failed;
        const auto size = std::filesystem::file_size(file.path, failed);
        if (failed || size <= kLargeLibraryFile) dialog = nullptr;
    }
    if (dialog) dialog->Message(SSLocalize("Reading file: ") + fileName, true);

    CFDictionaryRef root = nullptr;
    // Not a property list (or not to be read): the walker reports it.
    if (!Read_PList(file, &root) || !root) return kLoad_Unreadable;
    ScSetDirtyOK noDirty(false);
    i_loadFileRef = file;
    std::string name = fileName.utf8_cstr();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) name.resize(name.size() - 4);
    i_loadName = FromUTF8(name);
    i_loadName.Recover();
    CDict_Walk(root, CB_S_InitPList_ROOT(this));
    CFRelease(root);
    i_loadFileRef = FSRef();
    i_loadName = SuperString();
    if (dialog) dialog->Message(SSLocalize("Cleaning Up: ") + fileName, true);
    return 0;
}

int CSongDatabase::CB_InitPList_ROOT(CFStringRef key, CFTypeRef value) {
    switch (KeyType_String_to_SDB(key)) {
    case kSDB_Key_Playlists:
        if (!IsType(value, CFArrayGetTypeID())) break;
        CArray_Walk(static_cast<CFArrayRef>(value), [this](CFTypeRef element) {
            i_loadStatus =
                IsType(element, CFDictionaryGetTypeID()) ? CB_InitPList_PLAYLIST_ID(static_cast<CFDictionaryRef>(element))
                                                         : 0;
        });
        break;
    case kSDB_Key_Singers:
        if (!IsType(value, CFDictionaryGetTypeID())) break;
        EachKey(static_cast<CFDictionaryRef>(value), [this](CFStringRef, CFTypeRef singer) {
            if (IsType(singer, CFDictionaryGetTypeID()))
                i_loadStatus = CB_InitPList_SINGER_ID(static_cast<CFDictionaryRef>(singer));
        });
        break;
    case kSDB_Key_SingerList:
        // An older library's KJ rotation: its singers in order, which the
        // load puts into the KJ rotation it makes when none was read.
        if (!IsType(value, CFArrayGetTypeID())) break;
        CArray_Walk(static_cast<CFArrayRef>(value), [this](CFTypeRef element) {
            if (IsType(element, CFNumberGetTypeID())) i_loadSingerListIDs.push_back(static_cast<unsigned long>(Number(element)));
        });
        break;
    case kSDB_Key_Tracks:
        if (!IsType(value, CFDictionaryGetTypeID())) break;
        EachKey(static_cast<CFDictionaryRef>(value), [this](CFStringRef id, CFTypeRef track) {
            if (IsType(track, CFDictionaryGetTypeID()))
                i_loadStatus = CB_InitPList_TRACK_ID(id, static_cast<CFDictionaryRef>(track));
        });
        break;
    default:
        // The library's own root keys are read with the library.
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// One playlist

int CSongDatabase::CB_InitPList_PLAYLIST_ID(CFDictionaryRef dict) {
    if (i_discInfoP) {
        CDiscInfo& disc = *i_discInfoP;
        disc.i_mode = CDiscInfo::kMatch_None;
        if (!CFDictionaryContainsKey(dict, SuperString("CD Playlist Version").ref())) {
            // An old list without track numbers: its items are matched to the
            // disc's tracks by length, when the lengths tell them apart. A
            // list without items, or with a first item that is no
            // dictionary, has nothing to match.
            CFArrayRef items = Dict_Get_Array(dict, "Playlist Items");
            CFTypeRef first = items && CFArrayGetCount(items) > 0 ? CFArrayGetValueAtIndex(items, 0) : nullptr;
            if (IsType(first, CFDictionaryGetTypeID()) &&
                !CFDictionaryContainsKey(static_cast<CFDictionaryRef>(first), SuperString("Track Number").ref())) {
                CDiscReader reader;
                if (reader.Open(disc.i_volRefNum, SuperString(), false) == 0) reader.GetLengthVec(&disc.i_lengths);
                std::vector<UInt32> sorted = disc.i_lengths;
                std::sort(sorted.begin(), sorted.end());
                if (!sorted.empty() && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
                    disc.i_mode = CDiscInfo::kMatch_Duration;
                else
                    PostAlert(SSLocalizeWithDefaultValue(
                                  "guessing_cd_meta", nullptr, nullptr,
                                  "The track information for this CD was saved with a version of Sonvi which did "
                                  "not correctly record unique information per song.  You will find duplicate "
                                  "entries, please correct them immediately.",
                                  nullptr)
                                  .utf8_cstr());
            } else if (!items) {
                Log("A CD's track list without items");
            }
        }
        EachKey(dict, [this](CFStringRef key, CFTypeRef value) {
            CB_InitPList_PLAYLIST(key, value);
            i_loadStatus = 0;
        });
        disc.i_lengths.clear();
        const int status = i_loadStatus;
        i_loadStatus = 0;
        return status;
    }

    const int type = int(SInt32(Dict_Get_Long(dict, "Playlist Type", 0)));
    unsigned long id = static_cast<unsigned long>(SInt32(Dict_Get_Long(dict, "Playlist ID", 0)));
    SDB_UpdateNextID(id);
    while (GetPlayList(id)) id = NewID();
    CPlayList* list = new_CPlayLstP(this, SDB_SourceType(type), nullptr, id);
    i_new_playListP = list;
    const bool inRelease = CMusicStoreMgr::EnableInRelease(type);
    if (inRelease)
        EachKey(dict, [this](CFStringRef key, CFTypeRef value) {
            CB_InitPList_PLAYLIST(key, value);
            i_loadStatus = 0;
        });
    int status = i_loadStatus;
    i_loadStatus = 0;

    const bool namedByFile = type == kSourceDB_CD || type == kSourceDB_PLAYLIST ||
                             (type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST);
    if (status == 0 && inRelease && namedByFile && !i_loadName.empty()) {
        SuperString stored = list->GetName();
        stored.Recover();
        if (stored != i_loadName) {
            FSRef folder;
            FSrGetParentFolder(i_loadFileRef, &folder);
            Logf("Renaming playlist at path:\n%s\nFrom: %s\nTo:   %s\n", folder.path.c_str(), stored.utf8_cstr(),
                 i_loadName.utf8_cstr());
            ScSetDirtyOK noDirty(false);
            list->SetName(i_loadName);
        }
    }
    if (!inRelease) list->SetID(kNone);
    if (status != 0) {
        if (inRelease) Logf("Error (%d) initting playlist %s\n", status, list->GetCFStrName().utf8_cstr());
        delete_CPlayLstP(list);
        list = nullptr;
    } else if (list->GetID() == kNone) {
        if (inRelease) Logf("Playlist %s somehow came out uninitialized\n", list->GetCFStrName().utf8_cstr());
        delete_CPlayLstP(list);
        list = nullptr;
    } else {
        if (i_lostSingerP && type >= kSourceDB_SINGER_PL_TONIGHT && type <= kSourceDB_SINGER_PL_HISTORY)
            i_lostSingerP->SetListID(short(type - kSourceDB_SINGER_PL_TONIGHT), list->GetID());
        ScSetDirtyOK noDirty(false);
        // An older copy of a list already registered under the same ID and
        // name (a second "Library" in another file) is trashed and deleted
        // by the registry; the walk must not read it after the file.
        if (AddPlayList(list, false) == SDB_kUninitializedID) list = nullptr;
    }
    // The list registered stays for the library walk, which reads it after
    // the file (a venue list takes its folder's name); a destroyed one goes.
    i_new_playListP = list;
    return status;
}

int CSongDatabase::CB_InitPList_PLAYLIST(CFStringRef key, CFTypeRef value) {
    CPlayList* list = i_new_playListP;
    CDiscInfo* disc = i_discInfoP;
    if (!list && !disc) {
        AssertAlert("i_new_playListP", __FILE__, __LINE__);
        return 0;
    }
    FDB_Disc& record = disc ? disc->i_rec.disc : list->GetDisc();
    switch (KeyType_String_to_SDB(key)) {
    case kSDB_Key_PlaylistItems: {
        if (!IsType(value, CFArrayGetTypeID())) break;
        const bool store = !disc && list->IsMusicStore(true);
        CDlgProgress* progress = store && gApp ? gApp->GetCurScope() : nullptr;
        if (progress) {
            progress->Message(SSLocalizeFilled("Loading Music Store \u201c%s\u201d\u2026", {i_loadName}), true);
            progress->SetMinMax(0, long(CFArrayGetCount(static_cast<CFArrayRef>(value))));
        }
        if (store) i_storeLoadStart = CFAbsoluteTimeGetCurrent();
        // Each item asks for its row's ID: the list's rows are read once.
        std::optional<SVDatabase::ScListRowIDs> rowIDs;
        if (!disc && !store) rowIDs.emplace(SVDatabase::Get(), list->GetID());
        CArray_Walk(static_cast<CFArrayRef>(value), [this](CFTypeRef element) {
            i_loadStatus = IsType(element, CFDictionaryGetTypeID())
                               ? CB_InitPList_PLAYLIST_ITEM_ID(static_cast<CFDictionaryRef>(element))
                               : 0;
        });
        if (progress) progress->SetMinMax(0, 0);
        break;
    }
    case kSDB_Key_PlaylistType:
        if (!disc) list->SetSourceType(SDB_SourceType(Number(value)));
        break;
    case kSDB_Key_SortBy:
        if (!disc) list->SetSortBy(UInt32(Number(value)));
        break;
    case kSDB_Key_Ascending:
        if (!disc) list->SetSortAscending(Number(value) != 0);
        break;
    case kSDB_Key_CurPlaylistItemID:
        if (!disc) {
            list->SetSavedCurIndex(Number(value));
            SDB_UpdateNextID(static_cast<unsigned long>(Number(value)));
        }
        break;
    case kSDB_Key_ServerSearchPlID:
        if (!disc) i_loadServerSearchID = static_cast<unsigned long>(Number(value));
        break;
    case kSDB_Key_ManualRotationPlID:
        // Written as a boolean; a number is not one.
        if (!disc) i_loadManualRotationB = IsTrue(value);
        break;
    case kSDB_Key_CurPliTonightIndex:
        if (!disc) list->SetTonightIndex(UInt16(Number(value)));
        break;
    case kSDB_Key_Columns:
        if (i_loadFileVersion < 4) break;
        if (!IsType(value, CFDictionaryGetTypeID())) {
            Logf("the i_columnsRef contains a %s instead of a %s.\n", TypeName(value), "dictionary");
            break;
        }
        if (disc)
            disc->i_rec.browserInfo = ScCFTypeRef<CFDictionaryRef>(static_cast<CFDictionaryRef>(value), true);
        else
            list->SetBrowserInfo(static_cast<CFDictionaryRef>(value));
        break;
    case kSDB_Key_Name: {
        const SuperString name = Text(value);
        if (disc) {
            record.title = name;
            disc->i_entry.album = name;
            break;
        }
        ScSetDirtyOK noDirty(false);
        list->SetXmlFile(i_loadFileRef);
        const SDB_SourceType type = list->GetSourceType();
        // The lists named after their type keep the English name, however
        // a translated interface once stored them.
        if (!CFLocaleIsEnglish() && CPlayList::Is_AlwaysSaveEnglishName(type) && name != CPlayList::GetEnglishName(type))
            list->SetName(CPlayList::GetEnglishName(type));
        else
            list->SetName(name);
        break;
    }
    case kSDB_Key_Artist:
        record.artist = Text(value);
        break;
    case kSDB_Key_MusicStoreData:
        if (disc) {
            AssertAlert("0", __FILE__, __LINE__);
        } else if (!list->IsMusicStore(false)) {
            AssertAlert("i_new_playListP->IsMusicStore()", __FILE__, __LINE__);
        } else if (IsType(value, CFDictionaryGetTypeID())) {
            CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(0, static_cast<CFDictionaryRef>(value));
            list->GetStoreData() = CCFDictionary(copy, false);
        }
        break;
    case kSDB_Key_Category:
        record.category = Text(value);
        break;
    case kSDB_Key_IsCategoryLocked:
        record.fromDatabase = IsTrue(value);
        break;
    case kSDB_Key_DataSource:
        record.source = Text(value);
        break;
    case kSDB_Key_FreeDBRevision:
        record.revision = UInt32(Number(value));
        break;
    case kSDB_Key_Genre:
        record.genre = Text(value);
        if (disc) disc->i_entry.genre = record.genre;
        break;
    case kSDB_Key_FreeDBExtended:
        record.extendedData = Text(value);
        break;
    case kSDB_Key_Year:
        record.year = UInt32(Number(value));
        if (disc) disc->i_entry.year = record.year;
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// One item

int CSongDatabase::CB_InitPList_PLAYLIST_ITEM_ID(CFDictionaryRef dict) {
    CDiscInfo* disc = i_discInfoP;
    CPlayList* list = i_new_playListP;
    if (disc) {
        disc->i_entry.clear(false);
        if (disc->i_mode == CDiscInfo::kMatch_Duration) disc->i_durationL = Dict_Get_Long(dict, "drtn", -1);
        if (disc->i_mode == CDiscInfo::kMatch_SortIndex) disc->i_trackL = Dict_Get_Long(dict, "stIx", -1);
    } else if (!list) {
        return 0;
    }
    const bool store = !disc && list->IsMusicStore(true);
    if (store) {
        if (gApp)
            if (CDlgProgress* progress = gApp->GetCurScope()) progress->Inc(false, false, false);
        auto* song = new CSong(this, kOrphan, kBoolValue_Mixed);
        song->GetMeta()->SetFromDict(dict, false);
        song->SetMusicStore(list);
        SDB_UpdateNextID(song->GetSongID());
        const unsigned long id = AddSong(song, kOrphan);
        if (id == kOrphan) {
            delete song;
            return 0;
        }
        // An ID another store song holds (a store's list copied into a
        // second file) keeps that song: the item names it, and this record,
        // in no map and held by nothing, goes.
        if (GetSong_NoIdle(id) != song) delete song;
        i_loadItemP = new_CPLItemP(this, id, kOrphan, SDB_kPLItem_SONG, kOrphan);
    } else if (!disc) {
        i_loadItemP = new_CPLItemP(this, kNone, kOrphan, SDB_kPLItem_SONG, kOrphan);
    }
    // An item's refusal holds for the whole item, whatever keys follow; a
    // track's status is that of its last key, as it always was.
    int status = 0;
    if (!store)
        EachKey(dict, [this, disc, &status](CFStringRef key, CFTypeRef value) {
            const int err = CB_InitPList_PLAYLIST_ITEM(key, value);
            if (disc || !status) status = err;
        });
    i_loadStatus = 0;
    if (!disc) {
        if (status != 0) {
            DeletePliP(i_loadItemP);
        } else {
            ScSetDirtyOK noDirty(false);
            list->InsertItem1(&i_loadItemP, -1);
        }
        i_loadItemP = nullptr;
    } else if (status == 0) {
        disc->i_rec.tracks.push_back(disc->i_entry);
    }
    return status;
}

int CSongDatabase::CB_InitPList_PLAYLIST_ITEM(CFStringRef key, CFTypeRef value) {
    if (!key) {
        AssertAlert("key != NULL", __FILE__, __LINE__);
        return 0;
    }
    if (i_discInfoP) return CB_InitPList_TRACK(key, value);
    CPlayListItem* item = i_loadItemP;
    if (!item) return 0;
    const long number = Number(value);
    switch (KeyType_String_to_SDB(key)) {
    case kSDB_Key_ItemType:
        item->SetPLIType(KeyType_String_to_SDB(Text(value).ref()) == kSDB_Key_Song ? SDB_kPLItem_SONG
                                                                                 : SDB_kPLItem_SINGER);
        break;
    case kSDB_Key_Playlists:
        if (!IsType(value, CFDictionaryGetTypeID())) break;
        // Items of its own would be read while this item is: the item being
        // read would be replaced by them and lost.
        if (CFDictionaryContainsKey(static_cast<CFDictionaryRef>(value), SuperString("Playlist Items").ref())) {
            Logf("An item holding items of its own is not read (item %lu of %s)\n", item->GetItemID(),
                 i_new_playListP ? i_new_playListP->GetCFStrName().utf8_cstr() : "no list");
            return kFS_Param;
        }
        EachKey(static_cast<CFDictionaryRef>(value), [this](CFStringRef k, CFTypeRef v) { CB_InitPList_PLAYLIST(k, v); });
        break;
    case kSDB_Key_ID:
        item->SetItemID(static_cast<unsigned long>(number));
        SDB_UpdateNextID(static_cast<unsigned long>(number));
        break;
    case kSDB_Key_PlaylistItemID:
        SDB_UpdateNextID(static_cast<unsigned long>(number));
        break;
    case kSDB_Key_SongID:
        item->SetSongID(static_cast<unsigned long>(number));
        SDB_UpdateNextID(static_cast<unsigned long>(number));
        break;
    case kSDB_Key_SingerID:
        if (i_new_playListP && i_new_playListP->IsSingerPlaylist(true)) break;
        if (!item->GetOwningPlaylist(true)) item->SetOwningPlaylist(i_new_playListP);
        item->SetSongSingerID(static_cast<unsigned long>(number));
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Store lists renamed since they were saved

void CSongDatabase::RenameStorePlaylist(FSRef* file, SuperString* name, const SuperString& former,
                                        const SuperString& now) {
    SuperString formerFile = former;
    formerFile.append_cstr(".xml");
    if (!CFStringEqual(name->ref(), formerFile.ref(), false)) return;
    SuperString newName = now;
    newName.append_cstr(".xml");
    *name = newName;
    const int err = FSrRename(file, newName);
    if (err == 0) return;
    if (err == kFS_DuplicateName) {
        // The file of the new name is read on its own.
        FSRef old = *file;
        CFileRef(old).Delete(false, false);
        throw 0;
    }
    throw err;
}
