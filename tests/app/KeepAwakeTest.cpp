#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/AppTestHome.h"

#include "app/AppTimers.h"
#include "app/CApp.h"
#include "support/FileEnvironment.h"

extern char** environ;

namespace {

// A bus daemon of the test's own, standing in for both the session and the
// system bus. It is started before the first test, so that no connection of
// the process ever reaches a real bus.
class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        if (posix_spawnp(&i_pid, "dbus-daemon", &actions, nullptr, argv, environ) != 0) i_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char c = 0;
        while (i_pid > 0 && read(out[0], &c, 1) == 1 && c != '\n') i_address += c;
        close(out[0]);
        // Never a real bus, even when the daemon could not start.
        const std::string address = i_address.empty() ? "unix:path=/nonexistent/bus" : i_address;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (i_pid <= 0) return;
        kill(i_pid, SIGTERM);
        waitpid(i_pid, nullptr, 0);
        i_pid = -1;
    }
    const std::string& Address() const { return i_address; }

private:
    pid_t i_pid = -1;
    std::string i_address;
};

PrivateBus* const s_bus = SONVI_FILE_ENVIRONMENT(new PrivateBus);

struct Call {
    std::string interface;
    std::string member;
    QList<QVariant> args;
};

// The desktop's screen saver and logind's manager, recording every call.
// logind answers Inhibit with one end of a socket pair, whose other end
// shows when every copy of the inhibitor is closed.
class FakeDesktop : public QDBusVirtualObject {
public:
    FakeDesktop() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, i_pair); }
    ~FakeDesktop() override {
        for (int fd : i_pair)
            if (fd >= 0) close(fd);
    }

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            std::lock_guard lock(i_mutex);
            i_calls.push_back({message.interface().toStdString(), message.member().toStdString(),
                               message.arguments()});
        }
        if (message.member() == QLatin1String("Inhibit") &&
            message.interface() == QLatin1String("org.freedesktop.login1.Manager")) {
            int handed = -1;
            {
                std::lock_guard lock(i_mutex);
                std::swap(handed, i_pair[0]);
            }
            QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(handed)));
            if (handed >= 0) close(handed); // the descriptor in the reply is a copy
            connection.send(reply);
        } else if (message.isReplyRequired()) {
            connection.send(message.createReply());
        }
        return true;
    }

    std::vector<Call> Calls(const std::string& interface) {
        std::lock_guard lock(i_mutex);
        std::vector<Call> out;
        for (const Call& c : i_calls)
            if (c.interface == interface) out.push_back(c);
        return out;
    }
    // The end that stays with the test.
    int KeptEnd() const { return i_pair[1]; }

private:
    std::mutex i_mutex;
    std::vector<Call> i_calls;
    int i_pair[2] = {-1, -1};
};

const std::string kScreenSaver = "org.freedesktop.ScreenSaver";
const std::string kLogin = "org.freedesktop.login1.Manager";

class KeepAwake : public AppHome {
protected:
    static void SetUpTestSuite() {
        s_thread = new QThread;
        s_thread->start();
        s_screenSaver = new FakeDesktop;
        s_login = new FakeDesktop;
        s_screenSaver->moveToThread(s_thread);
        s_login->moveToThread(s_thread);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(s_bus->Address()),
                                                            QStringLiteral("fake desktop"));
        s_ready = bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
                  bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                  bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), s_screenSaver) &&
                  bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), s_login);
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake desktop"));
        s_thread->quit();
        s_thread->wait();
        delete s_screenSaver;
        delete s_login;
        delete s_thread;
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready) << "no private bus: " << s_bus->Address();
        AppHome::SetUp();
    }
    CT_IdleTimer_NoSleep* NoSleep() { return dynamic_cast<CT_IdleTimer_NoSleep*>(i_app->i_timerVec.at(2)); }

    static inline QThread* s_thread = nullptr;
    static inline FakeDesktop* s_screenSaver = nullptr;
    static inline FakeDesktop* s_login = nullptr;
    static inline bool s_ready = false;
};

} // namespace

TEST_F(KeepAwake, OnlyAPlayingSongReportsActivityAndNothingElseKeepsTheDisplayOn) {
    ASSERT_NE(NoSleep(), nullptr);
    // The timer's guard: a logind inhibitor of sleep that only delays it.
    EXPECT_TRUE(NoSleep()->IsHoldingGuard());
    const std::vector<Call> inhibits = s_login->Calls(kLogin);
    ASSERT_EQ(inhibits.size(), 1u);
    EXPECT_EQ(inhibits[0].member, "Inhibit");
    ASSERT_EQ(inhibits[0].args.size(), 4);
    EXPECT_EQ(inhibits[0].args[0].toString(), QStringLiteral("sleep"));
    EXPECT_EQ(inhibits[0].args[1].toString(), QStringLiteral("Sonvi"));
    EXPECT_EQ(inhibits[0].args[3].toString(), QStringLiteral("delay"));

    // No song: a firing asks nothing of the screen saver.
    EXPECT_EQ((*NoSleep())(), 0);
    RunEventsFor(0.3);
    EXPECT_TRUE(s_screenSaver->Calls(kScreenSaver).empty());

    // A song plays: each firing reports user activity, nothing more.
    i_library->i_playingB = true;
    EXPECT_EQ((*NoSleep())(), 0);
    EXPECT_EQ((*NoSleep())(), 0);
    ASSERT_TRUE(RunEventsUntil([] { return s_screenSaver->Calls(kScreenSaver).size() == 2; }, 5));
    for (const Call& c : s_screenSaver->Calls(kScreenSaver)) EXPECT_EQ(c.member, "SimulateUserActivity");

    // The inhibitor ends with the timers.
    i_library = nullptr;
    i_app.reset();
    pollfd kept{s_login->KeptEnd(), POLLIN, 0};
    ASSERT_EQ(poll(&kept, 1, 5000), 1);
    char byte = 0;
    EXPECT_EQ(recv(s_login->KeptEnd(), &byte, 1, MSG_DONTWAIT), 0); // closed at the other end
}
