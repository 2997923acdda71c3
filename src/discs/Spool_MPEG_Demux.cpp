/*
 * Extracts the audio of a media file into a temporary WAV file by running ffmpeg as a child
 * process. FindFFmpeg looks beside the running executable, then in /usr/local/bin, then on the
 * PATH. Spool_MPEG_Demux creates the temporary file, runs the tool with an argument list and no
 * shell, waits for it to finish, and hands the file over only after a clean exit, deleting it
 * otherwise. InstallMpegDemux plugs the function into the audio hooks.
 */
#include "discs/Spool_MPEG_Demux.h"

#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "audio/AudioHooks.h"
#include "files/FileOperations.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"

namespace {

std::string ExecutableFolder() {
    char exe[4096];
    // readlink does not terminate its result, so one byte is kept for the terminator. A failed
    // read gives an empty folder, which turns the first candidate into "/ffmpeg".
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = '\0';
    const std::string path(exe);
    return path.substr(0, path.rfind('/'));
}

bool IsTool(const QString& path) {
    const QFileInfo info(path);
    // The path must be both a regular file and executable, so a folder named ffmpeg is skipped.
    return info.isFile() && info.isExecutable();
}

void TellFFmpegMissing() {
    // The English text is Mac Roman, as every default text is: 0xD2 and 0xD3
    // are its curly quotes.
    const SuperString text =
        SSLocalizeWithDefaultValue("install_ffmpeg", nullptr, nullptr,
                                   "You will need to download and install the \xD2"
                                   "ffmpeg\xD3 plugin in order to play MPEG-1 or MPEG-2 files.");
    PostAlert("FFmpeg", text.utf8_cstr());
}

} // namespace

std::string FindFFmpeg() {
    const QString candidates[] = {QString::fromStdString(ExecutableFolder()) + QStringLiteral("/ffmpeg"),
                                  QStringLiteral("/usr/local/bin/ffmpeg")};
    for (const QString& path : candidates)
        if (IsTool(path)) return path.toStdString();
    // findExecutable answers an empty string when nothing is found, and that empty string means no
    // tool.
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
}

int Spool_MPEG_Demux(const FSRef& source, FSRef* wavOut) {
    const std::string tool = FindFFmpeg();
    if (tool.empty()) {
        TellFFmpegMissing();
        return -1;
    }
    FSRef wav;
    // If the temporary file cannot be created, its error is returned before ffmpeg runs, so there
    // is nothing to clean up.
    if (const int err =
            FSrCreateTemp(FSCreateTemp_FILE, &wav, SuperString("temp.wav"), kFS_OnAppropriateDisk))
        return err;
    // -nostdin and the null stdin keep ffmpeg from reading input. -y lets it overwrite the file
    // just created. -vn drops video. The output is fixed at 44,100 Hz stereo, 16-bit little-endian
    // PCM.
    const QStringList arguments = {QStringLiteral("-nostdin"),
                                   QStringLiteral("-hide_banner"),
                                   QStringLiteral("-loglevel"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-i"),
                                   QString::fromStdString(source.path),
                                   QStringLiteral("-y"),
                                   QStringLiteral("-vn"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("wav"),
                                   QStringLiteral("-ar"),
                                   QStringLiteral("44100"),
                                   QStringLiteral("-ac"),
                                   QStringLiteral("2"),
                                   QStringLiteral("-acodec"),
                                   QStringLiteral("pcm_s16le"),
                                   QString::fromStdString(wav.path)};
    // The logged line joins the arguments with spaces and no quoting. The process itself receives
    // them one by one.
    Log(SuperString(QString::fromStdString(tool) + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))));

    QProcess ffmpeg;
    ffmpeg.setProgram(QString::fromStdString(tool));
    ffmpeg.setArguments(arguments);
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    // stdout is discarded but stderr stays readable, so error messages can be read after the run.
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.start();
    // Both waits have no timeout. If the start fails, the second wait is skipped.
    const bool ran = ffmpeg.waitForStarted(-1) && ffmpeg.waitForFinished(-1);
    if (ran && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0) {
        *wavOut = wav;
        return 0;
    }
    Logf("### Error demuxing audio with ffmpeg (exit %d): %s\n", ran ? ffmpeg.exitCode() : -1,
         ffmpeg.readAllStandardError().left(2000).constData());
    // The temporary file is removed on every failure after it was created. A deletion error is
    // only logged.
    if (const int err = FSrDeleteTemp(wav)) LogErr("### Error deleting the demuxed WAV", err);
    return -1;
}

void InstallMpegDemux() {
    // Streams find this demultiplexer only after this call, and it replaces whatever the hooks
    // held before.
    AudioHooks().mpegDemux = &Spool_MPEG_Demux;
}
