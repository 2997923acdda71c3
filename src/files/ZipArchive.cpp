#include "files/ZipArchive.h"

#include <QProcess>
#include <QStringList>

#include "foundation/Log.h"

namespace {

// Runs a tool to its end and answers its exit status.
int RunTool(const QString& program, const QStringList& args) {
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

} // namespace

int UnzipFile(const SuperString& archivePath, const SuperString& destinationPath, bool overwrite) {
    const QStringList args = {QStringLiteral("-q"), overwrite ? QStringLiteral("-o") : QStringLiteral("-n"),
                              LiteralPattern(archivePath.q_str()), QStringLiteral("-d"),
                              destinationPath.q_str()};
    return RunTool(QStringLiteral("/usr/bin/unzip"), args);
}

int ZipFileInto(const SuperString& archivePath, const SuperString& filePath) {
    // -nw: the file's name is never taken as a pattern of other names.
    const QStringList args = {QStringLiteral("-b"), QStringLiteral("/tmp"), QStringLiteral("-j"),
                              QStringLiteral("-9"), QStringLiteral("-q"),   QStringLiteral("-nw"),
                              archivePath.q_str(),  filePath.q_str()};
    return RunTool(QStringLiteral("/usr/bin/zip"), args);
}
