// Importing a folder of 100,000 karaoke pairs ("Song 000001.mp3" beside
// "Song 000001.cdg", ...) that the benchmark writes into a temporary home:
// the whole files import of one dropped folder, by tags, referenced in
// place, beside its anchor, `find` walking the same folder (median of 3
// walks, after one that warms the caches as the import's counting does).
// Goal: within 8x of the walk. IMPORT_PAIRS overrides the count.

#include <QCoreApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "files/CFileRef.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "storage/CSongImporter.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

size_t PairCount() {
    const char* env = std::getenv("IMPORT_PAIRS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? size_t(n) : size_t{100000};
}

// Wall seconds of `find folder` with its output thrown away; negative when
// it could not be run.
double TimeFind(const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "find";
    std::vector<char*> args{program.data(), const_cast<char*>(folder.c_str()), nullptr};
    const double start = Now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "find", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Now() - start;
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    char pattern[] = "/tmp/sonvi-bench-import-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string home = root + "/home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    const size_t count = PairCount();
    const std::string folder = home + "/Karaoke";
    fs::create_directories(folder);
    const std::string graphics(96 * 75, '\0');
    const std::string audio(417, '\xFF');
    for (size_t i = 1; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/Song %06zu", i);
        std::ofstream(folder + name + ".mp3", std::ios::binary) << audio;
        std::ofstream(folder + name + ".cdg", std::ios::binary) << graphics;
    }

    TimeFind(folder);
    std::vector<double> walks;
    const double findCpu = CpuSeconds(RUSAGE_CHILDREN);
    for (int run = 0; run < 3; ++run) walks.push_back(TimeFind(folder));
    const double walk = Median(walks);
    const double walkCpu = (CpuSeconds(RUSAGE_CHILDREN) - findCpu) / 3;

    BenchApp bench(argc, argv);
    CMetaManager::PreAllocate();
    auto* db = new CSongDatabase;
    CSongDatabase::Set(db);
    CPlayList* library = new_CPlayLstP(db, kSourceDB_LIBRARY, nullptr, 1);
    db->AddPlayList(library);

    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    unsigned long added = 0;
    {
        CSongImporter importer({*CFileRef(SuperString(folder.c_str())).refP()}, true, true, nullptr, false);
        added = importer.GetAddedCount();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("import_pairs: %zu pairs, %lu songs added in %.2f s, %.2f s of CPU; find: %.3f s, %.3f s of CPU; "
                "%.1fx the walk (goal: within 8x)\n",
                count, added, seconds, cpu, walk, walkCpu, walk > 0 ? seconds / walk : 0.0);
    // The result is the benchmark's one output: it must reach a pipe before
    // the process ends without unwinding.
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    StopTagPullsAfterImport();
    // The process's end reclaims the library.
    std::_Exit(added == count ? 0 : 2);
}
