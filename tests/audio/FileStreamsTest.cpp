// File streams: sizes by kind, the zero-padded last record, writes, failed
// opens, sector-aligned audio seeks, the fill speed, and several files read
// as one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AudioTestEnv.h"
#include "audio/CAS_File.h"
#include "audio/CAS_Multifile.h"
#include "files/FileLimits.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class FileStreams : public StreamTest {
protected:
    CAS_File* Reader(const std::string& path, CAS_Type type) {
        auto* file = new CAS_File(type);
        file->SetParams(Ref(path));
        file->SetSizeOrigin(0);
        return file;
    }
};

// Audio and graphics files count 4-byte records; other files count bytes.
TEST_F(FileStreams, TheSizeAtOpenByKind) {
    const std::string path = MakeFile("a.bin", std::string(1000, 'x'));
    struct Case {
        CAS_Type type;
        int size;
    } cases[] = {{CAS_Spooler_FILE_AUDIO, 250}, {CAS_Spooler_FILE_VIDEO, 250}, {CAS_Spooler_CD, 250},
                 {CAS_Spooler_FILE_OTHER, 1000}, {CAS_Spooler_NONE, 1000}};
    for (const Case& c : cases) {
        CAS_File* file = Reader(path, c.type);
        int size = 0;
        RunOnWorker([&] {
            ASSERT_EQ(file->open(false, &size), 0);
            file->close(false);
        });
        EXPECT_EQ(size, c.size) << c.type;
        EXPECT_EQ(file->GetTotalSize(), static_cast<unsigned long>(c.size));
        unsigned int records = 0;
        EXPECT_EQ(file->GetFileSize(&records), 0);
        EXPECT_EQ(records, 250u);
        file->Release();
    }
}

// A trailing partial record comes zero-padded inside the caller's buffer,
// then the end; the buffer is exactly as large as asked, so a write past it
// would be caught by the address sanitizer.
TEST_F(FileStreams, TheLastPartialRecordIsPaddedWithinTheBuffer) {
    for (size_t extra : {1u, 2u, 3u}) {
        SCOPED_TRACE(extra);
        std::string bytes(1000 + extra, '\0');
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k % 251 + 1);
        CAS_File* file = Reader(MakeFile("odd.pcm", bytes), CAS_Spooler_FILE_AUDIO);
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(file->open(false, &size), 0);
            EXPECT_EQ(size, 251);
            auto first = std::make_unique<CAS_StereoRecI[]>(250);
            int n = 250;
            ASSERT_EQ(file->read(first.get(), &n), 0);
            EXPECT_EQ(n, 250);
            EXPECT_EQ(std::memcmp(first.get(), bytes.data(), 1000), 0);
            auto last = std::make_unique<CAS_StereoRecI[]>(1);
            n = 1;
            ASSERT_EQ(file->read(last.get(), &n), 0);
            EXPECT_EQ(n, 1);
            const auto* got = reinterpret_cast<const unsigned char*>(last.get());
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], k < extra ? static_cast<unsigned char>(bytes[1000 + k]) : 0) << k;
            n = 1;
            EXPECT_EQ(file->read(last.get(), &n), -39);
            file->close(false);
        });
        file->Release();
    }
}

TEST_F(FileStreams, WritingTruncatesAndStoresEveryByte) {
    const std::string path = MakeFile("out.pcm", std::string(5000, 'x'));
    auto* file = new CAS_File(CAS_Spooler_FILE_AUDIO);
    file->SetParams(Ref(path));
    std::vector<CAS_StereoRecI> records = Numbered(100);
    RunOnWorker([&] {
        int size = 100;
        ASSERT_EQ(file->open(true, &size), 0);
        EXPECT_EQ(file->write(records.data(), records.size()), 0);
        file->close(true);
    });
    const std::string written = ReadAll(path);
    ASSERT_EQ(written.size(), 400u);
    EXPECT_EQ(std::memcmp(written.data(), records.data(), 400), 0);
    file->Release();
}

// A failed open answers -1, has already closed its side (the completion ran
// with the error) and shows "File spooler open error".
TEST_F(FileStreams, AFailedOpenClosesItsSideAndTellsTheUser) {
    RecordingPresenter presenter;
    auto* file = Reader(Path("missing.pcm"), CAS_Spooler_FILE_AUDIO);
    struct Ran : CS_MainThread_AbortProc {
        std::atomic<int>* err;
        void operator()() override { *err = i_err; }
    };
    std::atomic<int> err{0};
    auto* job = new Ran;
    job->err = &err;
    file->SetCompletionProc(false, job);
    std::atomic<int> opened{0};
    RunOnWorker([&] {
        int size = 0;
        opened = file->open(false, &size);
    });
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(err, -1);
    ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == 1; }));
    EXPECT_NE(presenter.Shown()[0].find("File spooler open error"), std::string::npos) << presenter.Shown()[0];
    EXPECT_TRUE(file->Release()); // the open's reference went with its close
}

// Sizes are counted in 64 bits: a file whose records do not fit the
// stream's count is refused, never counted as a few; a graphics file longer
// than any song (six hours) is refused too. Sparse files, made by the test.
TEST_F(FileStreams, FilesTooLargeForTheirKindAreRefusedNotCountedShort) {
    RecordingPresenter presenter;
    const unsigned long long hour = 3600ull * 75 * 96;
    const struct {
        const char* what;
        unsigned long long bytes;
        CAS_Type type;
        int size; // -1: refused
    } cases[] = {
        {"graphics of 2 TB", 2ull << 40, CAS_Spooler_FILE_CDG, -1},
        {"graphics of seven hours", 7 * hour, CAS_Spooler_FILE_CDG, -1},
        {"graphics of five hours", 5 * hour, CAS_Spooler_FILE_CDG, int(5 * hour / 4)},
        {"audio of 16 GiB", 16ull << 30, CAS_Spooler_FILE_AUDIO, -1},
        {"audio of 4 GiB", 4ull << 30, CAS_Spooler_FILE_AUDIO, int((4ull << 30) / 4)},
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("big.cdg");
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary).flush();
        std::filesystem::resize_file(path, c.bytes);
        CAS_File* file = Reader(path, c.type);
        int size = 0;
        int opened = 0;
        RunOnWorker([&] {
            opened = file->open(false, &size);
            if (opened == 0) file->close(false);
        });
        if (c.size < 0) {
            EXPECT_EQ(opened, -1);
            ++refused;
        } else {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(size, c.size);
        }
        unsigned int records = 7;
        const int measured = file->GetFileSize(&records);
        if (c.bytes / 4 > 0xFFFFFFFFull) {
            EXPECT_EQ(measured, kFS_TooLarge);
            EXPECT_EQ(records, 7u);
        } else {
            EXPECT_EQ(measured, 0);
            EXPECT_EQ(records, static_cast<unsigned int>(c.bytes / 4));
        }
        file->Release();
    }
    ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == size_t(refused); }));
    EXPECT_NE(presenter.Shown()[0].find("Too large for what it is"), std::string::npos) << presenter.Shown()[0];
}

// An audio cache seeks to a whole sector of 588 records, and the read count
// says where the file is.
TEST_F(FileStreams, AudioSeeksLandOnASector) {
    const size_t count = 10 * 588;
    CAS_File* file = Reader(MakeRecordFile("s.pcm", Numbered(count)), CAS_Spooler_FILE_AUDIO);
    file->SetCanSeek(true);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(file->open(false, &size), 0);
        ASSERT_EQ(file->set_progress(0.55f), 0); // 3,234 records: sector 5 begins at 2,940
        EXPECT_EQ(file->GetProgress(), 2940u);
        CAS_StereoRecI one{};
        int n = 1;
        ASSERT_EQ(file->read(&one, &n), 0);
        EXPECT_EQ(one.left, 2940);
        file->close(false);
    });
    file->Release();
}

// The first block measures nothing; each later one the audio it held
// against the time since the previous, as a multiple of real time.
TEST_F(FileStreams, FillSpeedOfARip) {
    auto* file = new CAS_File(CAS_Spooler_FILE_AUDIO);
    EXPECT_EQ(file->block_write_start(10 * kSamplesPerCDSector), 0);
    file->block_write_end();
    EXPECT_EQ(file->GetSpeedX100(), 0);
    EXPECT_EQ(file->GetProgData().speed, 0.0f);
    MPDelay(0.01);
    file->block_write_start(10 * kSamplesPerCDSector);
    file->block_write_end();
    const float speed = file->GetProgData().speed;
    EXPECT_GT(speed, 0.0f);
    EXPECT_EQ(file->GetSpeedX100(), static_cast<int>(speed * 100.0f));
    file->SetErr(false, -36);
    std::atomic<int> waited{0};
    RunOnWorker([&] { waited = file->WaitForSpeed(); });
    EXPECT_EQ(waited, -36);
    file->Release();
}

TEST_F(FileStreams, SeveralFilesReadAsOne) {
    auto* multi = new CAS_Multifile;
    multi->i_files = {Ref(MakeRecordFile("a", Numbered(10))), Ref(MakeRecordFile("b", Numbered(6, 10)))};
    multi->SetSizeOrigin(0);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(multi->open(false, &size), 0);
        EXPECT_EQ(size, 16);
        std::vector<CAS_StereoRecI> got;
        CAS_StereoRecI buffer[7];
        for (;;) {
            int n = 7;
            const int status = multi->read(buffer, &n);
            if (status) {
                EXPECT_EQ(status, -43);
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        ASSERT_EQ(got.size(), 16u);
        EXPECT_TRUE(SameRecords(got.data(), Numbered(16).data(), 16));
        multi->close(false);
    });
    EXPECT_TRUE(multi->Release());
}

} // namespace
