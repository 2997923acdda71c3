/*
 * Keeps the installed alert presenter in an atomic pointer and falls back to a logging presenter
 * while none is set.
 */
#include "threads/CAlertPresenter.h"

#include <atomic>

#include "foundation/Log.h"

namespace {

class CLogAlertPresenter : public CAlertPresenter {
public:
    void ShowMessage(const char* text, const char* explanation) override {
        Logf("Alert: %s\n", text ? text : "");
        // The explanation goes on an indented second line, and only when non-empty.
        if (explanation && *explanation) Logf("       %s\n", explanation);
    }
};

CLogAlertPresenter s_logPresenter;
std::atomic<CAlertPresenter*> s_presenterP{nullptr};

} // namespace

CAlertPresenter* GetAlertPresenter() {
    CAlertPresenter* presenter = s_presenterP.load();
    return presenter ? presenter : &s_logPresenter;
}

CAlertPresenter* SetAlertPresenter(CAlertPresenter* presenter) {
    CAlertPresenter* previous = s_presenterP.exchange(presenter);
    // A null previous presenter is answered as the logging default, so the caller can always
    // reinstall what it got back.
    return previous ? previous : &s_logPresenter;
}
