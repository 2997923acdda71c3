/*
 * Tests the single-copy lock, the installer-volume check and how URLs and mail reach the desktop.
 * For the lock, RunSecondCopy starts this test program again with environment flags that register
 * and run only SecondCopyStartUp, which shares the parent's runtime folder and prints RUNNING or a
 * refusal through PrintingPresenter. ScRuntimeDir gives each lock test its own runtime folder and
 * releases the lock when it ends. When the program's path is known, ProgramRun starts the real
 * program offscreen against a temporary home. The Recording presenters catch opened URLs and
 * alerts in the process instead of showing them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "files/FileServices.h"
#include "files/ProcessGuards.h"
#include "foundation/SuperString.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingDesktopServices.h"
#include "threads/CAlertPresenter.h"
#include "threads/CMainThreadProc.h"

namespace {

// Prints the alert where the parent test reads it.
class PrintingPresenter : public CAlertPresenter {
public:
    // Flushes at once, so the parent reads the line even when the child dies right after. A null
    // text prints as an empty alert.
    void ShowMessage(const char* text, const char*) override {
        std::printf("ALERT:%s\n", text ? text : "");
        std::fflush(stdout);
    }
};

struct ChildRun {
    int exitCode;
    QByteArray output;
};

// This test program again, running only the start-up probe below.
ChildRun RunSecondCopy(const QString& runtimeDir, bool crash) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child uses the parent's runtime folder, so both see the same lock file.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("SONVI_GUARD_CHILD"), QStringLiteral("1"));
    if (crash) env.insert(QStringLiteral("SONVI_GUARD_CRASH"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Only the child test runs, and it exists only because SONVI_GUARD_CHILD is set in the child's
    // environment.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ProcessGuardsChild.StartUp")});
    EXPECT_TRUE(child.waitForFinished(60000));
    // A crash or a kill reports -1, which keeps it apart from any normal exit code.
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            child.readAllStandardOutput()};
}

// Sets XDG_RUNTIME_DIR for the test and gives up the lock at the end.
class ScRuntimeDir {
public:
    ScRuntimeDir() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) i_old = old;
        // Kept apart from the text, so an unset variable is restored as unset and not as an empty
        // one.
        i_hadOld = old != nullptr;
        setenv("XDG_RUNTIME_DIR", i_dir.path().toLocal8Bit().constData(), 1);
    }
    ~ScRuntimeDir() {
        // Releases any lock the test took, so the next test starts with none, and then restores or
        // removes the variable.
        ReleaseRunningLock();
        if (i_hadOld)
            setenv("XDG_RUNTIME_DIR", i_old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    QString Path() const { return i_dir.path(); }

private:
    QTemporaryDir i_dir;
    std::string i_old;
    bool i_hadOld = false;
};

// The exact line PrintingPresenter prints for a refused copy.
const char kRefusal[] = "ALERT:You can't run more than one copy of Sonvi at once!";

#ifdef SONVI_EXECUTABLE
// The program itself, with a home and runtime folder of the test's own.
class ProgramRun {
public:
    explicit ProgramRun(const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        // HOME and the runtime folder are the same temporary folder, so copies started with the
        // same home share one lock.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        // Whatever display the caller has or lacks.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Removed so the program derives these folders from the temporary HOME and not from the
        // caller's.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(name));
        i_process.setProcessEnvironment(env);
    }
    QProcess i_process;

    void Start(const QStringList& arguments) { i_process.start(QStringLiteral(SONVI_EXECUTABLE), arguments); }
    // Waits until the standard output holds text; false after 30 s.
    bool WaitForOutput(const char* text) {
        // Output piles up across reads until the text appears. The 30-second limit applies to each
        // wait for more output, not to the whole loop.
        while (!i_out.contains(text)) {
            if (!i_process.waitForReadyRead(30000)) return false;
            i_out += i_process.readAllStandardOutput();
        }
        return true;
    }
    // Appends whatever is still unread and returns all output read so far.
    QByteArray Out() { return i_out += i_process.readAllStandardOutput(); }

private:
    QByteArray i_out;
};
#endif

// The second copy's start-up. It is a test only in the copies the tests
// below start, so the test list has no entry that would skip.
class SecondCopyStartUp : public ::testing::Test {
public:
    void TestBody() override {
        PrintingPresenter presenter;
        SetAlertPresenter(&presenter);
        // A refused copy is expected to end here without printing RUNNING, which is what the first
        // lock test checks.
        CheckForAlreadyRunning();
        std::printf("RUNNING\n");
        std::fflush(stdout);
        // Ends after RUNNING without releasing, so the lock file is left behind.
        if (std::getenv("SONVI_GUARD_CRASH")) FatalAbortApp(); // dies holding the lock
        ReleaseRunningLock();
        SetAlertPresenter(nullptr);
    }
};

// && stops before registering in a normal run, so the child test is absent there.
[[maybe_unused]] const bool kSecondCopyRegistered =
    std::getenv("SONVI_GUARD_CHILD") &&
    ::testing::RegisterTest("ProcessGuardsChild", "StartUp", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new SecondCopyStartUp; });
} // namespace

TEST(SingleInstance, ASecondCopyIsRefused) {
    ScRuntimeDir runtime;
    // The first call takes the lock. The second, in the same process, still answers false.
    EXPECT_FALSE(IsAlreadyRunning());
    EXPECT_FALSE(IsAlreadyRunning()); // the first copy never refuses itself
    EXPECT_TRUE(QFile::exists(runtime.Path() + QStringLiteral("/Sonvi.lock")));

    // The child finds the lock held by this process and refuses with a non-zero exit.
    const ChildRun refused = RunSecondCopy(runtime.Path(), false);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.output.contains(kRefusal)) << refused.output.constData();
    EXPECT_FALSE(refused.output.contains("RUNNING"));

    // With the lock released, a child runs alone without any alert.
    ReleaseRunningLock();
    const ChildRun alone = RunSecondCopy(runtime.Path(), false);
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_TRUE(alone.output.contains("RUNNING")) << alone.output.constData();
    EXPECT_FALSE(alone.output.contains("ALERT:"));
}

TEST(SingleInstance, ALockLeftByADeadCopyIsTakenOver) {
    ScRuntimeDir runtime;
    // The child dies holding the lock and leaves its file behind, yet this process can still take
    // it over.
    const ChildRun crashed = RunSecondCopy(runtime.Path(), true);
    EXPECT_TRUE(crashed.output.contains("RUNNING")) << crashed.output.constData();
    ASSERT_TRUE(QFile::exists(runtime.Path() + QStringLiteral("/Sonvi.lock")));
    EXPECT_FALSE(IsAlreadyRunning());
}

TEST(SingleInstance, NoRuntimeFolderRefusesNobody) {
    ScRuntimeDir runtime;
    // The runtime folder does not exist, so no lock can be made, and every call answers false.
    setenv("XDG_RUNTIME_DIR", (runtime.Path() + QStringLiteral("/missing")).toLocal8Bit().constData(), 1);
    EXPECT_FALSE(IsAlreadyRunning());
    EXPECT_FALSE(IsAlreadyRunning());
}

TEST(ProcessGuards, InstallerVolume) {
    struct Case {
        const char* path;
        bool installer;
    };
    const Case cases[] = {
        {"/Volumes/Install Sonvi/", true},
        {"/Volumes/Install Sonvi 2.1", true},
        {"/Volumes/install sonvi", false}, // byte-wise and case-sensitive
        {"/Volumes/External/Apps", false},
        {"/opt/sonvi/bin", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInstallerVolumePath(c.path), c.installer) << c.path;

    // The tests never run from there: the check returns having opened no
    // page and shown no alert.
    EXPECT_FALSE(IsInstallerVolumePath(SuperString(QCoreApplication::applicationDirPath())));
    // Catches what the check might open or show, and both must stay empty.
    RecordingDesktopServices desktop;
    RecordingAlertPresenter alerts;
    CheckForRunningFromDMG();
    EXPECT_TRUE(desktop.i_opened.empty());
    EXPECT_TRUE(alerts.alerts().empty());
}

TEST(ProcessGuards, URLsAndMailGoToTheDesktop) {
    RecordingDesktopServices desktop;
    // Spaces are escaped as %20 in the opened URL.
    EXPECT_TRUE(LaunchURL(SuperString("https://example.com/help page?q=a b")));
    EXPECT_TRUE(LaunchURL(SuperString("https://www.sonvi.app/help#install")));
    // The subject goes into a mailto URL with its "&" escaped.
    SendEmail("singer@example.com", "Hello there & more");
    ASSERT_EQ(desktop.i_opened.size(), 3u);
    EXPECT_EQ(desktop.i_opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.com/help%20page?q=a%20b"));
    EXPECT_EQ(desktop.i_opened[1].fragment(), QStringLiteral("install"));
    EXPECT_EQ(desktop.i_opened[2].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:singer@example.com?Subject=Hello%20there%20%26%20more"));

    // The desktop now refuses to open, so LaunchURL answers false. A text that is not a URL
    // answers false too.
    desktop.i_answer = false;
    EXPECT_FALSE(LaunchURL(SuperString("https://example.com/")));
    EXPECT_FALSE(LaunchURL(SuperString("not a url")));
}

TEST(ProcessGuards, AWorkerHandsTheURLToTheMainThread) {
    RecordingDesktopServices desktop;
    bool answer = false;
    // The worker's call answers true at once, and the opening happens later on the main thread.
    std::thread worker([&answer] { answer = LaunchURL(SuperString("https://example.com/from worker")); });
    worker.join();
    EXPECT_TRUE(answer);
    // Pumps the timers, 50 times at most at 0.02 s each, until the desktop has recorded the URL.
    for (int i = 0; i < 50 && desktop.i_opened.empty(); ++i) QtLetTimersFire(0.02, false, false);
    ASSERT_EQ(desktop.i_opened.size(), 1u);
    EXPECT_EQ(desktop.i_opened[0].path(), QStringLiteral("/from worker"));
}

#ifdef SONVI_EXECUTABLE
TEST(SingleInstance, TheProgramRefusesASecondCopy) {
    // A line the start-up logs once both guards have let it through.
    const char* started = "Installing event handlers";
    QTemporaryDir home;
    ProgramRun first(home.path());
    // "--stay" keeps the program running until its input is closed.
    first.Start({QStringLiteral("--stay")});
    ASSERT_TRUE(first.WaitForOutput(started)) << first.i_process.readAllStandardError().constData();

    ProgramRun second(home.path());
    second.Start({});
    // The second copy exits normally and writes the refusal to its standard error.
    ASSERT_TRUE(second.i_process.waitForFinished(30000));
    EXPECT_EQ(second.i_process.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(second.i_process.readAllStandardError().contains(
        "You can't run more than one copy of Sonvi at once!"));
    EXPECT_FALSE(second.Out().contains(started)); // refused before it started

    // Once the first copy ends, the program starts again; "--stay" ends it
    // with its input.
    first.i_process.closeWriteChannel();
    ASSERT_TRUE(first.i_process.waitForFinished(30000));
    EXPECT_EQ(first.i_process.exitCode(), 0);
    ProgramRun third(home.path());
    third.Start({QStringLiteral("--stay")});
    ASSERT_TRUE(third.WaitForOutput(started));
    third.i_process.closeWriteChannel();
    ASSERT_TRUE(third.i_process.waitForFinished(30000));
    EXPECT_EQ(third.i_process.exitCode(), 0);
    // The third copy quits cleanly and writes nothing to standard error.
    EXPECT_TRUE(third.Out().contains("Quit Successful"));
    EXPECT_TRUE(third.i_process.readAllStandardError().isEmpty());
}
#endif

TEST(ProcessGuards, URLTextsAreEscapedOnce) {
    RecordingDesktopServices desktop;
    // The UTF-8 form answers a status and takes the same way.
    EXPECT_EQ(LaunchURL("https://example.com/caf\xC3\xA9 menu"), 0);
    // An empty text answers -50.
    EXPECT_EQ(LaunchURL(""), -50);
    EXPECT_TRUE(LaunchURL(SuperString("https://example.com/a%20b")));
    SendEmail("singer@example.com", "Why? #1 & more=fun");
    ASSERT_EQ(desktop.i_opened.size(), 3u);
    EXPECT_EQ(desktop.i_opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.com/caf%C3%A9%20menu"));
    EXPECT_EQ(desktop.i_opened[1].path(), QStringLiteral("/a b")); // an escape stays one
    // The subject stays one field: nothing in it starts another.
    const QUrl mail = desktop.i_opened[2];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("singer@example.com"));
    EXPECT_FALSE(mail.hasFragment());
    EXPECT_EQ(mail.query(QUrl::FullyDecoded), QStringLiteral("Subject=Why? #1 & more=fun"));
    // The "&" in the subject is escaped, so the query holds no second field.
    EXPECT_EQ(mail.query(QUrl::FullyEncoded).count(u'&'), 0);

    desktop.i_answer = false;
    // A refusal from the desktop answers 26 in the status form.
    EXPECT_EQ(LaunchURL("https://example.com/"), 26);
}
