// The binary song table "Songs.vtd" of a library of 100,000 songs: writing
// every record as the save task does (header, then SaveSong per song), and
// reading the table back into a fresh library (LoadDataFile). Goal: a save
// or a load of the table well under the two seconds a start-up can spare;
// a read under 0.6 s of CPU. The read runs twice: as a library reads it at
// any time, and with the application's loading flag set, as the start-up
// reads it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

constexpr size_t kSongs = 100000;
std::string s_folder;
std::string s_table;

void Fill(CSongDatabase* db) {
    std::mt19937 rng(1234u);
    CSongDatabase::ScMutexFlag adding(&db->i_addingToLibB, true);
    for (size_t i = 0; i < kSongs; ++i) {
        auto* song = new CSong(db, static_cast<unsigned long>(-1), kBoolValue_False);
        CMeta* meta = song->GetMeta();
        meta->SetValue(FourCC("name"), SuperString().ssprintf("Song number %zu", i));
        meta->SetValue(FourCC("arts"), SuperString().ssprintf("Artist %u", unsigned(rng() % 3000)));
        meta->SetValue(FourCC("albm"), SuperString().ssprintf("Album %u", unsigned(rng() % 500)));
        meta->SetValue(FourCC("genr"), SuperString("Pop"));
        meta->SetValue(FourCC("trak"), long(1 + rng() % 15));
        meta->SetValue(FourCC("drtn"), long(10000 + rng() % 20000));
        const ustring cdg = FromUTF8(s_folder + "/Music/Artist/Song " + std::to_string(i) + ".cdg").utf8();
        const ustring mp3 = FromUTF8(s_folder + "/Music/Artist/Song " + std::to_string(i) + ".mp3").utf8();
        song->SetFilePath(SDB_SongFile_VIDEO, &cdg);
        song->SetFilePath(SDB_SongFile_AUDIO, &mp3);
        db->AddSong(song, song->GetSongID());
    }
}

CSongDatabase* s_written = nullptr;

void WriteTable() {
    std::vector<unsigned long> ids;
    s_written->GetAllSongsVec(ids);
    s_written->i_saveFileNum = ::open(s_table.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    s_written->i_loadSwapB = true;
    s_written->WriteTableHeader(UInt32(ids.size()), true);
    for (unsigned long id : ids) s_written->SaveSong(s_written->GetSong_NoIdle(id), nullptr);
    ::close(s_written->i_saveFileNum);
    s_written->i_saveFileNum = -1;
}

void BM_WriteTable(benchmark::State& state) {
    for (auto _ : state) WriteTable();
    state.counters["MB"] = double(std::filesystem::file_size(s_table)) / 1e6;
}

// The application state of a start-up: the loading flag is set while the
// library loads.
class StartUpState : public CAppState {
public:
    bool IsInitializing() const override { return i_loading; }
    bool i_loading = false;
};

StartUpState* s_state = nullptr;

void ReadTable(benchmark::State& state, bool startUp) {
    size_t loaded = 0;
    double heapBytes = 0;
    // Run alone (--benchmark_filter=Read) it writes the table it reads.
    if (!std::filesystem::exists(s_table)) WriteTable();
    for (auto _ : state) {
        state.PauseTiming();
        auto* db = new CSongDatabase;
        db->i_libraryFolder = s_written->i_libraryFolder;
        s_state->i_loading = startUp;
        const size_t heapBefore = mallinfo2().uordblks;
        state.ResumeTiming();
        db->LoadDataFile(*CFileRef(FromUTF8(s_table)).refP());
        state.PauseTiming();
        heapBytes = double(mallinfo2().uordblks) - double(heapBefore);
        s_state->i_loading = false;
        loaded = db->size(kSize_ALL);
        db->ForEachSong(SDB_ForEachType_DISPOSE, nullptr);
        delete db;
        CSongDatabase::Set(s_written);
        state.ResumeTiming();
    }
    state.counters["songs"] = double(loaded);
    // What the read left on the heap for each song.
    state.counters["heap_B_song"] = loaded ? heapBytes / double(loaded) : 0;
}

void BM_ReadTable(benchmark::State& state) {
    ReadTable(state, false);
}

void BM_ReadTableAtStartUp(benchmark::State& state) {
    ReadTable(state, true);
}

BENCHMARK(BM_WriteTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadTableAtStartUp)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    s_folder = MakeTempHome();
    if (s_folder.empty()) return 1;
    BenchApp bench(argc, argv, true, [] () -> CAppState* { return s_state = new StartUpState; });
    CMetaManager::PreAllocate();
    InstallDefaultFiles(nullptr);
    auto* prefs = new CPreferences;
    prefs->i_libraryRootPath = FromUTF8(s_folder + "/Music").utf8();
    s_written = new CSongDatabase;
    FSRef library;
    if (s_written->GetLibraryFolder(&library) != 0) return 1;
    s_written->i_libraryFolder = library;
    s_table = library.path + "/Songs.vtd";
    Fill(s_written);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(s_folder, ignored);
    std::_Exit(0);
}
