// "Singer.xml": a singer's record in his folder, written through the safe
// save, and read back into a singer; two singers of one ID (a copied or
// renamed folder) are merged or reported.

#include <vector>

#include "files/CFileRef.h"
#include "files/FileCopy.h"
#include "files/FileUtils.h"
#include "files/FolderListing.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "songs/CData.h"
#include "songs/CMeta.h"
#include "songs/CSingerMeta.h"
#include "storage/CT_SDB_WritePList.h"
#include "storage/SDB_Files.h"
#include "storage/SDB_KeyType.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// The no-ID value: a singer is made with it, and a read singer still holding it is discarded. It
// is also passed as the extra argument of SetDate, SetTimesSung and the write job.
constexpr unsigned long kNone = static_cast<unsigned long>(-2);
constexpr UInt32 kKey_Password = 0x53706173;    // 'Spas'
constexpr UInt32 kKey_SortToTop = 0x70537474;   // 'pStt'

bool IsType(CFTypeRef value, CFTypeID type) {
    return value && CFGetTypeID(value) == type;
}

// Example: a CFNumber 7 gives 7. A string, a null or any other type gives 0, which the callers
// then store as a list ID, song count or singer ID.
long Number(CFTypeRef value) {
    long n = 0;
    if (IsType(value, CFNumberGetTypeID())) CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &n);
    return n;
}

// Only a CFBoolean that is true gives true; a number 1 still reads as false.
bool IsTrue(CFTypeRef value) {
    return IsType(value, CFBooleanGetTypeID()) && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

// Already a digest: 32 lower-case hexadecimal digits.
bool IsDigest(const std::string& text) {
    // Example: any 32 characters from 0–9 and a–f pass. One upper-case letter, or a length of 31,
    // fails, and CB_InitPList_SINGER then stores the text's md5 instead.
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Gives the text after the last '/', or the whole path when there is none. "/Users/x/Anna" gives
// "Anna", and a path ending in '/' gives an empty name.
std::string NameOf(const FSRef& ref) {
    const size_t slash = ref.path.rfind('/');
    return slash == std::string::npos ? ref.path : ref.path.substr(slash + 1);
}

// The alert about two singers of one ID, shown later from the alert queue.
class CDupeSinger : public CPostDialog {
public:
    // The message is built and logged at once, while the first singer is known to exist. Recover()
    // is applied to both names before they are filled in.
    CDupeSinger(CSinger* first, const FSRef& duplicateFolder) : i_firstID(first->GetSingerID()), i_folder(duplicateFolder) {
        SuperString firstName = first->GetName();
        firstName.Recover();
        SuperString folderName = FromUTF8(NameOf(duplicateFolder));
        folderName.Recover();
        i_message = SSLocalizeFilled("You have two singers with the same ID.  %s.  The two singers are \u201c%s\u201d and "
                                     "\u201c%s\u201d.  The second one will be ignored for now.",
                                     {SSLocalize("Perhaps one is an alias of the other?"), firstName, folderName});
        Log(i_message);
    }
    // This runs later from the queue, so the first singer is looked up again by the kept ID.
    // Nothing is shown if he or the database is gone by then.
    void Show() override {
        CSongDatabase* db = CSongDatabase::Get();
        CSinger* first = db ? db->GetSinger(i_firstID, false) : nullptr;
        if (!first) return;
        const std::vector<Quick3ButtonRec> buttons = {
            {SSLocalize("Reveal"), 'R', kQuick3_Default},
            {SSLocalize("OK"), 'O', kQuick3_Cancel},
        };
        // Quick3Button gives the index of the pressed button, so 0 is Reveal. Both folders are
        // then revealed, the first only if its folder could be found.
        if (Quick3Button(SSLocalize("Duplicate Singer:"), i_message, buttons) == 0) {
            FSRef folder;
            if (first->GetSingerFolder(&folder, false, false) == 0) CFileRef(folder).Reveal();
            CFileRef(i_folder).Reveal();
        }
    }

private:
    // An ID is kept rather than the pointer, since Show must cope with the singer no longer being
    // there.
    unsigned long i_firstID;
    FSRef i_folder;
    SuperString i_message;
};

// The first folder takes, by name, only what it lacks from the second, which
// then goes to the trash: nothing the loaded singer has is overwritten.
int MergeInto(const FSRef& keep, const FSRef& duplicate) {
    std::vector<FSRef> items;
    std::vector<SuperString> names;
    // Lists the duplicate's items and their names in step, so names[i] names items[i].
    if (int err = FSrGetCatInfoBulk(duplicate, items, &names)) return err;
    for (size_t i = 0; i < items.size(); ++i) {
        bool exists = false;
        FSRef found;
        FSrFileExists(keep, names[i], &exists, &found);
        if (!exists) FSrFolderExists(keep, names[i], &exists, &found, false);
        if (exists) continue;
        FSRef item = items[i];
        // A move error returns at once. Items already moved stay in keep, and the duplicate is not
        // trashed.
        if (int err = FSrMoveFile(keep, &item, SuperString())) return err;
    }
    FSRef gone = duplicate;
    return FSrMoveToTrash(&gone);
}

} // namespace

// ---------------------------------------------------------------------------
// Writing

int CSongDatabase::SaveSinger(CSinger* singer) {
    // A missing singer or one with no changes writes nothing and returns 0.
    if (!singer || !singer->IsDirty()) return 0;
    // Dirty is cleared before anything is gathered, so a change made while this save runs marks
    // the singer again for the next save.
    singer->SetDirty(false);
    // If a save is already under way, the singer is marked dirty again and left for a later save,
    // so it is not written twice at once.
    if (singer->GetSavingFlag().Get()) {
        singer->SetDirty(true);
        return 0;
    }
    // This runs under the singer's lock. A singer being disposed is not written, and the flag's
    // old value is kept so it can be restored if no write job is made.
    ScMutex lock(&singer->GetLock());
    if (singer->IsDisposing()) return 0;
    const bool wasSaving = singer->GetSavingFlag().Get();
    singer->GetSavingFlag().Set(true);
    int status = 0;
    bool jobMade = false;
    try {
        // If the venue source is absent, that is asserted and reported as kFS_FileNotFound.
        if (!GetSourceByType(kSourceDB_VENUE)) {
            AssertAlert("singers_plP", __FILE__, __LINE__);
            throw int(kFS_FileNotFound);
        }
        FSRef folder, file;
        if (int err = singer->GetSingerFolder(&folder, false, false)) throw err;
        if (int err = SDB_GetFile(folder, SuperString("Singer.xml"), &file, true)) throw err;

        // i_singers is scratch space guarded by i_singersMutex. It must be null on entry, and it
        // is released and cleared again before the lock drops.
        ScMutex slot(&i_singersMutex);
        if (i_singers) AssertAlert("individualB", __FILE__, __LINE__);
        CCFDictionary fileDict;
        i_singers = CFDictionaryCreateMutable(0);
        CCFDictionary record;
        CFMutableDictionaryRef meta = singer->GetMeta()->CopyAllKeys_AsDict(false);
        // The file's shape is {"Singers": {ID: {"Singer", "Tonight", "Favorites", "History",
        // "Twirled Down" only when twirled, "Song Info"}}}.
        record.SetValue("Singer", meta);
        if (meta) CFRelease(meta);
        record.SetValue("Tonight", long(singer->GetListID(kSingerPL_Tonight)));
        record.SetValue("Favorites", long(singer->GetListID(kSingerPL_Favorites)));
        record.SetValue("History", long(singer->GetListID(kSingerPL_History)));
        if (singer->GetTwirled()) record.SetValue("Twirled Down", true);
        CFMutableDictionaryRef songs = singer->CopyAsDict();
        record.SetValue("Song Info", songs);
        if (songs) CFRelease(songs);
        SuperString id;
        id.Set(static_cast<unsigned long long>(singer->GetSingerID()));
        CFDictionarySetValue(i_singers, id.ref(), record.Get());
        fileDict.SetValue("Singers", i_singers);
        CFRelease(i_singers);
        i_singers = nullptr;

        // On a preemptive thread the job runs here, otherwise it is started. jobMade is set before
        // either, so the code below treats the save as handed over.
        auto* job = new CT_SDB_WritePList(this, fileDict.Get(), file, CPlistFormat(false, -1, kJSONDate_ISO8601), kNone,
                                          singer->GetSingerID());
        singer->SetFileRef(file);
        jobMade = true;
        status = IsPreemptiveThread() ? CT_SDB_WritePList::RunHere(job) : CT_SDB_WritePList::Start(job);
    } catch (int err) {
        status = err;
    } catch (...) {
        status = MapCurrentException();
    }
    // The saving flag is restored only when no job was made. Once the job exists, 0 is returned
    // whatever status it gave, and the flag is left set here.
    if (!jobMade) {
        singer->GetSavingFlag().Set(wasSaving);
        if (status != 0) {
            // Nothing was written: the singer keeps his changes for the next save.
            singer->SetDirty(true);
            LogErr("saving a singer", status);
        }
    }
    return jobMade ? 0 : status;
}

// ---------------------------------------------------------------------------
// Reading

int CSongDatabase::CB_InitPList_SINGER_ID(CFDictionaryRef dict) {
    // Reads one singer record. Each string key goes to CB_InitPList_SINGER, which works on
    // i_new_singerP, so that pointer must be set before the loop.
    ScMutexFlag adding(&i_addingToLibB, true);
    auto* singer = new CSinger(this, kNone, false);
    i_new_singerP = singer;
    singer->SetFileRef(i_loadFileRef);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!IsType(keys[i], CFStringGetTypeID())) continue;
        CB_InitPList_SINGER(static_cast<CFStringRef>(keys[i]), values[i]);
        // i_loadStatus is cleared after every key, so one key's status does not carry into the
        // next.
        i_loadStatus = 0;
    }
    int status = i_loadStatus;
    i_loadStatus = 0;
    const unsigned long id = singer->GetSingerID();
    // Resets the ID before deleting, and drops i_new_singerP only if it still points at this
    // singer.
    auto discard = [&] {
        singer->SetSingerID(kNone);
        if (i_new_singerP == singer) i_new_singerP = nullptr;
        delete singer;
    };
    // A record without an ID, or a failed read, makes no singer and returns the status.
    if (id == kNone || status != 0) {
        discard();
        return status;
    }
    CSinger* first = GetSinger(id, false);
    if (!first) {
        AddSinger(singer);
        return 0;
    }
    try {
        FSRef firstFolder, newFolder;
        if (int err = FSrGetParentFolder(first->GetFileRef(), &firstFolder)) throw err;
        if (int err = FSrGetParentFolder(i_loadFileRef, &newFolder)) throw err;
        const std::string firstName = NameOf(firstFolder), newName = NameOf(newFolder);
        SuperString firstRecovered = FromUTF8(firstName), newRecovered = FromUTF8(newName);
        firstRecovered.Recover();
        newRecovered.Recover();
        // Only names that differ as stored but match after Recover() are merged. An identical
        // name, or a different one, raises the duplicate alert instead.
        if (firstName != newName && firstRecovered == newRecovered) {
            // The same folder name once stored in another form.
            if (int err = MergeInto(firstFolder, newFolder)) throw err;
        } else {
            (new CDupeSinger(first, newFolder))->call("CDupeSinger");
        }
    } catch (int err) {
        status = err;
    } catch (...) {
        status = MapCurrentException();
    }
    // The newly read singer is discarded here, merged or not; the singer already loaded keeps the
    // ID.
    discard();
    return status;
}

int CSongDatabase::CB_InitPList_SINGER(CFStringRef key, CFTypeRef value) {
    // Works on the singer that CB_InitPList_SINGER_ID is building. With none under way, every key
    // is ignored and 0 returned.
    CSinger* singer = i_new_singerP;
    if (!singer) return 0;
    switch (KeyType_String_to_SDB(key)) {
    case kSDB_Key_Singer:
        if (!IsType(value, CFDictionaryGetTypeID())) break;
        singer->GetMeta()->SetFromDict(static_cast<CFDictionaryRef>(value), false);
        // The ID passed on is whatever the singer holds after the metadata dictionary is applied.
        SDB_UpdateNextID(singer->GetSingerID());
        {
            // Every loaded singer has sort-to-top cleared inside the meta's critical section, with
            // i_suppressCBB set while it is done.
            CMetaMapCritical critical(singer->GetMeta());
            ScMetaFlag quiet(singer->GetMeta()->i_suppressCBB, true);
            singer->GetMeta()->SetValue(kKey_SortToTop, false);
        }
        break;
    case kSDB_Key_Tonight:
    case kSDB_Key_Favorites:
    case kSDB_Key_History: {
        // The kind is the key's distance from Tonight. This needs Tonight, Favorites and History
        // to be next to each other in that order among the key types, giving kinds 0, 1 and 2.
        const short kind = short(KeyType_String_to_SDB(key) - kSDB_Key_Tonight);
        singer->SetListID(kind, static_cast<unsigned long>(Number(value)));
        SDB_UpdateNextID(static_cast<unsigned long>(Number(value)));
        break;
    }
    case kSDB_Key_ID:
        singer->SetSingerID(static_cast<unsigned long>(Number(value)));
        SDB_UpdateNextID(static_cast<unsigned long>(Number(value)));
        break;
    case kSDB_Key_SongInfo:
        if (IsType(value, CFDictionaryGetTypeID())) singer->SetFromDict(static_cast<CFDictionaryRef>(value));
        break;
    case kSDB_Key_Name:
        if (IsType(value, CFStringGetTypeID())) {
            ScSetDirtyOK noDirty(false);
            // With dirtying off, naming a loaded singer leaves him clean. SetFileRef follows
            // SetName, so the ref of the file being read is the one kept, whatever SetName does.
            singer->SetName(SuperString(static_cast<CFStringRef>(value)));
            singer->SetFileRef(i_loadFileRef);
        }
        break;
    case kSDB_Key_Date:
        if (IsType(value, CFDateGetTypeID())) singer->SetDate(static_cast<CFDateRef>(value), kNone);
        break;
    case kSDB_Key_TimesSung:
        singer->SetTimesSung(static_cast<unsigned long>(Number(value)), kNone);
        break;
    case kSDB_Key_Present:
        singer->SetPresent(IsTrue(value));
        break;
    case kSDB_Key_TwirledDown:
        singer->SetTwirled(IsTrue(value));
        break;
    case kSDB_Key_SingerPassword: {
        // The web password is kept as its digest; an older file held the
        // password itself.
        if (!IsType(value, CFStringGetTypeID())) break;
        const SuperString password(static_cast<CFStringRef>(value));
        const std::string text = password.std_str();
        // Empty text and text that already looks like a digest are stored as they are. Any other
        // text is replaced by its md5, so "secret" is stored as a 32-digit digest.
        singer->GetMeta()->SetValue(kKey_Password, text.empty() || IsDigest(text) ? password : password.md5());
        break;
    }
    default:
        break;
    }
    return 0;
}
