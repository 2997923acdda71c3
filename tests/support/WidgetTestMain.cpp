// One widget application for the run, delivering main-thread procedures as
// the program's does. Nothing modal ever waits for a person: alerts are
// recorded, and questions take their cancel button unless a test answers
// them. Text, the main thread's identity and a temporary Logs folder are set
// up as for the base's tests.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TempLogFolder.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "support/LeakSuppressions.h"

namespace {

class TestWidgetApplication : public QApplication {
public:
    TestWidgetApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool event(QEvent* event) override {
        if (DeliverCustomEvent(event)) return true;
        return QApplication::event(event);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Headless always, also when the build lists the tests.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    UseTempLogFolder();
    CFSetLogDuringStartup(true);
    CThreads::Preallocate();
    TestWidgetApplication app(argc, argv);
    RecordingAlertPresenter alerts;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
