/*
 * Deletes files and folders either at once or on a background queue of one worker. p_FSrDeleteFile
 * can first move the object to the trash and note the trash's record of it. It then queues a
 * DeletionItem under a fresh id on a shared queue made at first use, or deletes at once when there
 * is no queue. FSrDeleteNow makes five attempts with pauses between and then falls back to the
 * trash. DeleterMutex guards the queue pointer and the id counter, and test hooks set the pause
 * and inject failures.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "files/FileCopy.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Owned by its queue element; freed in ElementCompletion, or by the queue's destructor for
// elements that never ran.
struct DeletionItem {
    FSRef ref;
    std::string trashInfo; // the trash's record of an object moved there first
};

// Seconds between attempts; zero or less means no pause at all.
std::atomic<double> s_retryDelay{1.0};

std::mutex& FaultMutex() {
    static std::mutex m;
    return m;
}
DeleteFaultFn& FaultHook() {
    static DeleteFaultFn fn;
    return fn;
}

// The hook is copied under the lock and called outside it, so a hook that calls FSrSetDeleteFault
// cannot deadlock on the non-recursive mutex; 0 when no hook is set.
int InjectedFault(const std::string& path, int attempt) {
    DeleteFaultFn fn;
    {
        std::lock_guard<std::mutex> lock(FaultMutex());
        fn = FaultHook();
    }
    return fn ? fn(path, attempt) : 0;
}

// Answers an errno value rather than an FS status; a permission failure gets one more try with the
// file made writeable.
int UnlinkFile(const FSRef& ref) {
    std::string path;
    if (FSRefMakePath(ref, &path) != 0) path = ref.path;
    if (unlink(path.c_str()) == 0) return 0;
    int err = errno;
    if (err == EACCES || err == EPERM) {
        ScMakeWriteable writable(ref);
        if (unlink(path.c_str()) == 0) return 0;
        err = errno;
        Logf("file: %s\n", path.c_str());
    }
    return err;
}

// Like UnlinkFile, retries once made writeable, but only on kFS_AccessDenied.
int DeleteFolder(const FSRef& ref) {
    int err = FSDeleteObject(ref);
    if (err == kFS_AccessDenied) {
        ScMakeWriteable writable(ref);
        err = FSDeleteObject(ref);
    }
    return err;
}

void DeleteDSStore(const FSRef& folder) {
    FSRef item;
    if (FSMakeChildRef(folder, ".DS_Store", &item) == 0) FSDeleteObject(item);
}

void Pause() {
    const double seconds = s_retryDelay.load();
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

CMutex_ThreadQue_FileDeleter* CMutex_ThreadQue_FileDeleter::s_delQueP = nullptr;
uint64_t CMutex_ThreadQue_FileDeleter::s_deleteID = 0;
CMutex* CMutex_ThreadQue_FileDeleter::s_mutex = nullptr;

namespace {
// call_once makes the mutex exactly once even when threads race to first use; it is never freed.
CMutex* DeleterMutex() {
    static std::once_flag once;
    std::call_once(once, [] { CMutex_ThreadQue_FileDeleter::s_mutex = new CMutex(); });
    return CMutex_ThreadQue_FileDeleter::s_mutex;
}
} // namespace

void FSrSetDeleteRetryDelay(double seconds) {
    s_retryDelay.store(seconds);
}

void FSrSetDeleteFault(DeleteFaultFn fn) {
    std::lock_guard<std::mutex> lock(FaultMutex());
    FaultHook() = std::move(fn);
}

// A failure to make the object writeable is swallowed, so callers simply see the retried deletion
// fail again.
ScMakeWriteable::ScMakeWriteable(const FSRef& ref) {
    try {
        i_ref.SetRef(ref);
        i_ref.MakeWriteable(true);
    } catch (int) {
    }
}

ScMakeWriteable::~ScMakeWriteable() {
    i_ref.MakeWriteable(false);
}

CMutex_ThreadQue_FileDeleter::CMutex_ThreadQue_FileDeleter()
    : CMutex_ThreadQue("Deletion Que", false, false) {}

// The singleton pointer is cleared only if it still names this queue, and the worker is stopped
// before the pending items are freed, so none runs while they go.
CMutex_ThreadQue_FileDeleter::~CMutex_ThreadQue_FileDeleter() {
    {
        ScMutex lock(DeleterMutex());
        if (s_delQueP == this) s_delQueP = nullptr;
    }
    StopWorker();
    // Elements never run are dropped; their data goes with them.
    ScMutex lock(this);
    for (CT_QueElement& element : i_elems) delete static_cast<DeletionItem*>(element.i_dataP);
    i_elems.clear();
}

// Answers null without an app or its threads; a new queue is made only when asked and before
// shutdown.
CMutex_ThreadQue_FileDeleter* CMutex_ThreadQue_FileDeleter::Get(bool create) {
    if (!gApp || !gApp->i_threads) return nullptr;
    ScMutex lock(DeleterMutex());
    if (!s_delQueP && create && !gApp->IsShutdown()) {
        s_delQueP = new CMutex_ThreadQue_FileDeleter();
        s_delQueP->StartQue();
        // The worker is a fork: it ends while forks still can.
        gApp->AddShutdownHook(&FSUtils_PostDispose);
    }
    return s_delQueP;
}

// A non-zero incoming status is passed on untouched; the element's second datum carries the
// deletion id.
int CMutex_ThreadQue_FileDeleter::ElementProc(int status, CT_QueElement* element) {
    if (status != 0) return status;
    const auto* item = static_cast<DeletionItem*>(element->i_dataP);
    if (!item) return kQue_NoProc;
    return FSrDeleteNow(item->ref, static_cast<uint64_t>(element->i_data2), item->trashInfo);
}

int CMutex_ThreadQue_FileDeleter::ElementCompletion(int status, CT_QueElement* element) {
    delete static_cast<DeletionItem*>(element->i_dataP);
    element->i_dataP = nullptr;
    return status;
}

// "/t/Trash/files/a.txt" gives "/t/Trash/info/a.txt.trashinfo"; a path with no slash, or whose
// folder does not end in "/files", gives an empty string.
std::string FSTrashInfoPath(const std::string& trashedPath) {
    // <trash>/files/NAME keeps its record at <trash>/info/NAME.trashinfo.
    const size_t slash = trashedPath.rfind('/');
    if (slash == std::string::npos) return std::string();
    const std::string folder = trashedPath.substr(0, slash);
    if (folder.size() <= 6 || folder.compare(folder.size() - 6, 6, "/files") != 0) return std::string();
    return folder.substr(0, folder.size() - 6) + "/info/" + trashedPath.substr(slash + 1) + ".trashinfo";
}

int FSrDeleteNow(const FSRef& ref, uint64_t deleteID, const std::string& trashInfo) {
    char idText[32];
    // Sixteen zero-padded hex digits, e.g. id 26 gives "000000000000001a"; used only in the
    // give-up log.
    snprintf(idText, sizeof idText, "%.16llx", static_cast<unsigned long long>(deleteID));
    bool isFolder = false;
    if (int err = FSrIsFolder(ref, &isFolder)) return err;

    for (int attempt = 0;;) {
        // A non-zero injected fault stands in for this attempt's result and skips the real
        // deletion.
        int err = InjectedFault(ref.path, attempt);
        if (isFolder) {
            if (!err) err = DeleteFolder(ref);
        } else {
            if (!err) err = UnlinkFile(ref);
            LogErr("Deleting file", err, true, true);
        }
        if (err == 0) {
            // The trash record would otherwise describe an object that no longer exists.
            if (!trashInfo.empty()) unlink(trashInfo.c_str());
            return 0;
        }
        Pause();
        // A folder the file browser left its settings in is empty but for them.
        if (attempt == 0 && isFolder) DeleteDSStore(ref);
        // With the default one-second pause, giving up takes about five seconds; the caller still
        // gets 0 whatever the move to the trash does.
        if (++attempt >= 5) {
            Logf("Gave up, moving %s %s to trash instead\n", "",
                 ("\u201c" + std::string(idText) + "\u201d").c_str());
            FSRef trashed = ref;
            // Already in the trash: it stays there, under its record.
            if (trashInfo.empty()) FSrMoveToTrash(&trashed);
            return 0;
        }
    }
}

// The move to the trash updates *ref, so the record path comes from the new location. Once queued
// the answer is 0, and later failures are only logged.
int p_FSrDeleteFile(FSRef* ref, bool trashFirst) {
    if (!ref) return kFS_Param;
    std::string trashInfo;
    if (trashFirst) {
        if (int err = p_FSrMoveToTrash(ref)) return err;
        trashInfo = FSTrashInfoPath(ref->path);
    }
    CMutex_ThreadQue_FileDeleter* queue = CMutex_ThreadQue_FileDeleter::Get(true);
    if (!queue) return FSrDeleteNow(*ref, 0, trashInfo);

    uint64_t id;
    {
        ScMutex lock(DeleterMutex());
        // Ids start at 1, so 0 marks a deletion done without the queue.
        id = ++CMutex_ThreadQue_FileDeleter::s_deleteID;
    }
    CT_QueElement element;
    element.i_proc = CMutex_ThreadQue::CB_S_Operator;
    element.i_completion = CMutex_ThreadQue::CB_S_ThreadQCompletion;
    element.i_dataP = new DeletionItem{*ref, trashInfo};
    element.i_data2 = static_cast<int64_t>(id);
    element.i_task_error = 0;
    queue->push_back(element);
    return 0;
}

// The pointer is taken and cleared under the lock, but the queue is deleted outside it, because
// its destructor takes DeleterMutex itself. A second call deletes null.
void FSUtils_PostDispose() {
    CMutex_ThreadQue_FileDeleter* queue;
    {
        ScMutex lock(DeleterMutex());
        queue = CMutex_ThreadQue_FileDeleter::s_delQueP;
        CMutex_ThreadQue_FileDeleter::s_delQueP = nullptr;
    }
    delete queue;
}
