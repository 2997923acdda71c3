// Finding another record of a song in a library of 100,000 songs by name,
// artist and album, narrowed by rendition and track (FindMatchingSong's mode
// 1): for a song of the library, and for one outside it, which stands in the
// library as an item of its own for the search.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// FIND_MATCH_SONGS overrides the count, for profiling.
size_t SongCount() {
    const char* env = std::getenv("FIND_MATCH_SONGS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t{100000};
}

struct Values {
    QString name, artist, album, rendition;
    long track;
};

// Deterministic songs: titles from a pool, so that one name has many
// records; each title a few times per artist, on several albums, some in
// two renditions.
std::vector<Values> MakeValues(size_t count) {
    static const char* const kWords[] = {"love",  "Night", "dancing", "café",  "heart", "blue",  "river",
                                         "stay",  "crazy", "sweet",   "dream", "fire",  "rain",  "home",
                                         "light", "road",  "summer",  "gold",  "angel", "storm", "wild"};
    constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937 rng(20240613u);
    std::vector<Values> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Values v;
        const unsigned words = 1 + rng() % 3;
        for (unsigned w = 0; w < words; ++w) {
            if (w) v.name += u' ';
            v.name += QString::fromUtf8(kWords[rng() % kWordCount]);
        }
        v.artist = QStringLiteral("Artist %1").arg(rng() % 3000);
        v.album = QStringLiteral("Album %1").arg(rng() % 8);
        if (rng() % 4 == 0) v.rendition = QStringLiteral("Live");
        v.track = long(1 + rng() % 12);
        out.push_back(v);
    }
    return out;
}

void Fill(CSong* song, const Values& v) {
    CMeta* meta = song->GetMeta();
    meta->SetValue(FourCC("name"), SuperString(v.name));
    meta->SetValue(FourCC("arts"), SuperString(v.artist));
    meta->SetValue(FourCC("albm"), SuperString(v.album));
    if (!v.rendition.isEmpty()) meta->SetValue(FourCC("rdtn"), SuperString(v.rendition));
    meta->SetValue(FourCC("trak"), v.track);
}

CSongDatabase* s_db = nullptr;
std::vector<Values> s_values;

void BuildLibrary() {
    s_db = new CSongDatabase;
    CPlayList* library = new_CPlayLstP(s_db, kSourceDB_LIBRARY, nullptr, 1);
    s_db->AddPlayList(library);
    s_values = MakeValues(SongCount());
    std::vector<unsigned long> ids;
    {
        // Filled in bulk: no reactions.
        CSongDatabase::ScMutexFlag adding(&s_db->i_addingToLibB, true);
        for (const Values& v : s_values) {
            auto* song = new CSong(s_db, static_cast<unsigned long>(-1), kBoolValue_False);
            Fill(song, v);
            ids.push_back(s_db->AddSong(song, song->GetSongID()));
        }
    }
    library->AddItemVec(ids);
    // The name-sorted list is built once, before timing starts.
    s_db->FindMatchingSong(s_db->GetSong_NoIdle(ids.front()), nullptr, kFindMatch_NameArtistAlbum, false,
                           kSourceDB_LIBRARY);
}

void BM_SongOfTheLibrary(benchmark::State& state) {
    std::vector<unsigned long> ids;
    s_db->GetAllSongsVec(ids);
    std::mt19937 rng(7u);
    size_t found = 0;
    for (auto _ : state) {
        CSong* song = s_db->GetSong_NoIdle(ids[rng() % ids.size()]);
        found += s_db->FindMatchingSong(song, nullptr, kFindMatch_NameArtistAlbum, false, kSourceDB_LIBRARY) != nullptr;
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_SongOutsideTheLibrary(benchmark::State& state) {
    std::mt19937 rng(11u);
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* song = new CSong();
        {
            ScMetaFlag quiet(song->GetMeta()->i_suppressCBB, true);
            Fill(song, s_values[rng() % s_values.size()]);
        }
        state.ResumeTiming();
        found += s_db->FindMatchingSong(song, nullptr, kFindMatch_NameArtistAlbum, false, kSourceDB_LIBRARY) != nullptr;
        state.PauseTiming();
        delete song;
        state.ResumeTiming();
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

BENCHMARK(BM_SongOfTheLibrary)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SongOutsideTheLibrary)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // The search's log line would go to the user's log.
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    BenchApp bench(argc, argv);
    CMetaManager::PreAllocate();
    BuildLibrary();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The process's end reclaims the library.
    std::_Exit(0);
}
