#pragma once
// The outside tools the metadata tests check against (ffmpeg, ffprobe,
// getfattr, python3), run with an argument vector, and a temporary home.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/FileTestHome.h"
#include "songs/CDataTraits.h"
#include "threads/CThreads.h"

// The key registry for the whole program, as in the application, and the
// main thread's file-name state that the file references use.
class SongsTestEnv : public ::testing::Environment {
public:
    void SetUp() override {
        CMetaManager::PreAllocate();
        ScKeepShortcutExt_Alloc();
    }
};

// A folder for what a test suite makes once (ffmpeg's files), gone with it.
struct SuiteFolder {
    SuiteFolder() {
        char pattern[] = "/tmp/sonvi-media-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~SuiteFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    SuiteFolder(const SuiteFolder&) = delete;
    SuiteFolder& operator=(const SuiteFolder&) = delete;
    std::string path;
};

// Runs a tool; its exit status, or -1 when it is not installed (which fails
// the test: scripts/install-deps.sh installs every tool used here).
inline int RunTool(const char* tool, const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr) {
    const QString program = QStandardPaths::findExecutable(QString::fromUtf8(tool));
    if (program.isEmpty()) {
        ADD_FAILURE() << tool << " is not installed (scripts/install-deps.sh installs it)";
        return -1;
    }
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << tool << " did not finish";
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out) *out = process.readAllStandardOutput();
    if (err) *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline QString Q(const std::string& text) {
    return QString::fromUtf8(text.c_str());
}

// The tags ffprobe reads from a file's container, keys lower-cased.
inline QJsonObject ProbeTags(const std::string& path) {
    QByteArray out, err;
    const int status =
        RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", Q(path)}, &out, &err);
    EXPECT_EQ(status, 0) << err.toStdString();
    const QJsonObject tags = QJsonDocument::fromJson(out).object().value("format").toObject().value("tags").toObject();
    QJsonObject lowered;
    for (auto it = tags.begin(); it != tags.end(); ++it) lowered.insert(it.key().toLower(), it.value());
    return lowered;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names directly in the folder, in order; none when it is missing.
inline std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files in the temporary home's trash.
inline std::vector<std::string> TrashedNames(const std::string& home) {
    return FolderNames(home + "/.local/share/Trash/files");
}
