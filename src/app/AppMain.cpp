#include "app/AppMain.h"

#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "app/CApp.h"
#include "app/QSonvi.h"
#include "dialogs/QuestionDialog.h"
#include "files/FileServices.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "foundation/SystemFacts.h"
#include "threads/CAlertPresenter.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

const char kNoDisplayHelp[] =
    "Sonvi shows its windows on a display: start it in a desktop session (X11 or Wayland), under a virtual "
    "display (xvfb-run -a sonvi), or with QT_QPA_PLATFORM=offscreen to run it without windows.";

// Alerts are written to the terminal, whose text is UTF-8: the start-up's
// refusals come before any window could show them.
class CTerminalAlerts : public CAlertPresenter {
public:
    void ShowMessage(const char* text, const char* explanation) override {
        std::fprintf(stderr, "%s\n", SuperString(text ? text : "").utf8_cstr());
        if (explanation && *explanation) std::fprintf(stderr, "%s\n", SuperString(explanation).utf8_cstr());
        std::fflush(stderr);
    }
};

// "--stay": the program also ends, as if asked to quit, when its standard
// input does; scripts and tests drive it that way.
class CQuitAtEndOfInput {
public:
    CQuitAtEndOfInput() : i_notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&i_notifier, &QSocketNotifier::activated, [this] {
            char buf[256];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) return;
            i_notifier.setEnabled(false);
            if (CApp* app = CApp::Get()) app->QuitRequest();
        });
    }

private:
    QSocketNotifier i_notifier;
};

// Qt's own notices belong in the log beside the program's; the terminal
// keeps the refusals above. While the application object is being made, Qt
// may find no display to show windows on: it tells why and then ends the
// process, before the program has a log to read. Its notices then go to the
// terminal too, followed by what to do, and the program ends with status 1.
std::atomic<bool> s_makingApplication{false};

void LogQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (s_makingApplication.load()) std::fprintf(stderr, "%s\n", utf8.constData());
    Logf("Qt: %s\n", utf8.constData());
    if (type == QtFatalMsg && s_makingApplication.load()) {
        std::fprintf(stderr, "%s\n", kNoDisplayHelp);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

bool WantsStay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--stay") == 0) return true;
    return false;
}

} // namespace

bool IsSystemSupported(UInt32 version) {
    return version > 0x100FFF;
}

void CheckSystemVersion(UInt32 version) {
    if (IsSystemSupported(version)) return;
    std::fprintf(stderr, "Not Compatible\nSonvi requires macOS 10.10 (Yosemite) or greater.\n");
    FatalAbortApp();
}

int AppMain(int argc, char** argv) {
    // The log's echo reaches a pipe line by line, as it does a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Zero-terminated texts are read in this encoding from here on.
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    // The main thread's identity comes before anything that logs.
    CThreads::Preallocate();
    CFLogSetLogPath();
    // The one handler of Qt's messages for the whole run, installed before
    // any thread can ask Qt anything: Qt's word on a missing sound server,
    // said at the first question about devices on whichever thread asks it,
    // goes to the log like the rest.
    const QtMessageHandler previousHandler = qInstallMessageHandler(&LogQtMessage);
    CheckSystemVersion(GetSystemVers());
    InstallAppHooks();
    static CTerminalAlerts s_alerts;
    SetAlertPresenter(&s_alerts);

    // Qt reads both when the application object is made.
    QSurfaceFormat format;
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);
    Enable_HiDPI();

    s_makingApplication = true;
    QSonvi app(argc, argv);
    s_makingApplication = false;
    SetQuick3ButtonHandler(&AskQuick3ButtonWithDialog);
    const bool stay = WantsStay(argc, argv);
    int result = 0;
    {
        CApp controller;
        std::unique_ptr<CQuitAtEndOfInput> watch;
        if (stay) watch = std::make_unique<CQuitAtEndOfInput>();
        result = app.exec();
        // Everything that runs from here on sees the program quitting, also
        // when the loop ended without a quit request.
        controller.SetQuitting();
    }
    qInstallMessageHandler(previousHandler);
    return result;
}
