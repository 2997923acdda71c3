/*
 * Runs a pulseaudio daemon as a child process whose home and runtime folders live in a fresh
 * temporary folder, loading the native protocol on a socket there plus one null sink or null
 * source module for each Device. Start waits until the socket exists and pactl info succeeds, then
 * points this process at it through PULSE_SERVER. Stop, also run by the destructor, ends the
 * daemon and removes the folder, and Ctl drives the running server with pactl.
 */
#pragma once
// A PulseAudio server of the test program's own: null sinks (outputs) and
// null sources (inputs), on a socket in a temporary folder, reached through
// PULSE_SERVER. Start it
// before anything in the program asks for audio devices: Qt connects once.
// Its sinks play in real time and their monitors can be recorded (parec).

#include <QProcess>
#include <QStringList>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class PulseTestServer {
public:
    struct Device {
        std::string name;
        // Passed unquoted into the module arguments, where a space would begin a new argument.
        std::string description; // one word
    };

    explicit PulseTestServer(std::vector<Device> sinks, std::vector<Device> sources = {})
        : i_sinks(std::move(sinks)), i_sources(std::move(sources)) {}
    ~PulseTestServer() { Stop(); }
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    // False, with the reason, when the server does not come up.
    bool Start(std::string* why) {
        // mkdtemp replaces the XXXXXX in place, so pattern becomes the folder's name.
        char pattern[] = "/tmp/sonvi-pulse-XXXXXX";
        if (!mkdtemp(pattern)) return Fail(why, "no temporary folder");
        i_dir = pattern;
        std::filesystem::create_directories(i_dir + "/run/pulse");
        std::filesystem::create_directories(i_dir + "/home");
        // -n skips the default startup script, so only the modules named here load; an exit idle
        // time of -1 keeps the daemon up with no clients, and auth-anonymous lets clients connect
        // without a cookie.
        QStringList args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                            "--system=false", "--disallow-exit", "--log-target=stderr",
                            QString::fromStdString("--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                                                   Socket())};
        for (const Device& sink : i_sinks)
            args << QString::fromStdString("--load=module-null-sink sink_name=" + sink.name +
                                           " sink_properties=device.description=" + sink.description);
        for (const Device& source : i_sources)
            args << QString::fromStdString("--load=module-null-source source_name=" + source.name +
                                           " description=" + source.description);
        // HOME and the runtime paths point into the temporary folder, and PULSE_SERVER and the
        // session bus address are removed, so the daemon sets itself up from that folder alone.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(i_dir + "/home"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(i_dir + "/run"));
        env.insert("PULSE_RUNTIME_PATH", QString::fromStdString(i_dir + "/run/pulse"));
        env.remove("PULSE_SERVER");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        i_process.setProcessEnvironment(env);
        i_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test program that dies takes its server along.
        i_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        i_process.start("pulseaudio", args);
        if (!i_process.waitForStarted(10000)) return Fail(why, "pulseaudio does not start (is it installed?)");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 50 ms for up to 20 s and fails at once if the daemon exits; the socket may
        // exist before the server answers, hence the pactl check.
        while (std::chrono::steady_clock::now() < until) {
            if (i_process.state() != QProcess::Running) return Fail(why, "pulseaudio ended at start");
            if (std::filesystem::exists(Socket()) && Ctl({"info"})) {
                // setenv reaches this process and what it starts later, not the daemon already
                // running.
                setenv("PULSE_SERVER", Address().c_str(), 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Fail(why, "pulseaudio does not answer");
    }

    void Stop() {
        if (i_process.state() != QProcess::NotRunning) {
            i_process.terminate();
            // terminate sends SIGTERM; a daemon still up after 5 s is killed.
            if (!i_process.waitForFinished(5000)) i_process.kill();
            i_process.waitForFinished(5000);
        }
        // Runs even when Start failed partway; clearing i_dir makes a second Stop, as from the
        // destructor, remove nothing.
        if (!i_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(i_dir, ignored);
            i_dir.clear();
        }
    }

    std::string Socket() const { return i_dir + "/run/native"; }
    std::string Address() const { return "unix:" + Socket(); }

    // pactl against this server; true when it succeeds.
    bool Ctl(const QStringList& args) const {
        QProcess ctl;
        ctl.start("pactl", QStringList{"-s", QString::fromStdString(Address())} + args);
        return ctl.waitForFinished(10000) && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
    }

private:
    static bool Fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }

    std::vector<Device> i_sinks;
    std::vector<Device> i_sources;
    std::string i_dir;
    QProcess i_process;
};
