#pragma once
// What the stream tests share: the thread system (streams close and copy on
// worker threads), work run on a worker while the main thread delivers
// completion jobs, a temporary folder, and record files.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/CAS_Units.h"
#include "audio/CSpooler.h"
#include "files/FileTestHome.h"
#include "platform/files/FSRef.h"
#include "threads/CT_Preemptive.h"
#include "threads/WorkerTestEnv.h"

// Starts work on a worker of the thread system and returns at once; the
// flag rises when it ends.
inline void StartOnWorker(std::function<void()> work, std::atomic<bool>* done) {
    struct Work : CT_Preemptive {
        std::function<void()> body;
        std::atomic<bool>* done;
        int operator()(int) override {
            body();
            done->store(true);
            return 0;
        }
    };
    auto* w = new Work;
    w->body = std::move(work);
    w->done = done;
    ASSERT_NE(w->call("test worker"), 0);
}

// Runs work on a worker and pumps the main thread (completion jobs run
// there) until it has returned.
inline void RunOnWorker(std::function<void()> work) {
    std::atomic<bool> done{false};
    StartOnWorker(std::move(work), &done);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 120.0));
}

// A temporary home with a folder for the test's files.
class StreamTest : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/streams";
        std::filesystem::create_directories(i_dir);
    }

    std::string Path(const std::string& name) const { return i_dir + "/" + name; }

    std::string MakeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

    std::string MakeRecordFile(const std::string& name, const std::vector<CAS_StereoRecI>& records) const {
        std::string bytes(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(CAS_StereoRecI));
        return MakeFile(name, bytes);
    }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static FSRef Ref(const std::string& path) {
        FSRef ref;
        if (FSPathMakeRef(path, &ref) != 0) ref.path = path;
        return ref;
    }

    std::string i_dir;
};

// Records numbered 0, 1, 2 ... in both channels (left = k, right = -k).
inline std::vector<CAS_StereoRecI> Numbered(size_t count, int first = 0) {
    std::vector<CAS_StereoRecI> records(count);
    for (size_t k = 0; k < count; ++k) {
        const auto v = static_cast<int16_t>(first + static_cast<int>(k));
        records[k] = {v, static_cast<int16_t>(-v)};
    }
    return records;
}

// A 44,100 Hz 16-bit stereo WAV file of the records.
inline void WriteWav(const std::string& path, const CAS_StereoRecI* frames, size_t count) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(count * sizeof(CAS_StereoRecI));
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kFramesPerSecond);
    u32(kFramesPerSecond * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(frames), bytes);
}

inline bool SameRecords(const CAS_StereoRecI* a, const CAS_StereoRecI* b, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (a[k].left != b[k].left || a[k].right != b[k].right) return false;
    return true;
}
