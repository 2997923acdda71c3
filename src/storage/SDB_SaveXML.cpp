// The library's save. The main thread builds the dictionaries; the writing
// happens on workers: "Library.xml" on "No Kill: saving plist", each dirty
// list and singer on its own job, the song table on its save task.

#include "storage/SDB_SaveXML.h"

#include <atomic>
#include <chrono>

#include "files/CSafeSave.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "net/CCheckVersion.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "storage/CT_Preemtive_SaveSongs.h"
#include "storage/SDB_Files.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// ID value that stands for no singer or no list in a request; a singer or list whose own ID equals
// it trips the constructor's assertions.
constexpr unsigned long kNone = static_cast<unsigned long>(-2);

// Seconds WaitForAllSaves waits before giving up; atomic, so SetWaitForSavesBound can change it
// from any thread while a wait reads it.
std::atomic<double> s_waitBound{120.0};

// "Library.xml" written on its worker; a failed write marks the library list
// dirty again, and with it the library, so the next idle save retries.
class CT_WriteLibraryPList : public CT_WritePList {
public:
    CT_WriteLibraryPList(CFDictionaryRef dictionary, const FSRef& target)
        : CT_WritePList(dictionary, target, CPlistFormat(false, -1, JSON_DateFormatType(1))) {}
    int operator()(int cancel) override {
        // On any nonzero status both the database and list 1 are marked dirty; both marks are
        // needed because SaveXML_MainThread writes this file only while list 1 is dirty.
        const int status = CT_WritePList::operator()(cancel);
        if (status != 0) {
            LogErr("writing Library.xml", status);
            CSongDatabase::MT_ForceDirty("Library.xml could not be written", nullptr);
            if (CSongDatabase* db = CSongDatabase::Get())
                if (CPlayList* library = db->GetPlayList(1)) CSongDatabase::MT_ForceDirty(nullptr, library);
        }
        return status;
    }
};

// Builds and hands over "Library.xml". 0 when it was handed over.
int SaveLibraryFile(CSongDatabase* db, CPlayList* library, const FSRef& folder) {
    FSRef file;
    // A failure here returns before anything is built, so nothing clears the library's dirty mark
    // and a later save tries again.
    if (int err = SDB_GetFile(folder, SuperString("Library.xml"), &file, true)) {
        LogErr("finding Library.xml", err);
        return err;
    }
    CCFDictionary root;
    root.SetValue("Major Version", 1L);
    root.SetValue("Minor Version", 7L);
    root.SetValue("Next item ID (don't change this!!)", long(db->i_nextID.Get()));
    root.SetValue("Current Venue", db->GetVenueName(false));
    root.SetValue("Application Version", SuperString(CCheckVersion::GetLongVersString()));
    CFMutableArrayRef playlists = CFArrayCreateMutable(0);
    // The array is put in the dictionary only when the whole library serialized without error; the
    // local reference is released in both cases.
    const int err = db->SavePlayList(playlists, library, nullptr, true, false, FourCC("xxxx"), SuperString());
    if (err == 0) root.SetValue("Playlists", playlists);
    CFRelease(playlists);
    // Returning the error makes SaveXML_MainThread skip the list and singer saves and leave the
    // database dirty.
    if (err) {
        LogErr("building Library.xml", err);
        library->SetDirty(true, "Library.xml could not be built");
        return err;
    }
    // When call answers 0 the job runs right here with cancel 0 and is deleted; for any other
    // answer this function neither runs nor deletes it. Either way 0 is returned, since a failed
    // write is handled by the job's own re-marking.
    auto* job = new CT_WriteLibraryPList(root.Get(), file);
    if (job->call("No Kill: saving plist") == 0) {
        (*job)(0);
        delete job;
    }
    return 0;
}

// The main-thread side of a request from a worker.
class CSaveXML_MainThread : public CMainThreadProc {
public:
    // Only IDs are kept, not pointers: the request crosses to the main thread, where the singer or
    // list may have been removed meanwhile, so operator() looks them up again.
    CSaveXML_MainThread(CSongDatabase* db, bool wait, int saveType, CSinger* singer, CPlayList* list)
        : CMainThreadProc("save XML", true), i_dbP(db), i_waitB(wait), i_saveType(saveType),
          i_singerID(singer ? singer->GetSingerID() : kNone), i_plID(list ? list->GetID() : kNone) {
        if (singer && i_singerID == kNone) AssertAlert("i_singerID != SDB_kUninitializedID", __FILE__, __LINE__);
        if (list && i_plID == kNone) AssertAlert("i_plID != SDB_kUninitializedID", __FILE__, __LINE__);
    }
    void operator()() override {
        CSinger* singer = i_singerID != kNone ? i_dbP->GetSinger(i_singerID, false) : nullptr;
        CPlayList* list = i_plID != kNone ? i_dbP->GetPlayList(i_plID) : nullptr;
        // Clearing busy lets Request stop instead of retrying for something that no longer exists.
        if ((i_singerID != kNone && !singer) || (i_plID != kNone && !list)) {
            // What was named is gone: nothing to save.
            i_busyB = false;
            return;
        }
        // While another XML save holds the flag, busy stays set and Request asks again a quarter
        // second later; otherwise the save runs, and with wait the main thread also waits here.
        i_busyB = i_dbP->i_savingB.Get();
        if (i_busyB) return;
        SaveXML_MainThread(i_dbP, i_saveType, singer, list);
        if (i_waitB) WaitForAllSaves(i_dbP, i_saveType, singer, list);
    }
    // On the worker: until the main thread found no XML save running.
    void Request() {
        // The flag is read first on the worker to skip a round trip while a save runs, then again
        // by operator() on the main thread, since a save can start in between; the loop ends only
        // when operator() left busy false.
        for (;;) {
            i_busyB = i_dbP->i_savingB.Get();
            if (!i_busyB) {
                call(kCMT_Sync);
                if (!i_busyB) return;
            }
            IdleDuration(0.25f, kWait_HandleEvents);
        }
    }

private:
    CSongDatabase* i_dbP;
    bool i_waitB;
    int i_saveType;
    bool i_busyB = false;
    unsigned long i_singerID;
    unsigned long i_plID;
};

} // namespace

double SetWaitForSavesBound(double seconds) {
    return s_waitBound.exchange(seconds);
}

void SaveXML_MainThread(CSongDatabase* db, int saveType, CSinger* singer, CPlayList* list) {
    AssertMainThread_PleaseCrash();
    // The previous value is kept so the flag is restored, not just cleared, on every return path
    // through the Restore destructor.
    const bool wasSaving = db->i_savingB.Get();
    db->i_savingB.Set(true);
    struct Restore {
        CSongDatabase* db;
        bool was;
        ~Restore() { db->i_savingB.Set(was); }
    } restore{db, wasSaving};

    // A singer wins over a list, and a list over the whole library; passing both trips an
    // assertion and only the singer is saved.
    if (singer) {
        if (list) AssertAlert("plP0 == NULL", __FILE__, __LINE__);
        singer->Save();
        return;
    }
    if (list) {
        if (list->Is_Shadow_Of_Another()) AssertAlert("!plP0->Is_Shadow_Of_Another()", __FILE__, __LINE__);
        list->Save(nullptr);
        return;
    }

    CPlayList* library = db->GetPlayList(1);
    if (!library) {
        AssertAlert("libraryPlP", __FILE__, __LINE__);
        return;
    }
    FSRef folder;
    bool found = CSongDatabase::GetLibraryFolder(&folder) == 0;
    // No folder, or a failed hand-over of the library file, still lets the song table save start
    // below but skips the lists and singers.
    if (found && library->IsDirty()) found = SaveLibraryFile(db, library, folder) == 0;
    // exchange clears the mark as it reads it, so one mark starts at most one song table save.
    if (db->i_dirtyReasonB.exchange(false)) CT_Preemtive_SaveSongs::Start(db, saveType);
    if (!found) return;
    const int lists = db->ForEachPlayList(SDB_ForEachType_SAVE, nullptr);
    const int singers = db->ForEachSinger(SDB_ForEachType_SAVE, nullptr);
    // Only when both the list pass and the singer pass answer 0 is the database marked clean; any
    // other answer leaves it dirty for the next save.
    if (lists == 0 && singers == 0) {
        db->SetDirty(false, "not dirty");
        // The shutdown save refuses new marks, its own "not dirty" too.
        if (gApp && !gApp->CanSetDirty()) db->i_dirtyB = false;
    }
}

bool IsSaving(CSongDatabase* db, bool includingTable, CSinger* singer, CPlayList* list) {
    if (singer) {
        if (includingTable) AssertAlert("!including_binB", __FILE__, __LINE__);
        if (list) AssertAlert("plP0 == NULL", __FILE__, __LINE__);
        return singer->IsSaving(true);
    }
    if (list) return list->IsSaving();
    bool saving = false;
    db->ForEachPlayList(SDB_ForEachType_IS_SAVING, &saving);
    if (!saving) db->ForEachSinger(SDB_ForEachType_IS_SAVING, &saving);
    // An open SQL transaction counts only when asked on the main thread; the song table's pending
    // saves count only with includingTable.
    if (!saving && IsMainThread())
        if (SVDatabase* sql = SVDatabase::Get()) saving = sql->GetTransactionLevel() > 0;
    if (!saving && includingTable) saving = db->i_pendingSaves.Get() != 0;
    return saving;
}

bool WaitForAllSaves(CSongDatabase* db, int saveType, CSinger* singer, CPlayList* list) {
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    // includingTable is false here, so song table saves started by SaveXML_MainThread are not
    // waited for.
    while (IsSaving(db, false, singer, list)) {
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > s_waitBound.load()) {
            // A save that never ends must not hold the quit forever.
            Logf("ERROR: still saving after %.0f s: %s\n", waited,
                 list     ? list->GetLogStr(true).utf8_cstr()
                 : singer ? singer->GetName().utf8_cstr()
                          : "the library");
            return false;
        }
        IdleDuration(0.1f, kWait_PostedAndTimers);
        IdleGraphics_IfMain("wait for save");
        // With 0.1 s idles the sixth round comes after about 0.6 s; if something still saves but
        // no XML save holds the flag, the save is run again.
        if (++rounds == 6) {
            rounds = 0;
            if (!db->i_savingB.Get()) {
                Log("ERROR: TIME PARADOX!! Siege Mode commencing…");
                SaveXML_MainThread(db, saveType, singer, list);
            }
        }
    }
    return false;
}

void SaveXML_Request(CSongDatabase* db, bool wait, int saveType, CSinger* singer, CPlayList* list) {
    // The request object lives on this worker's stack and Request blocks until the main thread has
    // run it; a requested wait happens on the main thread inside operator().
    if (IsPreemptiveThread()) {
        CSaveXML_MainThread request(db, wait, saveType, singer, list);
        request.Request();
        return;
    }
    SaveXML_MainThread(db, saveType, singer, list);
    if (wait) WaitForAllSaves(db, saveType, singer, list);
}
