/*
 * Runs the library's save as a background task. Start builds a task, which counts itself in the
 * library's pending saves in its constructor, and refuses it when two are already outstanding;
 * when no thread takes it, the task runs inline. operator() holds the save mutex and runs
 * SaveOnce, which writes the song table, then perhaps a store backup, then the pending metadata
 * dictionary, stopping at the first step that throws. On failure it marks the library dirty, logs
 * the status and asks whether to try again, looping until a pass succeeds or the user cancels. A
 * successful pass prunes both kinds of backups unless the application is shutting down.
 */
#include "storage/CT_Preemtive_SaveSongs.h"

#include <fcntl.h>
#include <unistd.h>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "prefs/CPreferences.h"
#include "storage/SDB_Backups.h"
#include "storage/SDB_Files.h"
#include "storage/SDB_SongTable.h"
#include "storage/SVDatabase.h"
#include "storage/ScSongRowCache.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// True only when the application object exists and reports shutdown; it skips pruning and forces a
// backup during the final save.
bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// The failure question, asked on the main thread while the task waits.
class MT_Quick3Button : public CMainThreadProc {
public:
    MT_Quick3Button(const SuperString& title, const SuperString& message, std::vector<Quick3ButtonRec> buttons)
        : CMainThreadProc("quick3", true), i_title(title), i_message(message), i_buttons(std::move(buttons)) {}
    // i_answer is the index of the pressed button in i_buttons; AskTryAgain reads 2 as "Try
    // again".
    void operator()() override { i_answer = Quick3Button(i_title, i_message, i_buttons); }
    int i_answer = 0;

private:
    SuperString i_title;
    SuperString i_message;
    std::vector<Quick3ButtonRec> i_buttons;
};

// Entries of the failed write go back into the pending dictionary; entries
// written there since are newer and stay.
void MergeBack(CFMutableDictionaryRef into, CFDictionaryRef from) {
    const CFIndex count = CFDictionaryGetCount(from);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(from, keys.data(), values.data());
    // Keys already in into are kept. Example: from {a:1, b:2} into {b:3} leaves {a:1, b:3}.
    for (size_t i = 0; i < keys.size(); ++i)
        if (!CFDictionaryContainsKey(into, keys[i])) CFDictionarySetValue(into, keys[i], values[i]);
}

} // namespace

// Every constructed task must be matched by exactly one decrement: either in Start's refusal
// branch or at the end of operator().
CT_Preemtive_SaveSongs::CT_Preemtive_SaveSongs(CSongDatabase* db, int saveType) : i_dbP(db), i_saveType(saveType) {
    i_dbP->i_pendingSaves.increment();
}

bool CT_Preemtive_SaveSongs::Start(CSongDatabase* db, int saveType) {
    auto* task = new CT_Preemtive_SaveSongs(db, saveType);
    // The count already includes this new task: with one running and one waiting, Get answers 3
    // and the new task is undone.
    if (db->i_pendingSaves.Get() >= 3) {
        // One runs and one waits: a third adds nothing.
        db->i_pendingSaves.decrement();
        delete task;
        return false;
    }
    // A zero from call means no thread took the task, so it runs inline and is deleted here;
    // operator() lowers the count either way.
    if (task->call("No Kill: Save Songs") == 0) {
        // No thread: the save runs here.
        (*task)(0);
        delete task;
    }
    return true;
}

int CT_Preemtive_SaveSongs::operator()(int status) {
    {
        ScMutex saveLock(&i_dbP->i_saveSongsMutex);
        for (;;) {
            int err = status;
            // SaveOnce reports failure only by throwing; the lambda itself answers 0. A non-zero
            // status passed in skips SaveOnce on the first pass and goes straight to the failure
            // handling.
            if (err == 0) err = CallMapped([this] {
                    SaveOnce();
                    return 0;
                });
            if (err == 0) {
                if (!Quitting()) {
                    // Both the non-SQL and the SQL backups are pruned; a pruning failure is
                    // swallowed so it cannot turn a finished save into a failed one.
                    for (bool sql : {false, true}) {
                        // A failed pruning leaves the backups as they are.
                        try {
                            PruneBackups(i_dbP, sql);
                        } catch (...) {
                        }
                    }
                }
                break;
            }
            // Nothing of this save can be counted on: the songs are saved
            // again by the next save.
            i_dbP->i_dirtyReasonB = true;
            i_dbP->SetDirty(true, "the songs could not be saved");
            LogErr("error during save", err);
            if (!AskTryAgain(err)) break;
            // Later passes start clean: only the first pass can carry the status the task was
            // given.
            status = 0;
        }
    }
    // Lowered after the save lock is released, so a waiting task can start while this count drops.
    i_dbP->i_pendingSaves.decrement();
    return 0;
}

void CT_Preemtive_SaveSongs::SaveOnce() {
    // The binary table is written when no SQL store is open, or for save types 2 and 3; type 3
    // also switches on verification during the write.
    if (!SVDatabase::Get() || i_saveType == 2 || i_saveType == 3) SaveTable();

    if (SVDatabase::Exists()) {
        // Type 1 always backs up. Otherwise the preference or shutdown asks for one, and it is
        // skipped while songs are being added unless metadata is being pulled.
        bool backup = i_saveType == 1;
        if (!backup) {
            CPreferences* prefs = CPreferences::Get();
            const bool wanted = (prefs && prefs->GetAs_Bool("Make database backups")) || Quitting();
            backup = wanted && (!i_dbP->IsAddingToLibrary() || i_dbP->i_pullingMetaB.load());
        }
        // A failed backup throws its status: the save fails with it.
        if (backup) SVDatabase::Backup();
    }

    // Reached only when the table and backup steps did not throw, so an earlier failure leaves the
    // metadata dictionary pending on the library.
    SaveMetaFile();
    Log("Saving Database: End");
}

void CT_Preemtive_SaveSongs::SaveTable() {
    Log("Saving Database: Start");
    FSRef library;
    int err = CSongDatabase::GetLibraryFolder(&library);
    LogFSRef("library root", library);
    if (err == 0) err = SDB_GetFile(library, SuperString("Songs.vtd"), &i_file, true);
    if (err) {
        LogErr("save db: get file", err);
        throw err;
    }
    LogFSRef("saving database xml", i_file);
    // After Start succeeds, each failure before Finish calls Abandon before throwing, so the safe
    // save is not left half done.
    CSafeSave save(&i_file);
    if ((err = save.Start())) {
        LogErr("### Error start save db", err);
        PostAlert(ErrStr(SSLocalize("Error attempting to save database!"), err).utf8_cstr());
        throw err;
    }
    MPDelay(2.0);
    const int fd = ::open(i_file.path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        err = FSLastErr();
        save.Abandon(err);
        LogErr("save db: open", err);
        throw err;
    }
    // The descriptor is published on the library for the header and song writers. CloseFork closes
    // it and resets it to -1 on every exit from the block below, throws included.
    i_dbP->i_saveFileNum = fd;
    i_dbP->i_loadSwapB = true;
    struct CloseFork {
        CSongDatabase* db;
        ~CloseFork() {
            if (db->i_saveFileNum >= 0) ::close(db->i_saveFileNum);
            db->i_saveFileNum = -1;
        }
    };
    {
        CloseFork closer{i_dbP};
        CPreferences* prefs = CPreferences::Get();
        const long count = i_dbP->size(kSize_NO_STORE);
        if ((err = i_dbP->WriteTableHeader(UInt32(count), prefs && prefs->GetFileFormatsScanned()))) {
            LogErr("write db header", err);
            save.Abandon(err);
            throw err;
        }
        CPW_TaskRec* task =
            gApp ? gApp->NewTask(SSLocalize("Saving Database…").ref(), SuperString().ref()) : nullptr;
        if (task) {
            CPW_ProgData data;
            data.set_size(static_cast<unsigned long>(count));
            task->MT_UpdateData(&data, true);
        }
        // The global verify flag is saved and restored around the song loop.
        const bool verifying = g_verify_on_saveB;
        if (i_saveType == 3) g_verify_on_saveB = true;
        // The songs come in the order of their IDs: each one's values from its
        // row, read a block of rows at a time, not a statement each.
        ScSongRowCache rows(SVDatabase::Get());
        err = i_dbP->i_songMap.ForEach(
            [&](unsigned long, CSong* song) {
                if (int songErr = i_dbP->SaveSong(song, task)) throw songErr;
            },
            false);
        g_verify_on_saveB = verifying;
        if (task) task->Delete();
        if (err) {
            LogErr("save songs", err);
            save.Abandon(err);
            throw err;
        }
    }
    // Finish runs only after CloseFork has closed the descriptor at the end of the block.
    if ((err = save.Finish(true))) {
        LogErr("safe save finish", err);
        throw err;
    }
}

void CT_Preemtive_SaveSongs::SaveMetaFile() {
    // The dictionary is taken off the library before the write, so entries added meanwhile go into
    // a fresh one; an empty dictionary is released without touching the file.
    CFMutableDictionaryRef pending = i_dbP->i_localMetaDict;
    i_dbP->i_localMetaDict = nullptr;
    if (!pending) return;
    if (CFDictionaryGetCount(pending) == 0) {
        CFRelease(pending);
        return;
    }
    FSRef library;
    int err = CSongDatabase::GetLibraryFolder(&library);
    CFileRef meta(library);
    // label follows the step that failed, for the log.
    const char* label = "get meta file";
    if (err == 0) err = meta.GetChild(SuperString("Songs Meta.xml"));
    if (err == 0) {
        label = "write meta plist";
        err = meta.WritePList(pending, false);
    }
    if (err) {
        // The entries are kept for the next save: their songs no longer
        // say they have any.
        if (!i_dbP->i_localMetaDict) {
            i_dbP->i_localMetaDict = pending;
        } else {
            MergeBack(i_dbP->i_localMetaDict, pending);
            CFRelease(pending);
        }
        LogErr(label, err);
        throw err;
    }
    CFRelease(pending);
}

bool CT_Preemtive_SaveSongs::AskTryAgain(int err) {
    // Static: the send-log text is appended only to the first failure question of the run.
    static bool s_first_timeB = true;
    const SuperString tryAgain = SSLocalize("Try again");
    const SuperString cancel = SSLocalize("Cancel");
    // A status without a known text shows its number: "()" tells nothing.
    SuperString message = SSLocalizeFilled(
        "Sonvi encountered an error while trying to save the database (%s). You may need to free up some space on "
        "your hard drive, or delete the existing Songs.vtd file, then press \u201c%s\u201d. Note that if you press "
        "\u201c%s\u201d, your database will not be saved, and may be corrupted.",
        {ErrStr(SuperString(), err), tryAgain, cancel});
    if (s_first_timeB) {
        s_first_timeB = false;
        message = AppendSendLog(message);
    }
    // The empty middle button keeps "Try again" at index 2 and "Cancel" at index 0.
    std::vector<Quick3ButtonRec> buttons = {
        {cancel, 'C', kQuick3_Cancel},
        {SuperString(), 0, kQuick3_Plain},
        {tryAgain, 'T', kQuick3_Default},
    };
    MT_Quick3Button question(SSLocalize("Error during save"), message, buttons);
    // On a preemptive thread the question is posted to the main thread and waited for; on the main
    // thread it runs directly.
    if (IsPreemptiveThread())
        question.call(kCMT_Sync);
    else
        question();
    return question.i_answer == 2;
}
