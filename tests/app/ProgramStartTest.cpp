// The program as a user starts it, in a home of its own with nothing set but
// HOME: from the build tree, through a symbolic link and from an install,
// finding its resources itself; the library built from the music folder at
// the first start and loaded at the next; and the starts that cannot go on
// (no resources, no display), which end with status 1 and say why.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/ZipTestTools.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWait = 60000;

void MakeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Count(const QByteArray& text, const char* needle) {
    return int(text.count(needle));
}

// One run of a program in the home: its environment is the user's minus
// every setting of the program's own and every XDG place.
class ProgramRun {
public:
    ProgramRun(const std::string& home, const QString& program) : i_program(program) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys())
            if (name.startsWith(QLatin1String("SONVI_")) || name.startsWith(QLatin1String("XDG_")))
                env.remove(name);
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
        // The running copy's lock; a session would have one of these.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SONVI_AUDIO_OUTPUT"), QStringLiteral("silent"));
        i_env = env;
    }
    QProcessEnvironment i_env;

    void Start(const QStringList& arguments = {QStringLiteral("--stay")}) {
        i_process.setProcessEnvironment(i_env);
        i_process.start(i_program, arguments);
    }
    // Started as root, the program is kept from reading what the home's
    // owner could not (a folder of mode 000).
    void StartWithoutOverride() {
        if (geteuid() != 0) {
            Start();
            return;
        }
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        ASSERT_FALSE(setpriv.isEmpty()) << "setpriv (util-linux) is missing";
        i_process.setProcessEnvironment(i_env);
        i_process.start(setpriv, {QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                  QStringLiteral("--inh-caps=-dac_override,-dac_read_search"), i_program,
                                  QStringLiteral("--stay")});
    }
    // Waits until the standard output holds the text; false after a minute.
    bool WaitFor(const char* text) {
        while (!i_out.contains(text)) {
            if (!i_process.waitForReadyRead(kWait)) return false;
            i_out += i_process.readAllStandardOutput();
        }
        return true;
    }
    // Ends "--stay" with its input; the exit code.
    int Quit() {
        i_process.closeWriteChannel();
        return Finish();
    }
    int Finish() {
        if (!i_process.waitForFinished(kWait)) return -1000;
        i_out += i_process.readAllStandardOutput();
        i_err += i_process.readAllStandardError();
        return i_process.exitStatus() == QProcess::NormalExit ? i_process.exitCode() : -2000;
    }
    const QByteArray& Out() const { return i_out; }
    const QByteArray& Err() const { return i_err; }

private:
    QString i_program;
    QProcess i_process;
    QByteArray i_out;
    QByteArray i_err;
};

class ProgramStart : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(i_dir.isValid());
        i_home = i_dir.path().toStdString() + "/home";
        fs::create_directories(i_home);
        i_music = i_home + "/Music/Sonvi/Sonvi Music";
    }
    void TearDown() override {
        // A folder the test locked must be open again to go.
        std::error_code ignored;
        fs::permissions(i_music + "/Locked", fs::perms::owner_all, ignored);
    }
    // Starts the program and quits it once it is ready; the run.
    void StartAndQuit(ProgramRun& run) {
        run.Start();
        ASSERT_TRUE(run.WaitFor("Ready!\n")) << run.Out().toStdString();
        EXPECT_EQ(run.Quit(), 0) << run.Err().toStdString();
        EXPECT_EQ(Count(run.Out(), "Quit Successful"), 1);
    }

    QTemporaryDir i_dir;
    std::string i_home;
    std::string i_music;
};

TEST_F(ProgramStart, FromTheBuildTreeTheFirstStartBuildsTheLibraryAndTheNextLoadsIt) {
    MakeFile(i_music + "/Pairs/Artist - Title.mp3", std::string(4096, '\x55'));
    MakeFile(i_music + "/Pairs/Artist - Title.cdg", std::string(96 * 300, '\0'));
    MakeZip(i_music + "/Zipped - Song.zip", {{"Zipped - Song.mp3", std::string(4096, '\x55')},
                                             {"Zipped - Song.cdg", std::string(96 * 300, '\0')}});
    // A folder the program may not read: said, and the rest imported.
    MakeFile(i_music + "/Locked/Hidden - Song.cdg", std::string(96 * 300, '\0'));
    fs::permissions(i_music + "/Locked", fs::perms::none);

    const QString program = QStringLiteral(SONVI_EXECUTABLE);
    {
        ProgramRun first(i_home, program);
        ASSERT_NO_FATAL_FAILURE(first.StartWithoutOverride());
        ASSERT_TRUE(first.WaitFor("Ready!\n")) << first.Out().toStdString() << first.Err().toStdString();
        EXPECT_EQ(first.Quit(), 0) << first.Err().toStdString();
        const QByteArray out = first.Out();
        EXPECT_EQ(Count(out, "Rebuilding library\n"), 1) << out.toStdString();
        // Named each time it is listed: counted, then walked.
        EXPECT_GE(Count(out, ("### Error reading the folder <" + i_music + "/Locked>: -5000").c_str()), 1)
            << out.toStdString();
        EXPECT_EQ(Count(out, "Quit Successful"), 1);
    }
    fs::permissions(i_music + "/Locked", fs::perms::owner_all);
    const std::string library = i_home + "/Music/Sonvi/Sonvi Library";
    EXPECT_TRUE(fs::is_regular_file(library + "/Songs.vsql"));
    EXPECT_TRUE(fs::is_regular_file(library + "/Library.xml"));

    ProgramRun second(i_home, program);
    ASSERT_NO_FATAL_FAILURE(StartAndQuit(second));
    EXPECT_EQ(Count(second.Out(), "Rebuilding library"), 0) << second.Out().toStdString();
}

TEST_F(ProgramStart, ThroughASymbolicLinkTheProgramFindsItsResources) {
    const std::string link = i_dir.path().toStdString() + "/sonvi";
    fs::create_symlink(SONVI_EXECUTABLE, link);
    ProgramRun run(i_home, QString::fromStdString(link));
    ASSERT_NO_FATAL_FAILURE(StartAndQuit(run));
    EXPECT_EQ(Count(run.Out(), "Resources folder missing"), 0);
}

TEST_F(ProgramStart, WithoutItsResourcesTheStartStopsWithOneAlertNamingTheFolder) {
    const std::string missing = i_dir.path().toStdString() + "/nowhere/share/sonvi";
    ProgramRun run(i_home, QStringLiteral(SONVI_EXECUTABLE));
    run.i_env.insert(QStringLiteral("SONVI_RESOURCES"), QString::fromStdString(missing));
    run.Start();
    EXPECT_EQ(run.Finish(), 1);
    const std::string alert = "Sonvi could not find its resources in \u201c" + missing + "\u201d.\n";
    EXPECT_EQ(Count(run.Err(), alert.c_str()), 1) << run.Err().toStdString();
    EXPECT_EQ(Count(run.Err(), "Could not get app bundle"), 0);
    // Stopped before the log's header.
    EXPECT_EQ(Count(run.Out(), "Reticulating Splines"), 0) << run.Out().toStdString();
}

TEST_F(ProgramStart, WithoutADisplayQtsReasonAndTheRemedyAreShownAndTheStatusIsOne) {
    ProgramRun run(i_home, QStringLiteral(SONVI_EXECUTABLE));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        run.i_env.remove(QString::fromLatin1(name));
    run.Start();
    EXPECT_EQ(run.Finish(), 1);
    const std::string err = run.Err().toStdString();
    EXPECT_NE(err.find("could not connect to display"), std::string::npos) << err;
    EXPECT_NE(err.find("Sonvi shows its windows on a display"), std::string::npos) << err;
    // Nothing of the program was made.
    EXPECT_FALSE(fs::exists(i_home + "/Music/Sonvi")) << err;
    EXPECT_FALSE(fs::exists(i_home + "/.config/Sonvi")) << err;
}

TEST_F(ProgramStart, AnInstallStartsTheSameWayAndItsDesktopEntryIsValid) {
    const std::string prefix = i_dir.path().toStdString() + "/prefix with space";
    QProcess install;
    install.start(QStringLiteral(SONVI_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(SONVI_BUILD_DIR), QStringLiteral("--prefix"),
                   QString::fromStdString(prefix), QStringLiteral("--strip")});
    ASSERT_TRUE(install.waitForFinished(kWait));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const std::string entry = prefix + "/share/applications/sonvi.desktop";
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(entry)});
    ASSERT_TRUE(validate.waitForFinished(kWait)) << "desktop-file-validate (desktop-file-utils) is missing";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_NE(ReadFile(entry).find("Exec=\"" + prefix + "/bin/sonvi\"\n"), std::string::npos) << ReadFile(entry);
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/icons/hicolor/scalable/apps/sonvi.svg"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/sonvi/en.lproj/Localizable.strings"));

    ProgramRun run(i_home, QString::fromStdString(prefix + "/bin/sonvi"));
    ASSERT_NO_FATAL_FAILURE(StartAndQuit(run));
}

} // namespace
