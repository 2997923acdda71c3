#pragma once
// What the decoding tests share: media made by the command-line tools (sox,
// lame, ffmpeg) once per program, a decoded-audio stream read to its end on
// a worker, and what sox hears in the records.

#include <QAudioDecoder>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "AudioTestEnv.h"
#include "audio/CAS_QtAudio.h"
#include "files/FileOperations.h"
#include "foundation/Log.h"
#include "support/TempLogFolder.h"

// Runs a tool with its arguments; its standard error, or "failed: ..." when
// it did not end with status 0.
inline std::string RunTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "failed: " + tool.toStdString() + " " + process.readAllStandardError().toStdString();
    return process.readAllStandardError().toStdString();
}

// The media of the tests, made once in a folder of their own. The files
// ffmpeg encodes are made when a test first asks for them: each ffmpeg run
// loads a hundred libraries, a few seconds of a busy machine, and most
// programs of a test (one a case) need none of them. Asked for on the main
// thread.
class DecodeMedia {
public:
    static const DecodeMedia& Get() {
        static DecodeMedia media;
        return media;
    }
    std::string Path(const std::string& name) const {
        const std::string path = i_dir + "/" + name;
        static const std::map<std::string, QString> s_encoders = {
            {"sine.ogg", "libvorbis"}, {"sine.flac", "flac"}, {"sine.m4a", "aac"}};
        const auto encoder = s_encoders.find(name);
        if (encoder != s_encoders.end() && !std::filesystem::exists(path)) {
            const QString dir = QString::fromStdString(i_dir) + QLatin1Char('/');
            const std::string result =
                RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", dir + "sine.wav", "-c:a",
                                   encoder->second, QString::fromStdString(path)});
            if (result.rfind("failed", 0) == 0) {
                ADD_FAILURE() << result;
                if (i_error.empty()) i_error = result;
            }
        }
        return path;
    }
    const std::string& Error() const { return i_error; }
    ~DecodeMedia() {
        std::error_code ignored;
        if (!i_dir.empty()) std::filesystem::remove_all(i_dir, ignored);
    }

private:
    DecodeMedia() {
        char pattern[] = "/tmp/sonvi-decode-XXXXXX";
        i_dir = mkdtemp(pattern) ? pattern : "";
        const QString dir = QString::fromStdString(i_dir) + QLatin1Char('/');
        auto run = [this](const QString& tool, const QStringList& arguments) {
            const std::string result = RunTool(tool, arguments);
            if (i_error.empty() && result.rfind("failed", 0) == 0) i_error = result;
        };
        // Ten seconds of a 440 Hz sine at half scale.
        run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", dir + "sine.wav", "synth", "10", "sine",
                    "440", "vol", "0.5"});
        run("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", dir + "mono.wav", "synth", "10", "sine",
                    "440", "vol", "0.5"});
        run("lame", {"--quiet", dir + "sine.wav", dir + "sine.mp3"});
        // Variable bit rate: lame then writes the frame that tells decoders
        // its delay and padding, which its constant-rate MPEG-2 files lack.
        run("lame", {"--quiet", "-V", "4", dir + "mono.wav", dir + "mono.mp3"});
        // Variable bit rate without that frame: a decoder can only estimate
        // the length until it has seen the whole file.
        run("lame", {"--quiet", "-V", "4", "-t", dir + "sine.wav", dir + "untagged.mp3"});
    }

    std::string i_dir;
    mutable std::string i_error;
};

// A decoded-audio stream of a file, read on a worker to its end in blocks
// of one copy pass.
struct DecodedRead {
    int openStatus = 0;
    int size = 0;
    bool qtDecoder = false;
    std::vector<CAS_StereoRecI> records;
    int endStatus = 0;
    // A read past the end, straight from the stream.
    int pastEndStatus = 0;
    int pastEndCount = -1;
};

inline CAS_QtAudio* NewDecodedStream(const std::string& path) {
    auto* stream = new CAS_QtAudio(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr);
    stream->SetParams(4u);
    FSRef ref;
    if (FSPathMakeRef(path, &ref) != 0) ref.path = path;
    stream->SetParams(ref);
    return stream;
}

// Opens the stream on the calling worker and reads it to the end.
inline void ReadToEnd(CAS_QtAudio* stream, DecodedRead* out) {
    out->openStatus = stream->open(false, &out->size);
    if (out->openStatus) return;
    out->qtDecoder = stream->UsesQtDecoder();
    std::vector<CAS_StereoRecI> block(kSamplesAtATime);
    for (;;) {
        int n = static_cast<int>(block.size());
        const int status = stream->read(block.data(), &n);
        if (status) {
            out->endStatus = status;
            break;
        }
        out->records.insert(out->records.end(), block.begin(), block.begin() + n);
    }
    int n = 100;
    out->pastEndStatus = stream->cas_read(block.data(), &n);
    out->pastEndCount = n;
    stream->close(false);
}

// The frequency sox finds in the records, 0 when it cannot tell.
inline double SoxFrequency(const std::string& wavPath, const std::vector<CAS_StereoRecI>& records) {
    WriteWav(wavPath, records.data(), records.size());
    const std::string stat = RunTool("sox", {QString::fromStdString(wavPath), "-n", "remix", "1,2", "stat"});
    std::smatch m;
    if (!std::regex_search(stat, m, std::regex("Rough\\s+frequency:\\s+([0-9]+)"))) return 0;
    return std::stod(m[1]);
}

// The WAV files under the program's temporary folder.
inline std::vector<std::string> TempWavs() {
    std::vector<std::string> found;
    FSRef temp;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) != 0) return found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(temp.path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".wav") found.push_back(it->path().string());
    return found;
}

// The regular files under the program's temporary folder.
inline size_t TempFiles() {
    size_t count = 0;
    FSRef temp;
    if (FSProgramTempFolder(kFS_OnAppropriateDisk, &temp) != 0) return count;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(temp.path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        count += it->is_regular_file(ec);
    return count;
}

// Temporary files go through the deletion queue: gone a moment after they
// are let go.
inline bool TempFilesGone() {
    return PumpUntil([] { return TempFiles() == 0; }, 30.0);
}

// How often the text appears in the log from the offset on.
inline size_t LogCount(size_t from, const std::string& text) {
    const std::string log = ReadFileText(UseTempLogFolder());
    size_t count = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

inline size_t LogSize() {
    return ReadFileText(UseTempLogFolder()).size();
}

// The first decode of a process loads the media back end and its plug-ins;
// on a busy machine that alone can outlast the decoder's five-second wait,
// so it is done once, untimed, before any case.
inline void WarmUpDecoding() {
    static bool warm = false;
    if (warm) return;
    warm = true;
    QAudioDecoder decoder;
    QEventLoop loop;
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, &QEventLoop::quit);
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop, &QEventLoop::quit);
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &decoder, [&decoder] { decoder.read(); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    decoder.setSource(QUrl::fromLocalFile(QString::fromStdString(DecodeMedia::Get().Path("sine.mp3"))));
    decoder.start();
    loop.exec();
}
