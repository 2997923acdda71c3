// The deletion queue with its retries and its last resort, and revealing an
// item where no file manager answers.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "files/DesktopServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/FinderServices.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// The variable exists only so the macro runs with a WorkerTestEnv at static initialisation;
// nothing reads the pointer.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Looks at the entry itself rather than its target, so a dangling link still counts as present;
// passing ec keeps a failed lookup from throwing, and such a failure reads as gone.
bool Gone(const std::string& path) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(path, ec));
}

// Everything in the trash of the temporary home, files and records.
std::vector<std::string> TrashContent(const std::string& home) {
    std::vector<std::string> found;
    const std::string trash = home + "/.local/share/Trash";
    std::error_code ec;
    // Both the files and the info folders are listed, so a trashed item and its record each show
    // up; a missing folder only sets ec and adds nothing, so an untouched home reads as empty.
    for (const char* sub : {"/files", "/info"})
        for (const auto& e : fs::directory_iterator(trash + sub, ec)) found.push_back(e.path().filename());
    return found;
}

class DeletionQueue : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/del";
        fs::create_directories(i_dir);
        // A short retry delay keeps a test's retries within what PumpUntil waits for; TearDown
        // sets it back to 1.0.
        FSrSetDeleteRetryDelay(0.05);
    }
    void TearDown() override {
        // The hooks are cleared before FileTestHome removes the folders, so no fault injected here
        // reaches the next test.
        FSrSetDeleteFault(nullptr);
        FSUtils_PostDispose();
        FSrSetDeleteRetryDelay(1.0);
        FileTestHome::TearDown();
    }
    // Counts the attempts on one path; the first failing ones fail with code.
    void FailFirst(const std::string& path, int failures, int code) {
        // The hook may run on the deleting worker, hence the atomic counter. Attempts count from
        // zero: with failures 2, attempts 0 and 1 get code and attempt 2 gets 0, so i_attempts
        // ends at 3. Any other path is neither failed nor counted.
        FSrSetDeleteFault([=, this](const std::string& p, int attempt) {
            if (p != path) return 0;
            ++i_attempts;
            return attempt < failures ? code : 0;
        });
    }
    std::string i_dir;
    std::atomic<int> i_attempts{0};
};

TEST_F(DeletionQueue, QueuedDeletionAnswersAtOnceAndDeletesOnTheWorker) {
    const std::string file = MakeFile(i_dir + "/a.txt");
    FSRef ref = RefOf(file);
    // The queued call answers 0 before the file is gone; the deletion itself is only seen through
    // PumpUntil.
    EXPECT_EQ(p_FSrDeleteFile(&ref, false), 0);
    // The queued deletion leaves a deleter queue that Get(false) finds.
    ASSERT_NE(CMutex_ThreadQue_FileDeleter::Get(false), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return Gone(file); }));

    fs::create_directories(i_dir + "/empty");
    FSRef folder = RefOf(i_dir + "/empty");
    // An empty folder goes the same way, here through FSrDeleteFile.
    EXPECT_EQ(FSrDeleteFile(&folder, false), 0);
    EXPECT_TRUE(PumpUntil([&] { return Gone(i_dir + "/empty"); }));
}

TEST_F(DeletionQueue, BusyItemIsRetriedUntilItGoes) {
    const std::string file = MakeFile(i_dir + "/busy.txt");
    FailFirst(file, 2, EBUSY);
    FSRef ref = RefOf(file);
    EXPECT_EQ(p_FSrDeleteFile(&ref, false), 0);
    EXPECT_TRUE(PumpUntil([&] { return Gone(file); }));
    // Two injected EBUSY answers and a third clean attempt make three in all, and a retry that
    // succeeds puts nothing in the trash.
    EXPECT_EQ(i_attempts.load(), 3);
    EXPECT_TRUE(TrashContent(i_home).empty());
}

TEST_F(DeletionQueue, ItemThatNeverGoesEndsInTheTrashAfterFiveAttempts) {
    const std::string file = MakeFile(i_dir + "/stuck.txt", "keep me");
    // 1000 failures outlast the retrying: after the fifth failed attempt the item leaves its place
    // for the trash of the temporary home, under its own name.
    FailFirst(file, 1000, EBUSY);
    FSRef ref = RefOf(file);
    EXPECT_EQ(p_FSrDeleteFile(&ref, false), 0);
    EXPECT_TRUE(PumpUntil([&] { return Gone(file); }));
    EXPECT_EQ(i_attempts.load(), 5);
    const std::vector<std::string> trash = TrashContent(i_home);
    EXPECT_NE(std::find(trash.begin(), trash.end(), "stuck.txt"), trash.end());
}

TEST_F(DeletionQueue, FolderHoldingOnlyDSStoreGoesOnTheSecondAttempt) {
    MakeFile(i_dir + "/f/.DS_Store");
    std::atomic<int> attempts{0};
    // This hook only counts and never fails, so the second attempt on f comes from the deletion
    // itself, not from an injected fault.
    FSrSetDeleteFault([&](const std::string& p, int) {
        if (p == i_dir + "/f") ++attempts;
        return 0;
    });
    FSRef ref = RefOf(i_dir + "/f");
    EXPECT_EQ(p_FSrDeleteFile(&ref, false), 0);
    EXPECT_TRUE(PumpUntil([&] { return Gone(i_dir + "/f"); }));
    EXPECT_EQ(attempts.load(), 2);
}

TEST_F(DeletionQueue, NonEmptyFolderIsNeverEmptiedButTrashed) {
    MakeFile(i_dir + "/full/song.mp3", "data");
    FSRef ref = RefOf(i_dir + "/full");
    EXPECT_EQ(p_FSrDeleteFile(&ref, false), 0);
    EXPECT_TRUE(PumpUntil([&] { return Gone(i_dir + "/full"); }));
    const std::vector<std::string> trash = TrashContent(i_home);
    EXPECT_NE(std::find(trash.begin(), trash.end(), "full"), trash.end());
    // The folder is moved whole: its song sits under Trash/files/full rather than being deleted
    // item by item.
    EXPECT_TRUE(fs::exists(i_home + "/.local/share/Trash/files/full/song.mp3"));
}

TEST_F(DeletionQueue, TrashFirstLeavesNothingInTheTrash) {
    const std::string file = MakeFile(i_dir + "/t.txt");
    FSRef ref = RefOf(file);
    // With trash first set, the file has left its place by the time the call returns, without
    // pumping; the trash it passed through is emptied afterwards.
    EXPECT_EQ(p_FSrDeleteFile(&ref, true), 0);
    EXPECT_TRUE(Gone(file));
    EXPECT_TRUE(PumpUntil([&] { return TrashContent(i_home).empty(); })) << TrashContent(i_home).size();
}

// A reference's delete, of a file or of a whole tree, goes the way every
// deletion goes: sidecars along, each item through the queue and its retries.
TEST_F(DeletionQueue, DeletingThroughAReferenceTakesSidecarsAndRetriesBusyItems) {
    const std::string solo = MakeFile(i_dir + "/Solo.mp3");
    MakeFile(i_dir + "/Solo.xattr", "meta");
    // Deleting the song through a CFileRef takes its .xattr sidecar along.
    EXPECT_EQ(CFileRef(RefOf(solo)).Delete(false, false), 0);
    EXPECT_TRUE(PumpUntil([&] { return Gone(solo) && Gone(i_dir + "/Solo.xattr"); }));

    const std::string album = i_dir + "/Album";
    for (const char* name : {"Song.mp3", "Song.cdg", "Song.xattr", "Orphan.xattr", "Zed.zip", "Zed.xattr"})
        MakeFile(album + "/" + name);
    // Song.cdg fails twice with EBUSY before going, so the attempts reach 3 as in the single-file
    // case and nothing ends in the trash.
    FailFirst(album + "/Song.cdg", 2, EBUSY);
    CFileRef folder(RefOf(album));
    EXPECT_EQ(folder.Delete(false, false), 0);
    // The reference is emptied as soon as Delete returns, while the files still go on the worker.
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_TRUE(PumpUntil([&] { return Gone(album); }));
    EXPECT_EQ(i_attempts.load(), 3);
    EXPECT_TRUE(TrashContent(i_home).empty());
}

TEST_F(DeletionQueue, MissingObjectIsAnError) {
    FSRef ref = RefOf(MakeFile(i_dir + "/x"));
    fs::remove(i_dir + "/x");
    // The file is removed between making the reference and deleting through it, so the immediate
    // deletion has nothing to act on and answers -43.
    EXPECT_EQ(FSrDeleteNow(ref, 7), -43);
}

// Records what would be opened instead of starting anything.
class RecordingDesktop : public CDesktopServices {
public:
    // Guarded by the mutex because a reveal may call this from a worker thread while the test
    // reads Opened on its own.
    bool OpenUrl(const QUrl& url) override {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_opened.push_back(url.toLocalFile().toStdString());
        return i_answer;
    }
    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_opened;
    }
    // What OpenUrl reports back; a test sets it to false to make the opening fail.
    bool i_answer = true;

private:
    std::mutex i_mutex;
    std::vector<std::string> i_opened;
};

class Reveal : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        // No file manager may answer on a bus during the test.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus) i_savedBus = bus;
        // A socket path that cannot exist makes any connection to a session bus fail, so the
        // reveal falls back to the desktop services installed below.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sonvi-test-bus", 1);
        // SetDesktopServices returns the one it replaces, which TearDown installs again.
        i_previous = SetDesktopServices(&i_desktop);
    }
    void TearDown() override {
        SetDesktopServices(i_previous);
        // A saved value that was empty is treated as no value and the variable is unset.
        if (i_savedBus.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", i_savedBus.c_str(), 1);
        FileTestHome::TearDown();
    }
    RecordingDesktop i_desktop;
    CDesktopServices* i_previous = nullptr;
    std::string i_savedBus;
};

TEST_F(Reveal, WithoutAFileManagerTheParentFolderIsOpenedOffTheMainThread) {
    const std::string file = MakeFile(i_root + "/shown/song.mp3");
    // On the main thread the call returns at once; the work runs elsewhere.
    EXPECT_EQ(FSrRevealInFinder(RefOf(file), false), 0);
    ASSERT_TRUE(PumpUntil([&] { return !i_desktop.Opened().empty(); }));
    // The parent folder, not the file, is what gets opened.
    EXPECT_EQ(i_desktop.Opened(), (std::vector<std::string>{i_root + "/shown"}));
}

TEST_F(Reveal, EachRevealIsLoggedOnceWithTheNameAsItIs) {
    // A name that looks like a format must come out as written.
    const std::string file = MakeFile(i_root + "/shown/100%s %n.mp3");
    // 12345 is a sentinel, so a thread that never assigned shows up as a mismatch.
    std::atomic<int> result{12345};
    const std::string log = Capture([&] {
        // The reveal runs on its own thread, off the main thread, and is joined inside Capture so
        // all its log output is collected.
        std::thread worker([&] { result = FSrRevealInFinder(RefOf(file), false); });
        worker.join();
    });
    EXPECT_EQ(result.load(), 0);
    const std::string line = "Revealed File: 100\xEF\xBC\x85s \xEF\xBC\x85n.mp3";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // A second search starting past the first match must fail: the line appears exactly once.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

TEST_F(Reveal, NothingToShowItAnswersAFailureOffTheMainThread) {
    // The recording desktop now refuses every opening, so the reveal has nothing to show the item
    // with.
    i_desktop.i_answer = false;
    const std::string file = MakeFile(i_root + "/song.mp3");
    std::atomic<int> result{12345};
    std::thread worker([&] { result = FSrRevealInFinder_MAC(RefOf(file), false); });
    worker.join();
    // A refused opening answers 1 rather than 0.
    EXPECT_EQ(result.load(), 1);
}

} // namespace
