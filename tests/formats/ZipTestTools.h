#pragma once
// Zips for the zip tests, made with minizip's writer, and a recorder that
// stands in for the outside unzip tools.

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QProcess>

#include <mutex>
#include <string>
#include <vector>

#include "files/FinderServices.h"
#include "files/ZipArchive.h"
#include "threads/WorkerTestEnv.h"

// One member. A claimed size makes a stored member whose directory entry
// says so while only its bytes are there; a wrong CRC makes a damaged one.
struct ZipMember {
    std::string name;
    std::string data = "data";
    unsigned long long claimedSize = 0;
    bool badCRC = false;
    bool symlink = false;
};

inline void MakeZip(const std::string& path, const std::vector<ZipMember>& members) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path;
    for (const ZipMember& m : members) {
        zip_fileinfo info{};
        // A link: Unix as the maker, the link's mode in the upper half.
        if (m.symlink) info.external_fa = uLong(S_IFLNK | 0777) << 16;
        const bool raw = m.claimedSize != 0 || m.badCRC;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          raw ? 0 : Z_DEFLATED, raw ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          m.symlink ? 3u << 8 : 0u, 0, 0),
                  ZIP_OK)
            << m.name;
        if (!m.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, m.data.data(), unsigned(m.data.size())), ZIP_OK);
        }
        if (raw) {
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size()));
            if (m.badCRC) crc ^= 0x5A5A5A5A;
            ASSERT_EQ(zipCloseFileInZipRaw64(zip, m.claimedSize ? m.claimedSize : m.data.size(), crc),
                      ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Files zipped by the zip tool with bzip2, which the built-in reader does
// not decode. The files must be big enough for the tool to compress them.
inline void MakeBzip2Zip(const std::string& zipPath, const std::string& folder, const QStringList& names) {
    QProcess zip;
    zip.setWorkingDirectory(QString::fromStdString(folder));
    zip.start(QStringLiteral("/usr/bin/zip"),
              QStringList{QStringLiteral("-q"), QStringLiteral("-Z"), QStringLiteral("bzip2"),
                          QString::fromStdString(zipPath)} +
                  names);
    ASSERT_TRUE(zip.waitForFinished(-1));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAll().toStdString();
}

// A zip written by Python's zipfile: the script gets the zip's path as
// sys.argv[1] and zipfile already imported.
inline void MakePythonZip(const std::string& zipPath, const std::string& script) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromStdString("import sys, zipfile\n" + script),
                  QString::fromStdString(zipPath)});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Python: the sizes a zip's one member declares, in its local header and its
// directory entry, made to say n bytes.
inline std::string PythonDeclareSize(unsigned long n) {
    return "data = bytearray(open(sys.argv[1], 'rb').read())\n"
           "import struct\n"
           "cd = struct.unpack_from('<I', data, len(data) - 6)[0]\n"
           "struct.pack_into('<I', data, 22, " +
           std::to_string(n) +
           ")\n"
           "struct.pack_into('<I', data, cd + 24, " +
           std::to_string(n) +
           ")\n"
           "open(sys.argv[1], 'wb').write(data)\n";
}

// Deleted items go through the deletion queue's worker.
inline bool DeletionsDone() {
    return PumpUntil([] {
        CMutex_ThreadQue_FileDeleter* queue = CMutex_ThreadQue_FileDeleter::Get(false);
        return !queue || queue->empty(true);
    });
}

// Records the outside tools UnzipFile runs, answering each program's given
// status (0 when none was given), in place of running them.
class ToolRecorder {
public:
    struct Run {
        std::string program;
        QStringList args;
    };

    ToolRecorder() {
        s_current = this;
        i_previous = UnzipHooks().runTool;
        UnzipHooks().runTool = &Record;
    }
    ~ToolRecorder() {
        UnzipHooks().runTool = i_previous;
        s_current = nullptr;
    }
    ToolRecorder(const ToolRecorder&) = delete;
    ToolRecorder& operator=(const ToolRecorder&) = delete;

    void Answer(const std::string& program, int status) { i_answers.emplace_back(program, status); }
    std::vector<Run> Runs() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_runs;
    }
    // The programs' names, in order ("unzip", "bsdtar", "7z").
    std::vector<std::string> Programs() {
        std::vector<std::string> names;
        for (const Run& run : Runs()) names.push_back(run.program.substr(run.program.rfind('/') + 1));
        return names;
    }

private:
    static int Record(const QString& program, const QStringList& args) {
        ToolRecorder* self = s_current;
        std::lock_guard<std::mutex> lock(self->i_mutex);
        self->i_runs.push_back({program.toStdString(), args});
        for (const auto& [name, status] : self->i_answers)
            if (program.endsWith(QString::fromStdString("/" + name))) return status;
        return 0;
    }

    static inline ToolRecorder* s_current = nullptr;
    int (*i_previous)(const QString&, const QStringList&) = nullptr;
    std::mutex i_mutex;
    std::vector<Run> i_runs;
    std::vector<std::pair<std::string, int>> i_answers;
};
