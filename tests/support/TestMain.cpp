// One application object for the run, delivering main-thread procedures as
// the program's does; text and the main thread's identity set up as main
// sets them up.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "support/TempLogFolder.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "support/LeakSuppressions.h"

namespace {

class TestApplication : public QCoreApplication {
public:
    TestApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
    bool event(QEvent* event) override {
        if (DeliverCustomEvent(event)) return true;
        return QCoreApplication::event(event);
    }
};

} // namespace

int main(int argc, char** argv) {
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    // Tests read what is logged before any application object exists; the
    // log goes to a temporary Logs folder, never the user's.
    UseTempLogFolder();
    CFSetLogDuringStartup(true);
    CThreads::Preallocate();
    TestApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
