// The stream base: counts, end of data, throttling, the error latch and its
// release of waiters, stops travelling up a chain, completion jobs, closes
// handed to a worker, and copies with their user-visible outcome.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "AudioTestEnv.h"
#include "audio/CAS_Deque.h"
#include "audio/CAS_File.h"
#include "support/FileEnvironment.h"
#include "threads/CObjectTracker.h"
#include "threads/CTaskMgr.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// What a completion job saw.
struct JobLog {
    std::atomic<int> runs{0};
    std::atomic<int> err{12345};
    std::atomic<bool> onMain{true};
    std::atomic<bool> sideWrite{false};
};

class RecordingJob : public CS_MainThread_AbortProc {
public:
    explicit RecordingJob(std::shared_ptr<JobLog> log) : i_log(std::move(log)) {}
    void operator()() override {
        i_log->err = i_err;
        i_log->sideWrite = i_writeB;
        i_log->onMain = i_log->onMain && IsMainThread();
        ++i_log->runs;
    }

private:
    std::shared_ptr<JobLog> i_log;
};

// A source whose reads fail with a given code.
class FailingSource : public CAS_Deque {
public:
    explicit FailingSource(int code) : i_code(code) {
        std::vector<CAS_StereoRecI> some = Numbered(100);
        cas_write(some.data(), some.size());
    }
    int cas_read(CAS_StereoRecI*, int* ioCount) override {
        *ioCount = 0;
        return i_code;
    }

private:
    int i_code;
};

void Fill(CSpooler* stream, size_t count) {
    std::vector<CAS_StereoRecI> records = Numbered(count);
    RunOnWorker([&] {
        int size = static_cast<int>(count);
        ASSERT_EQ(stream->open(true, &size), 0);
        ASSERT_EQ(stream->write(records.data(), records.size()), 0);
    });
}

TEST(Spooler, ReadsGiveWhatIsUnreadThenTheEnd) {
    auto* deque = new CAS_Deque;
    Fill(deque, 10);
    std::vector<CAS_StereoRecI> out(25);
    int count = 25;
    EXPECT_EQ(deque->read(out.data(), &count), 0);
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(SameRecords(out.data(), Numbered(10).data(), 10));
    EXPECT_EQ(deque->GetProgress(), 10u);
    count = 25;
    EXPECT_EQ(deque->read(out.data(), &count), -39);
    EXPECT_EQ(count, -1);
    RunOnWorker([&] { deque->close(true); });
    deque->Release();
}

TEST(Spooler, TheReaderLearnsTheSizeTheWriterAnnounced) {
    auto* deque = new CAS_Deque;
    int before = 99;
    RunOnWorker([&] { ASSERT_EQ(deque->open(false, &before), 0); });
    EXPECT_EQ(before, 0); // no writer yet
    int announced = 4321;
    int learned = 0;
    RunOnWorker([&] {
        ASSERT_EQ(deque->open(true, &announced), 0);
        ASSERT_EQ(deque->open(false, &learned), 0);
        deque->close(false);
        deque->close(false);
        deque->close(true);
    });
    EXPECT_EQ(learned, 4321);
    deque->Release();
}

// A throttled writer leaving more than 626,688 records unread waits until a
// read leaves fewer than 313,344, or until an error is latched.
TEST(Spooler, ThrottledWriterWaitsForTheReaderOrAnError) {
    struct Case {
        const char* name;
        unsigned long written;
        bool blocks;
        bool releaseByError;
    } cases[] = {
        {"at the limit", 626688, false, false},
        {"one above, released by reads", 626689, true, false},
        {"one above, released by an error", 626689, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* deque = new CAS_Deque(nullptr, nullptr, false, true, CAS_Mutex_READ_WRITE);
        std::vector<CAS_StereoRecI> records(c.written, CAS_StereoRecI{1, 2});
        std::atomic<bool> done{false};
        std::atomic<int> status{1};
        int size = 0;
        ASSERT_EQ(deque->open(true, &size), 0);
        StartOnWorker([&] { status = deque->write(records.data(), records.size()); }, &done);
        ASSERT_TRUE(PumpUntil([&] { return deque->size() == c.written; }));
        if (!c.blocks) {
            ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
            EXPECT_EQ(status, 0);
        } else if (c.releaseByError) {
            PumpFor(0.1);
            EXPECT_FALSE(done);
            deque->SetErr(true, -36);
            ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
            EXPECT_EQ(status, -36);
        } else {
            // Down to exactly 313,344 unread: still waiting.
            std::vector<CAS_StereoRecI> out(kSamplesAtATime);
            unsigned long left = c.written;
            while (left > 313344) {
                int n = static_cast<int>(std::min<unsigned long>(left - 313344, kSamplesAtATime));
                ASSERT_EQ(deque->read(out.data(), &n), 0);
                left -= static_cast<unsigned long>(n);
            }
            PumpFor(0.1);
            EXPECT_FALSE(done);
            int one = 1;
            ASSERT_EQ(deque->read(out.data(), &one), 0);
            ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
            EXPECT_EQ(status, 0);
        }
        RunOnWorker([&] { deque->close(true); });
        deque->Release();
    }
}

// A stop asked for at the end of a chain latches -128 at its origin, which
// releases a reader waiting there for data.
TEST(Spooler, StopAtTheEndOfAChainCancelsItsOrigin) {
    auto* origin = new CAS_Deque(nullptr, nullptr, true);
    auto* middle = new CAS_Deque;
    auto* last = new CAS_Deque;
    middle->SetSource(origin);
    last->SetSource(middle);
    std::atomic<bool> done{false};
    std::atomic<int> waited{1};
    StartOnWorker([&] { waited = origin->WaitForData(nullptr, 10); }, &done);
    last->Stop();
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(waited, -128);
    EXPECT_EQ(origin->GetErr(), -128);
    EXPECT_EQ(middle->GetErr(), 0);
    EXPECT_EQ(last->GetErr(), 0);
    for (CSpooler* s : {static_cast<CSpooler*>(last), static_cast<CSpooler*>(middle), static_cast<CSpooler*>(origin)})
        s->Release();
}

TEST(Spooler, WaitForDataEndsWhenTheWriterCloses) {
    auto* deque = new CAS_Deque(nullptr, nullptr, true);
    std::atomic<bool> done{false};
    std::atomic<int> waited{1};
    unsigned long available = 99;
    std::vector<CAS_StereoRecI> three = Numbered(3);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(deque->open(true, &size), 0);
        deque->write(three.data(), 3);
    });
    StartOnWorker([&] { waited = deque->WaitForData(&available, 10); }, &done);
    RunOnWorker([&] { deque->close(true); });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(waited, -39);
    EXPECT_EQ(available, 3u);
    deque->Release();
}

TEST(Spooler, ClosingOnTheMainThreadHandsTheCloseToAWorker) {
    auto* deque = new CAS_Deque;
    auto log = std::make_shared<JobLog>();
    deque->SetCompletionProc(true, new RecordingJob(log));
    int size = 0;
    ASSERT_EQ(deque->open(true, &size), 0);
    EXPECT_EQ(deque->close(true), 0);
    // The job runs on the main thread, which has not pumped yet.
    EXPECT_EQ(log->runs, 0);
    ASSERT_TRUE(PumpUntil([&] { return log->runs.load() == 1; }));
    EXPECT_TRUE(log->onMain);
    EXPECT_TRUE(log->sideWrite);
    EXPECT_EQ(log->err, 0);
    // A second close finds no job.
    RunOnWorker([&] {
        deque->Retain();
        deque->close(true);
    });
    EXPECT_EQ(log->runs, 1);
    deque->Release();
}

class SpoolerSeek : public StreamTest {};

TEST_F(SpoolerSeek, WithoutASourceOrPastTheEnd) {
    RecordingPresenter presenter;
    auto* loose = new CAS_Deque;
    EXPECT_EQ(loose->set_progress(0.5f), 0);
    loose->Release();

    // A stream that seeks itself clamps a position past the end.
    auto* file = new CAS_File(CAS_Spooler_FILE_OTHER);
    file->SetParams(Ref(MakeRecordFile("a.pcm", Numbered(1000))));
    file->SetSizeOrigin(0);
    file->SetCanSeek(true);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(file->open(false, &size), 0);
        EXPECT_EQ(file->set_progress(1.5f), 0);
        EXPECT_EQ(file->GetProgress(), 4000u); // bytes for another kind of file
        EXPECT_EQ(file->size(), 0u);
        file->close(false);
    });
    // The position past the end is reported as a failed check.
    ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == 1; }));
    EXPECT_NE(presenter.Shown()[0].find("positionF <= 1.0f"), std::string::npos) << presenter.Shown()[0];
    file->Release();
}

// A stream written with a row in the activity view shows its progress
// there; the row's stop button ends the next write with -128, and closing
// the write side removes the row.
std::atomic<double> s_rowClock{0};

TEST(SpoolerRow, TheStopButtonEndsTheNextWrite) {
    // Every push to the row is a second after the last: none is held back.
    CTaskMgr::SetClock([] { return s_rowClock += 1.0; });
    CTaskMgr::PreAllocate();
    CTaskMgr* rows = CTaskMgr::Get();
    ASSERT_NE(rows, nullptr);
    auto* deque = new CAS_Deque(CFSTR("Copying"), CFSTR("A song"));
    std::vector<CAS_StereoRecI> records = Numbered(10);
    RunOnWorker([&] {
        int size = 100;
        ASSERT_EQ(deque->open(true, &size), 0);
        EXPECT_EQ(deque->write(records.data(), records.size()), 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return rows->size() == 1; }));
    CPW_TaskRec* row = rows->GetInd(0);
    EXPECT_EQ(row->GetProgData().size, 100u);
    EXPECT_EQ(row->GetProgData().written, 10u);
    row->DoClick();
    std::atomic<int> stopped{0};
    RunOnWorker([&] {
        stopped = deque->write(records.data(), records.size());
        deque->close(true);
    });
    EXPECT_EQ(stopped, -128);
    EXPECT_TRUE(PumpUntil([&] { return rows->size() == 0; }));
    deque->Release();
    CTaskMgr::PostDispose();
    CTaskMgr::SetClock(nullptr);
}

// A copy to its end reports nothing and delivers every record in order; the
// completions see the end at the source and nothing at the destination.
TEST(Spooler, CopyToTheEndIsSilent) {
    RecordingPresenter presenter;
    auto* source = new CAS_Deque;
    auto* dest = new CAS_Deque;
    const size_t count = 3 * kSamplesAtATime + 17;
    std::vector<CAS_StereoRecI> records = Numbered(count);
    RunOnWorker([&] {
        int size = static_cast<int>(count);
        source->open(true, &size);
        source->write(records.data(), count);
        source->close(true);
    });
    auto sourceLog = std::make_shared<JobLog>();
    auto destLog = std::make_shared<JobLog>();
    source->SetCompletionProc(false, new RecordingJob(sourceLog));
    dest->SetCompletionProc(true, new RecordingJob(destLog));

    EXPECT_EQ(source->Fork_Spool(dest, false), 0);
    ASSERT_TRUE(PumpUntil([&] { return destLog->runs == 1 && sourceLog->runs == 1 && !source->IsSpooling(); }));
    EXPECT_EQ(sourceLog->err, -39);
    EXPECT_EQ(destLog->err, 0);
    EXPECT_EQ(presenter.Count(), 0u) << (presenter.Count() ? presenter.Shown()[0] : "");

    std::vector<CAS_StereoRecI> out(count);
    int n = static_cast<int>(count);
    ASSERT_EQ(dest->read(out.data(), &n), 0);
    EXPECT_EQ(n, static_cast<int>(count));
    EXPECT_TRUE(SameRecords(out.data(), records.data(), count));
    source->Release();
    dest->Release();
}

// How a copy that fails ends for the user: the quiet codes show nothing,
// any other shows "Spooler Error".
TEST(Spooler, FailedCopiesShowOnlyUnlistedCodes) {
    struct Case {
        int code;
        int result;
        bool shown;
    } cases[] = {{-39, 0, false},     {-128, -128, false}, {-1, -1, false},  {-2098, -2098, false},
                 {-3203, -3203, false}, {-36, -36, true},  {-5000, -5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingPresenter presenter;
        auto* source = new FailingSource(c.code);
        auto* dest = new CAS_Deque;
        EXPECT_EQ(source->Fork_Spool(dest, false), c.result);
        ASSERT_TRUE(PumpUntil([&] { return !source->IsSpooling(); }));
        // The alert comes through the alert queue.
        if (c.shown)
            ASSERT_TRUE(PumpUntil([&] { return presenter.Count() > 0; }));
        else
            PumpFor(0.1);
        const std::vector<std::string> shown = presenter.Shown();
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find("Spooler Error"), std::string::npos) << shown[0];
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_EQ(dest->size(), 0u);
        source->Release();
        dest->Release();
    }
}

// A cooperative copy runs on a worker in one-sector passes.
TEST(Spooler, CooperativeCopyMovesEverything) {
    auto* source = new CAS_Deque;
    auto* dest = new CAS_Deque;
    const size_t count = 5 * kSamplesPerCDSector + 3;
    Fill(source, count);
    RunOnWorker([&] { source->close(true); });
    EXPECT_EQ(source->Fork_Spool(dest, true), 0);
    ASSERT_TRUE(PumpUntil([&] { return !source->IsSpooling(); }));
    EXPECT_EQ(dest->size(), count);
    source->Release();
    dest->Release();
}

TEST(Spooler, TheLastReleaseDeletesAndEveryLayerIsLabelled) {
    const size_t before = StreamTracker().size();
    auto* deque = new CAS_Deque;
    EXPECT_EQ(StreamTracker().size(), before + 1);
    EXPECT_EQ(deque->GetTrackLabel(), "CSpooler: Deque");
    deque->Retain();
    EXPECT_FALSE(deque->Release());
    EXPECT_TRUE(deque->Release());
    EXPECT_EQ(StreamTracker().size(), before);
}

TEST(Spooler, EngineFormatDescriptions) {
    AudioStreamBasicDescription asbd;
    Get_ASBD_Generic(&asbd, true, false);
    EXPECT_EQ(asbd.mSampleRate, 44100.0);
    EXPECT_EQ(asbd.mFormatID, 0x6c70636du);
    EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    EXPECT_EQ(asbd.mBitsPerChannel, 16u);
    EXPECT_EQ(asbd.mBytesPerFrame, 4u);
    EXPECT_EQ(asbd.mBytesPerPacket, 4u);
    EXPECT_EQ(asbd.mChannelsPerFrame, 2u);
    EXPECT_EQ(asbd.mFramesPerPacket, 1u);
    Get_ASBD_Generic(&asbd, false, true);
    EXPECT_EQ(asbd.mFormatFlags,
              kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsBigEndian);
    EXPECT_EQ(asbd.mBitsPerChannel, 32u);
    EXPECT_EQ(asbd.mBytesPerFrame, 8u);
}

} // namespace
