#include "files/ZipArchive.h"

#include <QProcess>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CMainThreadProc.h"

namespace {

const QString kUnzip = QStringLiteral("/usr/bin/unzip");
const QString kBsdtar = QStringLiteral("/usr/bin/bsdtar");
const QString kExpander = QStringLiteral("/usr/bin/7z");

int RunTool(const QString& program, const QStringList& args) {
    const CUnzipHooks& hooks = UnzipHooks();
    return hooks.runTool ? hooks.runTool(program, args) : RunZipTool(program, args);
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

// The last resort runs on the main thread, the calling thread waiting for it.
class CMainThread_UnzipWithExpander : public CMainThreadProc {
public:
    CMainThread_UnzipWithExpander(const SuperString& destination, const SuperString& zip, short* status)
        : CMainThreadProc("unzip with expander", true), i_destination(destination), i_zip(zip),
          i_statusP(status) {}

    void operator()() override {
        // "-y" answers the tool's questions (overwriting) for a run with no one to ask.
        const int status = RunTool(kExpander, {QStringLiteral("x"), QStringLiteral("-y"),
                                               QStringLiteral("-o") + i_destination.q_str(),
                                               QStringLiteral("--"), i_zip.q_str()});
        *i_statusP = short(status);
        LogErr("error expanding file", *i_statusP);
    }

private:
    SuperString i_destination;
    SuperString i_zip;
    short* i_statusP;
};

} // namespace

CUnzipHooks& UnzipHooks() {
    static CUnzipHooks s_hooks;
    return s_hooks;
}

int RunZipTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(-1)) return kZipToolMissing;
    process.waitForFinished(-1);
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit) return kZipToolMissing;
    if (process.exitCode() != 0 && !output.isEmpty()) Log(SuperString(QString::fromLocal8Bit(output)));
    return process.exitCode();
}

int UnzipFile(const SuperString& zipPath, const SuperString& destinationPath, bool skipBuiltIn) {
    const CUnzipHooks& hooks = UnzipHooks();
    if (!skipBuiltIn && hooks.builtIn && hooks.builtIn(zipPath, destinationPath) == 0) return 0;

    const QString zip = zipPath.q_str();
    const QString destination = destinationPath.q_str();
    if (RunTool(kUnzip, {QStringLiteral("-q"), QStringLiteral("-o"), LiteralPattern(zip),
                         QStringLiteral("-d"), destination}) == 0)
        return 0;
    const int bsdtar = RunTool(
        kBsdtar, {QStringLiteral("-x"), QStringLiteral("-f"), zip, QStringLiteral("-C"), destination});
    if (bsdtar == 0) return 0;

    if (hooks.useExpander && hooks.useExpander()) {
        short status = 0;
        CMainThread_UnzipWithExpander expand(destinationPath, zipPath, &status);
        expand.call(kCMT_Sync);
        return status;
    }
    return bsdtar;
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
