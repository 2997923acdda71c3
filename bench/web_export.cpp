// The web server's export of a list of 100,000 songs into a file, as a
// phone's "\*" (every item, an XML property list) and "\*J" (every item, one
// line of JSON) ask for it: the sorted items taken, each item's web form
// made and the file written through the safe save. The list's order by name
// is made once beforehand, as the list keeps it between requests. Run each
// five times: min and median.
//
//   taskset -c 0 build/bench/bench_web_export

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// WEB_EXPORT_SONGS overrides the count, for profiling.
size_t SongCount() {
    const char* env = std::getenv("WEB_EXPORT_SONGS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t{100000};
}

CSongDatabase* s_db = nullptr;
CPlayList* s_list = nullptr;
QTemporaryDir* s_dir = nullptr;

// Titles of one to three words, artists from a pool of 3,000, albums from
// eight, a year for one song in three.
void BuildList() {
    static const char* const kWords[] = {"love",  "Night", "DANCING", "café",   "Über",  "niño", "heart",
                                         "blue",  "river", "Stay",    "crazy",  "sweet", "été",  "fire",
                                         "rain",  "home",  "light",   "mañana", "gold",  "Zoë",  "wild"};
    constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937 rng(20261214u);
    s_db = new CSongDatabase;
    s_list = new_CPlayLstP(s_db, kSourceDB_PLAYLIST, "Book", static_cast<unsigned long>(-1));
    s_db->AddPlayList(s_list);
    std::vector<unsigned long> ids;
    {
        CSongDatabase::ScMutexFlag adding(&s_db->i_addingToLibB, true);
        for (size_t i = 0; i < SongCount(); ++i) {
            QString name;
            const unsigned words = 1 + rng() % 3;
            for (unsigned w = 0; w < words; ++w) {
                if (w) name += u' ';
                name += QString::fromUtf8(kWords[rng() % kWordCount]);
            }
            auto* song = new CSong(s_db, static_cast<unsigned long>(-1), kBoolValue_False);
            CMeta* meta = song->GetMeta();
            meta->SetValue(FourCC("name"), SuperString(name));
            meta->SetValue(FourCC("arts"), SuperString(QStringLiteral("Artist %1").arg(rng() % 3000)));
            meta->SetValue(FourCC("albm"), SuperString(QStringLiteral("Album %1").arg(rng() % 8)));
            if (rng() % 3 == 0) meta->SetValue(FourCC("cryr"), long(1960 + rng() % 60));
            ids.push_back(s_db->AddSong(song, song->GetSongID()));
        }
    }
    s_list->AddItemVec(ids);
}

void BM_WebExport(benchmark::State& state, const char* filter) {
    const std::string path = (s_dir->path() + QStringLiteral("/feed.xml")).toStdString();
    std::ofstream(path).flush();
    CFileRef file(SuperString(QString::fromStdString(path)));
    for (auto _ : state) {
        const int status = s_db->SavePlayList(nullptr, s_list, file.refP(), true, true, FourCC("name"),
                                              SuperString(filter));
        if (status != 0) state.SkipWithError("the export failed");
    }
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SongCount()));
}

} // namespace

int main(int argc, char** argv) {
    BenchApp app(argc, argv);
    gApp->SetLogging(kLogType_Enable, false);
    s_dir = new QTemporaryDir;
    BuildList();
    // The list keeps its order by name from the first request on.
    {
        const std::string warm = (s_dir->path() + QStringLiteral("/warm.xml")).toStdString();
        std::ofstream(warm).flush();
        CFileRef file(SuperString(QString::fromStdString(warm)));
        s_db->SavePlayList(nullptr, s_list, file.refP(), true, true, FourCC("name"), SuperString("\\*"));
    }
    for (auto [label, filter] : {std::pair{"BM_WebExport/xml", "\\*"}, std::pair{"BM_WebExport/json", "\\*J"}})
        benchmark::RegisterBenchmark(label, BM_WebExport, filter)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete s_dir;
    return 0;
}
