#pragma once
// Revealing objects in the file manager and the deletion queue: a worker
// that deletes files and empty folders, retrying for a few seconds and
// moving what it cannot delete to the trash.

#include <cstdint>
#include <functional>
#include <string>

#include "files/CFileRef.h"
#include "platform/files/FSRef.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CT_Preemptive.h"

// Shows the object in the file manager. On the main thread the work goes to
// a thread of its own and 0 is answered at once; elsewhere it is done here
// and its result answered (1 when nothing could show it).
int FSrRevealInFinder_MAC(const FSRef& ref, bool flag);
// Tells the user the item is being revealed, then reveals it.
int FSrRevealInFinder(const FSRef& ref, bool flag);

class CT_Reveal : public CT_Preemptive {
public:
    CT_Reveal(const FSRef& ref, bool flag) : i_ref(ref), i_flagB(flag) {}
    int operator()(int status) override;

    FSRef i_ref;
    bool i_flagB;
};

class CMutex_ThreadQue_FileDeleter : public CMutex_ThreadQue {
public:
    CMutex_ThreadQue_FileDeleter();
    ~CMutex_ThreadQue_FileDeleter() override;

    void RunQue() override { CB_ActualRunQue(); }
    // Deletes the element's object when status is 0.
    int ElementProc(int status, CT_QueElement* element) override;
    // Frees the element's data; the status passes unchanged.
    int ElementCompletion(int status, CT_QueElement* element) override;

    // The queue, made (and started) with create while the application and
    // its thread system exist and it is not quitting; else what there is.
    static CMutex_ThreadQue_FileDeleter* Get(bool create);

    static CMutex_ThreadQue_FileDeleter* s_delQueP;
    static uint64_t s_deleteID;
    static CMutex* s_mutex;
};

// Queues the deletion of the object (through the trash with trashFirst) and
// answers 0; without a queue deletes it now and answers that status.
int p_FSrDeleteFile(FSRef* ref, bool trashFirst);
// The sidecar (its result ignored), then the object, as p_FSrDeleteFile.
int FSrDeleteFile(FSRef* ref, bool viaTrash);
// Deletes now: five attempts one second apart, then the object goes to the
// trash. Answers 0 unless the object cannot be looked at.
int FSrDeleteNow(const FSRef& ref, uint64_t deleteID, const std::string& trashInfo = std::string());
// The trash's record of an object in a trash's "files" folder; empty for an
// object anywhere else.
std::string FSTrashInfoPath(const std::string& trashedPath);
// Shutdown: deletes the deletion queue; waiting elements are dropped.
void FSUtils_PostDispose();

// Keeps the object writable for its scope.
class ScMakeWriteable {
public:
    explicit ScMakeWriteable(const FSRef& ref);
    ~ScMakeWriteable();
    ScMakeWriteable(const ScMakeWriteable&) = delete;
    ScMakeWriteable& operator=(const ScMakeWriteable&) = delete;

private:
    CFileRef i_ref;
};

// Tests only: the pause between attempts (1 s), and a status that makes an
// attempt fail (0: let it run) given the path and the attempt number.
void FSrSetDeleteRetryDelay(double seconds);
using DeleteFaultFn = std::function<int(const std::string& path, int attempt)>;
void FSrSetDeleteFault(DeleteFaultFn fn);
