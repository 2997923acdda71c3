#include "files/ZipArchive.h"

#include <QElapsedTimer>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/files/FSRef.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"

namespace fs = std::filesystem;

namespace {

const QString kUnzip = QStringLiteral("/usr/bin/unzip");
const QString kBsdtar = QStringLiteral("/usr/bin/bsdtar");
const QString kExpander = QStringLiteral("/usr/bin/7z");

int RunTool(const QString& program, const QStringList& args, const QString& folder, unsigned long long limit) {
    const CUnzipHooks& hooks = UnzipHooks();
    return hooks.runTool ? hooks.runTool(program, args) : RunZipTool(program, args, folder, limit);
}

// unzip matches its archive argument as a pattern; a backslash keeps each
// pattern character literal.
QString LiteralPattern(const QString& path) {
    QString out;
    for (QChar c : path) {
        if (c == u'[' || c == u']' || c == u'*' || c == u'?' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

SuperString NameOf(const SuperString& path) {
    return FromUTF8(fs::path(path.std_str()).filename().string());
}

} // namespace

void ReportUnpackRefusal(const SuperString& zipPath, int status, unsigned long long bytes) {
    const SuperString name = NameOf(zipPath);
    Logf("The zip %s was not unpacked (%d): it would unpack to %llu bytes\n", zipPath.utf8_cstr(), status, bytes);
    const SuperString size = FormatBytes(bytes);
    const SuperString text =
        status == kFS_DiskFull
            ? SSLocalizeFilled("The zip \u201c%s\u201d would unpack to %s, more than the disk has free: nothing of it "
                               "was unpacked.",
                               {name, size})
            : SSLocalizeFilled("The zip \u201c%s\u201d would unpack to more than %s, far beyond its own size: "
                               "nothing of it was unpacked.",
                               {name, size});
    PostAlert(text.utf8_cstr());
}

namespace {

// Calls each(path, lstat) for every item below the folder, a folder's own
// items after the folder; links are never followed. A folder is opened up
// to the program (owner read, write and search) before it is listed, so that
// whatever modes a tool gave can be read, moved and removed.
template <class F>
void WalkTree(const fs::path& folder, F&& each) {
    std::error_code err;
    for (fs::directory_iterator it(folder, err), end; !err && it != end; it.increment(err)) {
        const fs::path path = it->path();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ::chmod(path.c_str(), (st.st_mode & 0777) | 0700);
        if (each(path, st) && S_ISDIR(st.st_mode)) WalkTree(path, each);
    }
}

void RemoveTree(const fs::path& folder) {
    ::chmod(folder.c_str(), 0700);
    WalkTree(folder, [](const fs::path&, const struct stat&) { return true; });
    std::error_code err;
    fs::remove_all(folder, err);
}

unsigned long long TreeBytes(const fs::path& folder) {
    unsigned long long total = 0;
    WalkTree(folder, [&](const fs::path&, const struct stat& st) {
        if (S_ISREG(st.st_mode)) total += static_cast<unsigned long long>(st.st_size);
        return true;
    });
    return total;
}

// The folder a step unpacks into: made afresh inside the destination (so
// that its files reach the destination by renaming), private to the
// program, and removed with everything in it when the unpack ends.
class ScUnpackStage {
public:
    explicit ScUnpackStage(const SuperString& destination) {
        std::string pattern = destination.std_str() + "/.unzip-XXXXXX";
        if (::mkdtemp(pattern.data()))
            i_path = pattern;
        else
            i_err = FSLastErr();
    }
    ~ScUnpackStage() {
        if (!i_path.empty()) RemoveTree(i_path);
    }
    ScUnpackStage(const ScUnpackStage&) = delete;
    ScUnpackStage& operator=(const ScUnpackStage&) = delete;

    bool Made() const { return !i_path.empty(); }
    int Error() const { return i_err ? i_err : kFS_IOErr; }
    const std::string& Path() const { return i_path; }
    QString QPath() const { return QString::fromStdString(i_path); }
    // Empty again for the next step.
    void Clear() {
        RemoveTree(i_path);
        ::mkdir(i_path.c_str(), 0700);
    }

private:
    std::string i_path;
    int i_err = 0;
};

// Leaves only plain files and folders in the unpacked tree: links (which
// could lead anywhere), devices, pipes, sockets and files linked in from
// elsewhere are removed, set-id bits dropped. 0, or -2230 when what is left
// is more than the allowance.
int Sanitize(const fs::path& folder, unsigned long long allowance, unsigned long long* total) {
    *total = 0;
    WalkTree(folder, [&](const fs::path& path, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return true;
        const bool plain = S_ISREG(st.st_mode) && st.st_nlink == 1;
        if (!plain) {
            Logf("Left out of an unpacked zip, not a plain file: %s\n", path.c_str());
            ::unlink(path.c_str());
            return false;
        }
        ::chmod(path.c_str(), (st.st_mode & 0777) | 0600);
        *total += static_cast<unsigned long long>(st.st_size);
        return false;
    });
    return *total > allowance ? kFS_TooLarge : 0;
}

// Moves the unpacked items into the destination, folders merged into the
// folders there. A file or link standing where an item goes is replaced,
// never written through; an item that would replace a folder stays out.
int MoveInto(const fs::path& from, const fs::path& to) {
    // Listed first: the folder is emptied while it is gone through.
    std::vector<fs::path> items;
    std::error_code err;
    for (fs::directory_iterator it(from, err), end; !err && it != end; it.increment(err)) items.push_back(it->path());
    if (err) return FSErrFromErrno(err.value());
    int result = 0;
    for (const fs::path& source : items) {
        const fs::path target = to / source.filename();
        struct stat sourceStat {};
        struct stat targetStat {};
        if (::lstat(source.c_str(), &sourceStat) != 0) continue;
        const bool targetThere = ::lstat(target.c_str(), &targetStat) == 0;
        if (targetThere && S_ISDIR(targetStat.st_mode)) {
            if (S_ISDIR(sourceStat.st_mode)) {
                if (const int moved = MoveInto(source, target)) result = moved;
            } else {
                Logf("An unpacked file would replace the folder %s: left out\n", target.c_str());
                result = kFS_DuplicateName;
            }
            continue;
        }
        if (targetThere) ::unlink(target.c_str());
        if (::rename(source.c_str(), target.c_str()) != 0) result = FSLastErr();
    }
    return result;
}

// The last resort runs on the main thread, the calling thread waiting for it.
class CMainThread_UnzipWithExpander : public CMainThreadProc {
public:
    CMainThread_UnzipWithExpander(const SuperString& destination, const SuperString& zip, short* status,
                                  unsigned long long limit)
        : CMainThreadProc("unzip with expander", true), i_destination(destination), i_zip(zip),
          i_statusP(status), i_limit(limit) {}

    void operator()() override {
        // "-y" answers the tool's questions (overwriting) for a run with no one to ask.
        const int status = RunTool(kExpander,
                                   {QStringLiteral("x"), QStringLiteral("-y"),
                                    QStringLiteral("-o") + i_destination.q_str(), QStringLiteral("--"), i_zip.q_str()},
                                   i_destination.q_str(), i_limit);
        *i_statusP = short(status);
        LogErr("error expanding file", *i_statusP);
    }

private:
    SuperString i_destination;
    SuperString i_zip;
    short* i_statusP;
    unsigned long long i_limit;
};

bool Refusal(int status) {
    return status == kFS_TooLarge || status == kFS_DiskFull || status == kZipToolStalled;
}

} // namespace

CUnzipHooks& UnzipHooks() {
    static CUnzipHooks s_hooks;
    return s_hooks;
}

unsigned long long ZipUnpackAllowance(unsigned long long zipBytes) {
    const unsigned long long most = std::numeric_limits<unsigned long long>::max() / kZipMostRatio;
    const unsigned long long ratio = zipBytes > most ? std::numeric_limits<unsigned long long>::max()
                                                     : zipBytes * kZipMostRatio;
    return ratio > kZipUnpackFloor ? ratio : kZipUnpackFloor;
}

unsigned long long FreeBytesAt(const SuperString& folder) {
    struct statvfs info {};
    if (::statvfs(folder.utf8_cstr(), &info) != 0) return std::numeric_limits<unsigned long long>::max();
    return static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
}

int CheckUnpackSize(const SuperString& zipPath, unsigned long long zipBytes, unsigned long long declaredBytes,
                    const SuperString& folder) {
    int status = 0;
    if (declaredBytes > ZipUnpackAllowance(zipBytes)) {
        status = kFS_TooLarge;
    } else {
        const unsigned long long free = FreeBytesAt(folder);
        if (free < kZipKeepFree || declaredBytes > free - kZipKeepFree) status = kFS_DiskFull;
    }
    if (status) ReportUnpackRefusal(zipPath, status, status == kFS_TooLarge ? ZipUnpackAllowance(zipBytes) : declaredBytes);
    return status;
}

namespace {
std::atomic<int> s_zipToolStallMs{20000};
} // namespace

int SetZipToolStallLimit(int milliseconds) {
    return s_zipToolStallMs.exchange(milliseconds);
}

int RunZipTool(const QString& program, const QStringList& args, const QString& folder, unsigned long long limit) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (limit) {
        // No file the tool writes grows past the limit (the tool is stopped
        // by SIGXFSZ), and a stopped tool leaves no core file behind.
        process.setChildProcessModifier([limit] {
            struct rlimit size {
                static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
            };
            ::setrlimit(RLIMIT_FSIZE, &size);
            struct rlimit core {
                0, 0
            };
            ::setrlimit(RLIMIT_CORE, &core);
            ::signal(SIGXFSZ, SIG_DFL);
        });
    }
    process.start(program, args);
    if (!process.waitForStarted(-1)) return kZipToolMissing;
    // All the tool writes together is held to the limit as well, and to the
    // free space of the disk.
    int stopped = 0;
    // A tool that writes nothing for so long is stuck (unzip spins on some
    // damaged bzip2 members without end) and is stopped like one writing
    // too much; an honest one writes as it goes.
    unsigned long long lastBytes = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (!process.waitForFinished(limit && !folder.isEmpty() ? 100 : -1)) {
        if (process.state() == QProcess::NotRunning) break;
        if (!limit || folder.isEmpty()) continue;
        const SuperString where(folder);
        const unsigned long long bytes = TreeBytes(folder.toStdString());
        if (bytes != lastBytes) {
            lastBytes = bytes;
            sinceProgress.restart();
        }
        if (bytes > limit)
            stopped = kFS_TooLarge;
        else if (FreeBytesAt(where) < kZipKeepFree)
            stopped = kFS_DiskFull;
        else if (sinceProgress.elapsed() > s_zipToolStallMs.load())
            stopped = kZipToolStalled;
        if (stopped) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    const QByteArray output = process.readAll();
    if (stopped) {
        if (stopped == kZipToolStalled)
            Logf("%s was stopped: it wrote nothing for %d ms\n", program.toUtf8().constData(), s_zipToolStallMs.load());
        else
            Logf("%s was stopped: it wrote more than it may (%d)\n", program.toUtf8().constData(), stopped);
        return stopped;
    }
    if (process.exitStatus() != QProcess::NormalExit) return kZipToolMissing;
    if (process.exitCode() != 0 && !output.isEmpty()) Log(SuperString(QString::fromLocal8Bit(output)));
    return process.exitCode();
}

int UnzipFile(const SuperString& zipPath, const SuperString& destinationPath, bool skipBuiltIn) {
    const CUnzipHooks& hooks = UnzipHooks();
    struct stat zipStat {};
    const unsigned long long zipBytes =
        ::stat(zipPath.utf8_cstr(), &zipStat) == 0 ? static_cast<unsigned long long>(zipStat.st_size) : 0;
    const unsigned long long allowance = ZipUnpackAllowance(zipBytes);
    unsigned long long declared = 0;
    if (hooks.declared && hooks.declared(zipPath, &declared))
        if (const int refused = CheckUnpackSize(zipPath, zipBytes, declared, destinationPath)) return refused;

    // The tools make a destination that is not there yet; so does this.
    std::error_code made;
    fs::create_directories(destinationPath.std_str(), made);
    ScUnpackStage stage(destinationPath);
    if (!stage.Made()) {
        LogErr("making a folder to unpack into", stage.Error());
        return stage.Error();
    }
    const SuperString stagePath = FromUTF8(stage.Path());
    // A step that unpacked: what it left is checked and moved in.
    auto settle = [&]() {
        unsigned long long total = 0;
        int status = Sanitize(stage.Path(), allowance, &total);
        if (status) ReportUnpackRefusal(zipPath, status, allowance);
        if (status == 0) status = MoveInto(stage.Path(), destinationPath.std_str());
        return status;
    };

    if (!skipBuiltIn && hooks.builtIn) {
        const int status = hooks.builtIn(zipPath, stagePath);
        if (status == 0 || Refusal(status)) return status == 0 ? settle() : status;
        stage.Clear();
    }

    const QString zip = zipPath.q_str();
    int status = RunTool(kUnzip, {QStringLiteral("-q"), QStringLiteral("-o"), LiteralPattern(zip), QStringLiteral("-d"),
                                  stage.QPath()},
                         stage.QPath(), allowance);
    if (status == 0 || Refusal(status)) return status == 0 ? settle() : status;
    stage.Clear();
    status = RunTool(kBsdtar, {QStringLiteral("-x"), QStringLiteral("-f"), zip, QStringLiteral("-C"), stage.QPath()},
                     stage.QPath(), allowance);
    if (status == 0 || Refusal(status)) return status == 0 ? settle() : status;
    stage.Clear();

    if (hooks.useExpander && hooks.useExpander()) {
        short expanded = 0;
        CMainThread_UnzipWithExpander expand(stagePath, zipPath, &expanded, allowance);
        expand.call(kCMT_Sync);
        return expanded == 0 ? settle() : expanded;
    }
    return status;
}

int ZipFileInto(const SuperString& archivePath, const SuperString& filePath) {
    // -nw: the file's name is never taken as a pattern of other names. -6,
    // not -9: a library's song store of 145 MB packs in a twelfth of the
    // time (6 s of CPU, not 78), 2% larger.
    const QStringList args = {QStringLiteral("-b"), QStringLiteral("/tmp"), QStringLiteral("-j"),
                              QStringLiteral("-6"), QStringLiteral("-q"),   QStringLiteral("-nw"),
                              archivePath.q_str(),  filePath.q_str()};
    return RunZipTool(QStringLiteral("/usr/bin/zip"), args);
}
