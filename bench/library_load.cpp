// A library of 100,000 songs in its SQL store, 200 playlists of 50 songs
// and 50 singers: the whole save (Library.xml, every list and singer file,
// the song table) and the start-up's load of it into a fresh library
// (Initialize), with the resident memory it peaked at. Goal: the load under
// 2 s. With BENCH_HOME the library is written there once and only loaded by
// later runs (see MakeBenchHome). LIBRARY_LOAD_SONGS overrides the count
// (1,000,000: goals a load under 5 s and under 2 GB).

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/FourCharCodes.h"
#include "foundation/HugePageHeap.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "storage/SDB_SaveXML.h"
#include "storage/SVDatabase.h"

namespace {

const size_t kSongs = [] {
    const char* env = std::getenv("LIBRARY_LOAD_SONGS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? size_t(n) : size_t{100000};
}();
constexpr size_t kLists = 200;
constexpr size_t kListSongs = 50;
constexpr size_t kSingers = 50;

// The first start-up's rebuild brings the songs, the lists and the singers,
// as the importer adds them: with the library's adding mark set, so that no
// song's new values each post a pass over every list.
class BuiltLibrary : public CSongDatabase {
public:
    bool InitFromFileSystem(bool) override {
        ScMutexFlag adding(&i_addingToLibB, true);
        CPlayList* library = GetSourceByType(kSourceDB_LIBRARY);
        std::vector<unsigned long> ids;
        for (size_t i = 0; i < kSongs; ++i) {
            auto* song = new CSong(this, NewID(), kBoolValue_False);
            CMeta* meta = song->GetMeta();
            meta->SetValue(FourCC("name"), SuperString().ssprintf("Song number %zu", i));
            meta->SetValue(FourCC("arts"), SuperString().ssprintf("Artist %zu", i % 3000));
            meta->SetValue(FourCC("albm"), SuperString().ssprintf("Album %zu", i % 500));
            meta->SetValue(FourCC("drtn"), long(10000 + i % 20000));
            AddSong(song, song->GetSongID());
            library->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                              long(SDB_Index_NONE), true);
            ids.push_back(song->GetSongID());
        }
        for (size_t n = 0; n < kLists; ++n) {
            CPlayList* list = new_CPlayLstP(this, kSourceDB_PLAYLIST,
                                            SuperString().ssprintf("List %zu", n).utf8_cstr(), kNewListID);
            AddPlayList(list, false);
            for (size_t k = 0; k < kListSongs; ++k)
                list->AddItem1(ids[(n * 997 + k * 31) % ids.size()], SDB_kOrphanID, SDB_kPLItem_SONG,
                               SDB_kUninitializedID, long(SDB_Index_NONE), true);
        }
        for (size_t n = 0; n < kSingers; ++n) {
            auto* singer = new CSinger(this, kNewListID, true);
            AddSinger(singer);
            singer->SetName(SuperString().ssprintf("Singer %zu", n));
            for (short type = 0; type < 3; ++type)
                if (CPlayList* own = singer->GetPlayList(type))
                    own->AddItem1(ids[(n * 13 + size_t(type)) % ids.size()], SDB_kOrphanID, SDB_kPLItem_SONG,
                                  SDB_kUninitializedID, long(SDB_Index_NONE), true);
        }
        return true;
    }
    static constexpr unsigned long kNewListID = static_cast<unsigned long>(-1);
};

void Pump(CSongDatabase* db) {
    while (IsSaving(db, true, nullptr, nullptr)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        IdleDuration(0.01f, kWait_PostedAndTimers);
    }
}

// One load of the library saved in the home into a fresh library, within
// the program's start-up as the program loads it; its figures go to stdout
// as "wall cpu songs lists singers". The process ends without disposing of
// the library: outside the program's shutdown each song would leave every
// list one by one.
int LoadOnce(int argc, char** argv, const std::string& home) {
    BenchApp bench(argc, argv, false);
    CMetaManager::PreAllocate();
    InstallDefaultFiles(nullptr);
    auto* prefs = new CPreferences;
    prefs->i_libraryRootPath = FromUTF8(home + "/Music").utf8();
    auto* db = new CSongDatabase;
    const double start = Now();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    if (!db->Initialize()) return 1;
    std::printf("%f %f %zu %zu %zu %f\n", Now() - start, CpuSeconds(RUSAGE_SELF) - cpu, size_t(db->size(kSize_ALL)),
                db->i_playListMap.size(), db->i_singerMap.size(), PeakResidentMB());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, also into a file
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    // Each load runs in a process of its own, which starts as the program does.
    if (argc == 2 && std::string(argv[1]) == "--load") {
        ReserveHugePageHeap(size_t(1) << 30);
        const char* home = std::getenv("HOME");
        std::_Exit(home ? LoadOnce(argc, argv, home) : 1);
    }
    bool kept = false;
    const std::string home = MakeBenchHome(&kept);
    if (home.empty()) return 1;
    BenchApp bench(argc, argv, false);
    if (!kept || !LibraryWritten(home)) {
        CMetaManager::PreAllocate();
        InstallDefaultFiles(nullptr);
        auto* prefs = new CPreferences;
        prefs->i_libraryRootPath = FromUTF8(home + "/Music").utf8();

        double start = Now();
        auto* built = new BuiltLibrary;
        if (!built->Initialize()) return 1;
        std::printf("first start-up (build and convert to the SQL store): %.2f s\n", Now() - start);
        bench.state->CompleteStartup();

        // CPU apart: the saving threads' (all but the main thread, which
        // only waits, polling), and the backup's zip tool's.
        std::vector<double> saves, saveCpu, zipCpu;
        // BENCH_SAVES=1 when a kept home is written only to be loaded.
        const char* savesText = std::getenv("BENCH_SAVES");
        const int saveRuns = savesText ? std::max(1, std::atoi(savesText)) : 3;
        for (int run = 0; run < saveRuns; ++run) {
            bool dirty = true;
            built->ForEachPlayList(SDB_ForEachType_SET_DIRTY, &dirty);
            built->ForEachSinger(SDB_ForEachType_SET_DIRTY, &dirty);
            built->i_dirtyReasonB = true;
            start = Now();
            const double cpu = CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD);
            const double children = CpuSeconds(RUSAGE_CHILDREN);
            built->SaveXML(true, 2, nullptr, nullptr);
            Pump(built);
            saves.push_back(Now() - start);
            saveCpu.push_back(CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD) - cpu);
            zipCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - children);
            std::printf("whole save %d: %.2f s; CPU of the saving threads %.2f s, of the backup's zip tool %.2f s\n",
                        run + 1, saves.back(), saveCpu.back(), zipCpu.back());
        }
        std::printf("whole save (Library.xml, %zu lists, %zu singers, song table of %zu songs, backup): median %.2f s "
                    "(CPU of the saving threads %.2f s, of the zip tool %.2f s; each table save waits 2 s before it "
                    "writes)\n",
                    kLists, kSingers, kSongs, Median(saves), Median(saveCpu), Median(zipCpu));
        // Closed for the loads; the built library is left as it is (see LoadOnce).
        SVDatabase::DisposeMain();
        if (kept) MarkLibraryWritten(home);
    } else {
        std::printf("library as written before in %s\n", home.c_str());
    }
    std::fflush(stdout);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<double> loads, loadCpu, peaks;
    size_t songs = 0, lists = 0, singers = 0;
    bool failed = false;
    for (int run = 0; run < 5 && !failed; ++run) {
        FILE* child = popen(("'" + self + "' --load").c_str(), "r");
        double wall = 0, cpu = 0, peak = 0;
        failed = !child ||
                 std::fscanf(child, "%lf %lf %zu %zu %zu %lf", &wall, &cpu, &songs, &lists, &singers, &peak) != 6;
        if (child && pclose(child) != 0) failed = true;
        loads.push_back(wall);
        loadCpu.push_back(cpu);
        peaks.push_back(peak);
        std::printf("load %d: %.2f s, CPU %.2f s, peak resident memory %.0f MB\n", run + 1, wall, cpu, peak);
    }
    if (!failed)
        std::printf("load (%zu songs, %zu lists, %zu singers): min %.2f s, median %.2f s, CPU %.2f s, peak resident memory %.0f MB "
                    "(goal: under 2 s)\n",
                    songs, lists, singers, *std::min_element(loads.begin(), loads.end()), Median(loads), Median(loadCpu),
                    Median(peaks));
    if (!kept) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::_Exit(failed ? 1 : 0);
}
