/*
 * Carries message alerts and deferred dialogs from any thread to the main thread through one
 * queue, made at first use. PostAlert and CPostDialog::call hold an ScAlertQueUse while they push,
 * which counts them in s_alertQueUsers under s_alertQueMutex. DisposeAlertQue detaches the queue,
 * waits for that count to reach zero and only then deletes it. The queue's ElementProc shows each
 * element, and ElementCompletion or the destructor deletes its payload, logging any alert that
 * never showed.
 */
#include "threads/Alerts.h"

#include <mutex>
#include <thread>

#include "foundation/Log.h"
#include "threads/CAlertPresenter.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CThreads.h"

namespace {

// Stored in i_data2 so that ElementProc, LogUnshown and Free know how to cast i_dataP.
enum : int64_t {
    kAlert_Message = 1,
    kAlert_Dialog = 2,
};

// Logs an alert that will never be shown.
void LogNotShown(const char* text, const char* explanation);

struct CAlertMessage {
    SuperString i_text;
    SuperString i_explanation;
    // Kept apart from the text so that an empty explanation still differs from none, which is
    // passed on as null.
    bool i_hasExplanationB;
};

// One alert at a time, each shown on the main thread.
class CMutex_ThreadQue_Alert : public CMutex_ThreadQue {
public:
    CMutex_ThreadQue_Alert() : CMutex_ThreadQue("Alert Que", true, false) { i_procsMaxS = 1; }
    ~CMutex_ThreadQue_Alert() override {
        // The worker is stopped before the queue is locked and emptied; every element still queued
        // is logged as unshown and its payload deleted.
        StopWorker();
        ScMutex lock(this);
        for (CT_QueElement& element : i_elems) {
            LogUnshown(element);
            Free(&element);
        }
        i_elems.clear();
    }

    void RunQue() override { CB_ActualRunQue(); }

    int ElementProc(int status, CT_QueElement* element) override {
        if (element->i_data2 == kAlert_Message) {
            auto* alert = static_cast<CAlertMessage*>(element->i_dataP);
            // Without an explanation, null is passed rather than an empty string.
            MessageAlert(alert->i_text.c_str(),
                         alert->i_hasExplanationB ? alert->i_explanation.c_str() : nullptr);
        } else if (element->i_data2 == kAlert_Dialog) {
            static_cast<CPostDialog*>(element->i_dataP)->Show();
        }
        // The incoming status is answered unchanged.
        return status;
    }

    // Also for alerts that never showed (an aborted queue).
    int ElementCompletion(int status, CT_QueElement* element) override {
        if (status == kQue_Aborted) LogUnshown(*element);
        Free(element);
        return status;
    }

private:
    // An alert nobody can show any more is kept in the log.
    static void LogUnshown(const CT_QueElement& element) {
        if (element.i_data2 == kAlert_Message) {
            const auto* alert = static_cast<const CAlertMessage*>(element.i_dataP);
            // The null check covers an element already freed, since Free clears i_dataP; a dialog
            // is logged only by this generic name.
            if (alert) LogNotShown(alert->i_text.c_str(), alert->i_hasExplanationB ? alert->i_explanation.c_str() : nullptr);
        } else if (element.i_data2 == kAlert_Dialog) {
            LogNotShown("a dialog", nullptr);
        }
    }
    static void Free(CT_QueElement* element) {
        if (element->i_data2 == kAlert_Message)
            delete static_cast<CAlertMessage*>(element->i_dataP);
        else if (element->i_data2 == kAlert_Dialog)
            delete static_cast<CPostDialog*>(element->i_dataP);
        // Cleared so that a second Free of the same element deletes nothing.
        element->i_dataP = nullptr;
    }
};

// Guards both s_alertQueP and s_alertQueUsers.
std::mutex s_alertQueMutex;
CMutex_ThreadQue_Alert* s_alertQueP = nullptr;

void LogNotShown(const char* text, const char* explanation) {
    // Example: text "Disk full" with explanation "Retry" logs "Disk full | Retry"; a null
    // explanation drops the separator too.
    Logf("An alert nobody can show any more: %s%s%s\n", text ? text : "", explanation ? " | " : "",
         explanation ? explanation : "");
}

bool AppQuitting() {
    return gApp && gApp->IsShutdown();
}

bool StartupComplete() {
    // False while there is no gApp, so without an application the queue is never started.
    return gApp && !gApp->IsStartup();
}

// The alert queue, made at first use unless quitting; started once start-up
// has completed. Callers hold s_alertQueMutex.
CMutex_ThreadQue_Alert* GetQueLocked() {
    // Once the queue is detached, it is made again only while the application is not quitting.
    if (!s_alertQueP && !AppQuitting()) s_alertQueP = new CMutex_ThreadQue_Alert;
    // StartQue is asked on every lookup after start-up, not only on the first.
    if (s_alertQueP && StartupComplete()) s_alertQueP->StartQue();
    return s_alertQueP;
}

CMutex_ThreadQue_Alert* GetQue() {
    std::lock_guard<std::mutex> lock(s_alertQueMutex);
    return GetQueLocked();
}

// The queue for one post: while it is held, the queue is not destroyed, so a
// worker posting while the program quits never pushes into a queue already
// freed.
int s_alertQueUsers = 0;

class ScAlertQueUse {
public:
    ScAlertQueUse() {
        std::lock_guard<std::mutex> lock(s_alertQueMutex);
        i_queP = GetQueLocked();
        // Only a found queue is counted, and the destructor undoes only that count.
        if (i_queP) ++s_alertQueUsers;
    }
    ~ScAlertQueUse() {
        if (!i_queP) return;
        std::lock_guard<std::mutex> lock(s_alertQueMutex);
        --s_alertQueUsers;
    }
    ScAlertQueUse(const ScAlertQueUse&) = delete;
    ScAlertQueUse& operator=(const ScAlertQueUse&) = delete;
    CMutex_ThreadQue_Alert* get() const { return i_queP; }

private:
    CMutex_ThreadQue_Alert* i_queP;
};

// Always answers 1; the payload now belongs to the queue, which deletes it in ElementCompletion or
// in its destructor.
int Push(CMutex_ThreadQue_Alert* que, int64_t kind, void* data) {
    CT_QueElement element;
    element.i_proc = CMutex_ThreadQue::CB_S_Operator;
    element.i_completion = CMutex_ThreadQue::CB_S_ThreadQCompletion;
    element.i_dataP = data;
    element.i_data2 = kind;
    que->push_back(element);
    return 1;
}

} // namespace

int PostAlert(const char* text, const char* explanation) {
    ScAlertQueUse use;
    CMutex_ThreadQue_Alert* que = use.get();
    if (!que) {
        // Without a queue the alert is only logged.
        LogNotShown(text, explanation);
        return 0;
    }
    LogDialogInfo("Alert Queue Post (Message)", text ? text : "", explanation);
    // A null text is stored as empty; an empty but non-null explanation is kept and shown.
    auto* alert = new CAlertMessage{text ? text : "", explanation ? explanation : "", explanation != nullptr};
    return Push(que, kAlert_Message, alert);
}

void MessageAlert(const char* text, const char* explanation) {
    // A worker never shows an alert itself, and PostAlert's result is dropped.
    if (IsPreemptiveThread()) {
        PostAlert(text, explanation);
        return;
    }
    GetAlertPresenter()->ShowMessage(text, explanation);
}

void MessageAlertNum(const char* text, int value) {
    SuperString message(text ? text : "");
    SuperString number;
    // Example: text "Error" with value 42 gives "Error: 42"; a null text gives ": 42".
    number.ssprintf(": %d", value);
    message.append(number);
    MessageAlert(message.c_str(), nullptr);
}

void StartAlertQue() {
    // CompleteStartup clears the start-up flag first, so this lookup makes the queue and starts
    // it.
    GetQue();
}

void DisposeAlertQue() {
    CMutex_ThreadQue_Alert* que;
    {
        std::lock_guard<std::mutex> lock(s_alertQueMutex);
        // Detached under the lock, so any later lookup finds no queue; ~CAppState sets quitting
        // first, so none is made again.
        que = s_alertQueP;
        s_alertQueP = nullptr;
    }
    if (!que) return;
    // A post already holding the queue finishes its push first; the main
    // thread goes on delivering meanwhile, as a push may be waiting on it.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s_alertQueMutex);
            if (s_alertQueUsers == 0) break;
        }
        if (IsPreemptiveThread())
            std::this_thread::yield();
        else
            IdleDuration(0.001f, kWait_HandleEvents);
    }
    // Deleting runs the queue's destructor, which stops its worker and logs and frees what is
    // left.
    delete que;
}

CMutex_ThreadQue* GetAlertQue() {
    std::lock_guard<std::mutex> lock(s_alertQueMutex);
    // Null again after DisposeAlertQue.
    return s_alertQueP;
}

int CPostDialog::call(const char* name) {
    ScAlertQueUse use;
    CMutex_ThreadQue_Alert* que = use.get();
    if (!que) {
        LogNotShown(name ? name : "a dialog", nullptr);
        // Nothing else owns the dialog, so it is deleted here; after a 0 the caller must not touch
        // it.
        delete this;
        return 0;
    }
    LogDialogInfo("Alert Queue Post (Dialog)", name ? name : "");
    // The queue now owns the dialog: Show runs later on the main thread, then Free deletes it.
    return Push(que, kAlert_Dialog, this);
}
