// The program started to "Ready!" on a library of 100,000 songs (name,
// artist, album and duration each, in the SQL store, with the library's
// files saved as a quit saves them) that the benchmark first writes into a
// temporary home. Each start is the program itself, run with --stay: its
// log is read from its standard output, the time and the CPU it has used
// are taken when "Ready!" comes, and closing its standard input quits it.
// Goal: "Ready!" under 2 s. STARTUP_SONGS overrides the count; --keep
// leaves the home in place (its path is printed) for a profiler's run;
// BENCH_HOME writes the library there once and starts on it in later runs
// (see MakeBenchHome); STARTUP_PROGRAM starts another build of the program.

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/SDB_SaveXML.h"
#include "storage/SVDatabase.h"

namespace {

// A first start finds nothing in the music folder.
class EmptyLibrary : public CSongDatabase {
public:
    bool InitFromFileSystem(bool) override { return true; }
};

// The library a user has after many imports and a quit: the songs' rows in
// the store, Library.xml and the lists beside it.
bool WriteLibrary(size_t count) {
    CMetaManager::PreAllocate();
    InstallDefaultFiles(nullptr);
    auto* prefs = new CPreferences;
    auto* db = new EmptyLibrary;
    if (!db->Initialize()) return false;
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) return false;
    sql->begin();
    for (size_t i = 0; i < count; ++i) {
        auto* song = new CSong(db, db->NewID(), kBoolValue_False);
        CMeta* meta = song->GetMeta();
        meta->SetValue(FourCC("name"), SuperString().ssprintf("Song number %zu", i));
        meta->SetValue(FourCC("arts"), SuperString().ssprintf("Artist %zu", i % 3000));
        meta->SetValue(FourCC("albm"), SuperString().ssprintf("Album %zu", i % 500));
        meta->SetValue(FourCC("drtn"), long(10000 + i % 20000));
        db->AddSong(song, song->GetSongID());
        sql->checkpoint();
    }
    sql->commit();
    db->SetDirty(true, "the benchmark's songs");
    db->SaveXML(true, 0, nullptr, nullptr);
    while (IsSaving(db, true, nullptr, nullptr)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        IdleDuration(0.01f, kWait_PostedAndTimers);
    }
    // The store first, so the songs leaving memory keep their rows.
    SVDatabase::DisposeMain();
    db->Dispose();
    delete db;
    prefs->SavePrefs();
    delete prefs;
    return true;
}

// User and system seconds of a running process, all its threads.
double ProcessCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Start {
    bool ready = false;
    double wall = 0;     // to "Ready!"
    double cpu = 0;      // used by then
    double quitWall = 0; // from the end of its input to its exit
    long songs = -1;     // as its log reports the store
    // Its log to "Ready!", each line with the time it came.
    std::vector<std::pair<double, std::string>> lines;
};

Start StartProgram(const char* program) {
    Start result;
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return result;
    const double began = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        for (int fd : {input[0], input[1], output[0], output[1], null}) close(fd);
        execl(program, program, "--stay", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    FILE* log = fdopen(output[0], "r");
    char line[16384];
    while (std::fgets(line, sizeof line, log)) {
        result.lines.emplace_back(Now() - began, line);
        if (const char* at = std::strstr(line, "Songs In Library: ")) result.songs = std::atol(at + 18);
        if (std::strstr(line, "Ready!")) {
            result.wall = Now() - began;
            result.cpu = ProcessCpu(pid);
            result.ready = true;
            break;
        }
    }
    const double quitting = Now();
    close(input[1]);
    while (std::fgets(line, sizeof line, log)) {
    }
    std::fclose(log);
    int status = 0;
    waitpid(pid, &status, 0);
    result.quitWall = Now() - quitting;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result.ready = false;
    return result;
}

// Where the first start spent its time: the longest waits between one line
// of its log and the next, with the line that ended each.
void PrintLongestGaps(const Start& start) {
    std::vector<std::pair<double, size_t>> gaps;
    for (size_t i = 1; i < start.lines.size(); ++i)
        gaps.emplace_back(start.lines[i].first - start.lines[i - 1].first, i);
    std::sort(gaps.begin(), gaps.end(), std::greater<>());
    std::printf("  longest waits before a line of its log:\n");
    for (size_t n = 0; n < gaps.size() && n < 10; ++n) {
        const auto& [gap, i] = gaps[n];
        std::printf("  %6.2f s (at %.2f s) before %s", gap, start.lines[i].first, start.lines[i].second.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
    const char* countText = std::getenv("STARTUP_SONGS");
    const size_t count = countText ? size_t(std::atol(countText)) : 100000;
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    bool kept = false;
    const std::string home = MakeBenchHome(&kept);
    if (home.empty()) return 1;
    // What the program's start needs here; the same for the writer.
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SONVI_AUDIO_OUTPUT", "silent", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!std::getenv("SONVI_RESOURCES")) setenv("SONVI_RESOURCES", SONVI_RESOURCES_DIR, 1);

    if (kept && LibraryWritten(home)) {
        std::printf("library as written before in %s\n", home.c_str());
    } else {
        BenchApp bench(argc, argv);
        const double began = Now();
        if (!WriteLibrary(count)) {
            std::fprintf(stderr, "the library could not be written\n");
            return 1;
        }
        std::printf("library of %zu songs written: %.1f s\n", count, Now() - began);
        if (kept) MarkLibraryWritten(home);
        std::fflush(stdout);
    }

    // STARTUP_PROGRAM: another build of the program, started on the same library.
    const char* other = std::getenv("STARTUP_PROGRAM");
    const char* program = other && *other ? other : SONVI_EXECUTABLE;
    std::vector<double> walls, cpus;
    for (int run = 0; run < 3; ++run) {
        const Start start = StartProgram(program);
        if (!start.ready) {
            std::fprintf(stderr, "run %d: the program never said \"Ready!\" or did not quit cleanly\n", run + 1);
            return 1;
        }
        std::printf("run %d: \"Ready!\" after %.2f s wall, %.2f s CPU (%ld songs in the store); quit %.2f s\n",
                    run + 1, start.wall, start.cpu, start.songs, start.quitWall);
        std::fflush(stdout);
        if (run == 0) PrintLongestGaps(start);
        walls.push_back(start.wall);
        cpus.push_back(start.cpu);
    }
    std::printf("start to \"Ready!\" on %zu songs: median %.2f s wall, %.2f s CPU (goal: under 2 s)\n", count,
                Median(walls), Median(cpus));
    if (keep || kept) {
        std::printf("home kept: %s\n", home.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    // The thread system is never torn down: the process ends here, its
    // report written first.
    std::fflush(stdout);
    std::_Exit(0);
}
