#pragma once
// Notices the preference store queues for the user.

#include "threads/Alerts.h"

// The MP3 encoder the stored import codec names is missing: asks whether to
// open the page on installing it.
class CMainThreadProc_No_MP3 : public CPostDialog {
public:
    void Show() override;
};

// The page on installing the MP3 encoder.
SuperString GetNoMP3HelpURL();

// Queues the notice that the MP3 encoder is missing; answers how many were
// queued in this process.
int PostNoMP3Notice();
int CountNoMP3Notices();
