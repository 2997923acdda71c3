#pragma once
// Where a modal message alert ends up on the main thread. The application
// installs the real dialog; until then the default only logs the alert.
// Tests install a recording double.

class CAlertPresenter {
public:
    virtual ~CAlertPresenter() = default;
    // Main thread only; returns when the alert is dismissed. The explanation
    // may be null.
    virtual void ShowMessage(const char* text, const char* explanation) = 0;
};

// The presenter in use; never null.
CAlertPresenter* GetAlertPresenter();
// Installs a presenter (null restores the default) and answers the previous
// one. The caller keeps ownership.
CAlertPresenter* SetAlertPresenter(CAlertPresenter* presenter);
