#pragma once
// Alerts: shown on the main thread, queued from any other thread through the
// "Alert Que" so that they appear one at a time, in order.

#include "foundation/SuperString.h"

class CMutex_ThreadQue;

// Queues an alert for the main thread. The queue is made at first use unless
// the application is quitting and runs only once start-up has completed;
// without a queue the alert is dropped and 0 answered.
int PostAlert(const char* text, const char* explanation = nullptr);
// On the main thread shows the alert; on a worker hands it to PostAlert.
void MessageAlert(const char* text, const char* explanation = nullptr);
// MessageAlert of "text: value".
void MessageAlertNum(const char* text, int value);

// The application's start-up ends by starting the alert queue; its shutdown
// deletes it.
void StartAlertQue();
void DisposeAlertQue();
// The alert queue, or null before its first use.
CMutex_ThreadQue* GetAlertQue();

// A deferred dialog: call() queues it on the alert queue; later, on the main
// thread, Show() runs and the object is deleted.
class CPostDialog {
public:
    CPostDialog() = default;
    CPostDialog(const CPostDialog&) = delete;
    CPostDialog& operator=(const CPostDialog&) = delete;
    virtual void Show() = 0;
    virtual ~CPostDialog() = default;

    // Answers the queue's push result; 0 (nothing queued, the object deleted)
    // when there is no alert queue.
    int call(const char* name);
};
