// Sonvi: the karaoke host. Start-up grows here as the subsystems arrive.

#include <cstdio>
#include <cstring>

#include "app/CApp.h"
#include "files/ModifierKeys.h"
#include "files/ProcessGuards.h"
#include "foundation/SuperString.h"
#include "threads/CAlertPresenter.h"
#include "threads/CThreads.h"

namespace {

// There are no windows yet: an alert, such as a refusal to start, is
// written to the terminal, whose text is UTF-8.
class CTerminalAlerts : public CAlertPresenter {
public:
    void ShowMessage(const char* text, const char* explanation) override {
        std::fprintf(stderr, "%s\n", SuperString(text ? text : "").utf8_cstr());
        if (explanation && *explanation) std::fprintf(stderr, "%s\n", SuperString(explanation).utf8_cstr());
        std::fflush(stderr);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Before any text is made: zero-terminated texts are read in this encoding.
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    // The main thread's identity comes before anything that logs or formats.
    CThreads::Preallocate();
    InstallAppHooks();

    static CTerminalAlerts s_alerts;
    SetAlertPresenter(&s_alerts);
    RememberStartupKeys();
    // Neither returns when it refuses.
    CheckForRunningFromDMG();
    CheckForAlreadyRunning();

    SuperString banner;
    banner.ssprintf("Sonvi %s", SONVI_VERSION);
    std::printf("%s\n", banner.utf8_cstr());
    std::fflush(stdout);

    // "--stay": keep running, and so keep other copies out, until standard
    // input ends.
    if (argc > 1 && std::strcmp(argv[1], "--stay") == 0)
        while (std::fgetc(stdin) != EOF) {
        }
    return 0;
}
