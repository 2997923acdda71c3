// A process killed at any moment of a save leaves the target whole: the
// previous version or the new one, never missing, never partial.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "files/CSafeSave.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "support/Soak.h"

namespace {

constexpr int kItems = 1000;

SuperString ItemText(long version, int i) {
    SuperString text;
    text.ssprintf("version %ld item %d", version, i);
    return text;
}

// A large list whose every item carries the version, so a mix of two
// versions or a cut-off file is seen.
CCFDictionary MakeVersion(long version) {
    CCFDictionary dict;
    CFMutableArrayRef items = CFArrayCreateMutable(0);
    for (int i = 0; i < kItems; ++i) CFArrayAppendValue(items, ItemText(version, i).ref());
    CFDictionarySetValue(dict.Get(), CFSTR("Items"), items);
    CFRelease(items);
    CFNumberRef number = CFNumberCreate(kCFNumberLongType, &version);
    CFDictionarySetValue(dict.Get(), CFSTR("Version"), number);
    CFRelease(number);
    return dict;
}

// The version the file holds; -1 when it is missing or not one whole version.
long CheckedVersion(const std::string& path) {
    FSRef ref;
    if (FSPathMakeRef(path, &ref) != 0) return -1;
    CFDictionaryRef out = nullptr;
    if (!Read_PList(ref, &out)) return -1;
    CCFDictionary dict(const_cast<CFMutableDictionaryRef>(out), false);
    long version = 0;
    auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(dict.Get(), CFSTR("Version")));
    if (!number || !CFNumberGetValue(number, kCFNumberLongType, &version)) return -1;
    auto items = static_cast<CFArrayRef>(CFDictionaryGetValue(dict.Get(), CFSTR("Items")));
    if (!items || CFArrayGetCount(items) != kItems) return -1;
    for (int i = 0; i < kItems; i += 97) {
        if (SuperString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(items, i))) != ItemText(version, i))
            return -1;
    }
    return version;
}

TEST(SafeSaveCrash, KilledWhileSavingLeavesTheOldOrTheNewVersion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = dir.path().toStdString();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    const std::string path = home + "/Library.plist";
    CFSetLogging(false);
    CFSetLogDuringStartup(false);

    {
        std::ofstream(path) << "";
        FSRef target;
        ASSERT_EQ(FSPathMakeRef(path, &target), 0);
        ASSERT_EQ(Write_PList(MakeVersion(0).Get(), &target, CPlistFormat()), 0);
    }
    // How long one save takes here, to spread the kills over whole saves.
    const auto t0 = std::chrono::steady_clock::now();
    {
        FSRef target;
        ASSERT_EQ(FSPathMakeRef(path, &target), 0);
        ASSERT_EQ(Write_PList(MakeVersion(1).Get(), &target, CPlistFormat()), 0);
    }
    const auto saveUs = std::max<long>(
        200,
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());

    std::mt19937 random(12345);
    // The longest delay adapts so that about half the kills land before a
    // save completes and half after: the moments around the replacement.
    double longest = 2.0 * static_cast<double>(saveUs);
    // A fixed count, never a time limit: a slow or busy machine takes longer
    // but kills as often. The suite kills 50 times, a short form beside the
    // thousand kills of scripts/soak.sh.
    const int kRounds = SoakCount(50, 1000);
    long last = 1;
    int rounds = 0;
    int advanced = 0;
    for (; rounds < kRounds; ++rounds) {
        const long start = last + 1;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves new versions until killed; gives up on its own after a while.
            const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            for (long v = start; std::chrono::steady_clock::now() < stop; ++v) {
                FSRef target;
                if (FSPathMakeRef(path, &target) != 0) _exit(2);
                if (Write_PList(MakeVersion(v).Get(), &target, CPlistFormat()) != 0) _exit(3);
            }
            _exit(0);
        }
        std::uniform_int_distribution<long> delay(0, static_cast<long>(longest));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);

        const long version = CheckedVersion(path);
        ASSERT_GE(version, last) << "after round " << rounds;
        if (version > last) ++advanced;
        longest *= version > last ? 0.9 : 1.1;
        last = version;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("advanced", advanced);
    // The kills fell both before and after saves completed.
    EXPECT_GT(advanced, 0);
    EXPECT_LT(advanced, rounds);
}

} // namespace
