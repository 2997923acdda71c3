// Searching, sorting and summing up the library list of a song store of
// 100,000 songs: one- and two-word searches (p50 and p95; answered by the
// search cache, by the statement through the trigram index, and by the
// statement scanning, as the store answers all three ways; and the cache's
// reading in), the library sorted by 'name' and by 'arts', and one summary
// pass; and one-word searches while a song is renamed between every two;
// and the resident memory the process peaked at. The store is removed at
// the end.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "foundation/Log.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlaylistSummary.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "storage/SVSearchCache.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 K(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// SEARCH_SORT_SONGS overrides the count, for profiling; SEARCH_SORT_PRAGMAS
// ("name=value;...") sets the store's connection up otherwise before timing;
// SEARCH_SORT_CHANGING=1 times only the searches while the store changes.
long SongCount() {
    const char* env = std::getenv("SEARCH_SORT_SONGS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? n : 100000;
}

// Pseudo-words of two or three syllables: a word names about a hundred
// songs, as the words of a real library do.
std::vector<std::string> Vocabulary() {
    static const char* const kSyllables[] = {"ka", "lo", "mi", "ra", "to", "ne", "su", "vi", "da", "po",
                                             "le", "ni", "ro", "ma", "te", "bu", "si", "go", "fe", "zu"};
    std::vector<std::string> words;
    for (const char* a : kSyllables)
        for (const char* b : kSyllables) {
            words.push_back(std::string(a) + b);
            for (const char* c : {"n", "r", "s", "l", "x"}) words.push_back(std::string(a) + b + c);
        }
    return words;
}

void Fill(SVDatabase* db, long count, const std::vector<std::string>& words) {
    std::mt19937 rng(20260101u);
    db->begin();
    for (long id = 1; id <= count; ++id) {
        std::string name;
        for (unsigned w = 0, n = 1 + rng() % 3; w < n; ++w) name += (w ? " " : "") + words[rng() % words.size()];
        std::string artist = words[rng() % words.size()] + " " + words[rng() % words.size()];
        artist[0] = char(std::toupper(artist[0]));
        const std::string album = words[rng() % words.size()] + " " + std::to_string(rng() % 20);
        db->Exec("INSERT INTO song(soID, `name`, `arts`, `albm`, `drtn`, `SIZE`) VALUES(?, ?, ?, ?, ?, ?)",
                 csql::Binds{qlonglong(id), QString::fromStdString(name), QString::fromStdString(artist),
                             QString::fromStdString(album), int(9000 + rng() % 9000), int(3000000 + rng() % 4000000)});
        db->Exec("INSERT INTO playlist(plID, piIx, soID, stIx) VALUES(1, ?, ?, ?)",
                 csql::Binds{qlonglong(id), qlonglong(id), qlonglong(id)});
    }
    // The search rows as the store writes them; the index follows their
    // lookup rows.
    for (const char* key : {"name", "arts", "albm"})
        db->Exec(SuperString("INSERT INTO search(soid, column, text) SELECT soID, '") + SuperString(key) +
                 SuperString("', `") + SuperString(key) + SuperString("` FROM song"));
    db->Exec("INSERT INTO lookup(searchid, soID, column) SELECT rowid, soid, column FROM search");
    db->commit();
}

// The calling thread's CPU time in seconds: on a busy machine the wall time
// also holds the waits for a core.
double CpuNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Percentiles {
    double p50, p95;       // wall
    double cpu50, cpu95;   // CPU
    size_t found;
};

enum class Way { Cached, Indexed, Scanned };

Percentiles TimeSearches(SVDatabase* db, CPlayList* list, const std::vector<std::vector<std::string>>& queries,
                         Way way) {
    CM_SortSpec spec;
    spec.Init(K("name"), true);
    std::vector<double> times, cpu;
    size_t found = 0;
    db->UseSearchIndex(way != Way::Scanned);
    db->UseSearchCache(way == Way::Cached);
    for (const auto& words : queries) {
        std::vector<UInt32> columns{K("name"), K("arts"), K("albm")};
        FilterData job(list, spec, columns, SuperString("q"), false);
        job.i_tokens.clear();
        for (const std::string& word : words) {
            FilterToken token;
            token.i_utf8 = word;
            job.i_tokens.push_back(token);
        }
        // One record for every search: a record is deleted only by the task
        // manager.
        static CPW_TaskRec* s_task = new CPW_TaskRec(SuperString("Searching").ref(), nullptr);
        job.i_taskRecP = s_task;
        std::vector<uint64_t> items;
        const double start = Now(), cpuStart = CpuNow();
        db->Search(job, items, nullptr);
        cpu.push_back(CpuNow() - cpuStart);
        times.push_back(Now() - start);
        found += items.size();
        // The posted filter, as the main thread takes it.
        QCoreApplication::processEvents();
    }
    db->UseSearchIndex(true);
    db->UseSearchCache(true);
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2] * 1e3, times[times.size() * 95 / 100] * 1e3, cpu[cpu.size() / 2] * 1e3,
            cpu[cpu.size() * 95 / 100] * 1e3, found / queries.size()};
}

double TimeSort(SVDatabase* db, UInt32 key) {
    CM_SortSpec spec;
    spec.Init(key, true);
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        std::vector<uint64_t> order;
        const double start = Now();
        db->Sort(1, spec, order);
        times.push_back(Now() - start);
    }
    return Median(times) * 1e3;
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    CThreads::Preallocate();
    QCoreApplication app(argc, argv);
    Delivery delivery;
    app.installEventFilter(&delivery);
    auto* state = new CAppState;
    new CThreads;
    state->CompleteStartup();
    CMetaManager::PreAllocate();

    QTemporaryDir folder;
    const long count = SongCount();
    SVDatabase* db = new SVDatabase(SuperString(folder.filePath("Songs.vsql")), false);
    const std::vector<std::string> words = Vocabulary();
    const double fillStart = Now();
    Fill(db, count, words);
    std::printf("store of %ld songs filled in %.1f s\n", count, Now() - fillStart);
    if (const char* pragmas = std::getenv("SEARCH_SORT_PRAGMAS"))
        for (const QString& pragma : QString::fromUtf8(pragmas).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            std::printf("PRAGMA %s: %s\n", pragma.toUtf8().constData(),
                        db->Exec(SuperString(QStringLiteral("PRAGMA ") + pragma)).IsOk() ? "set" : "failed");

    CPlayList library(nullptr, kSourceDB_LIBRARY, nullptr, 1);
    std::mt19937 rng(99u);
    std::vector<std::vector<std::string>> one, two;
    for (int i = 0; i < 300; ++i) {
        one.push_back({words[rng() % words.size()]});
        two.push_back({words[rng() % words.size()].substr(0, 3), words[rng() % words.size()]});
    }
    // The cache reads the store in at the second search after a change
    // (the first leaves it to the statement): once, timed on its own.
    const std::shared_ptr<SVSearchCache> cache = SVSearchCache::For(*db);
    {
        const std::vector<std::vector<std::string>> first{one.front()};
        TimeSearches(db, &library, first, Way::Cached);
        const Percentiles reading = TimeSearches(db, &library, first, Way::Cached);
        std::printf("search cache read in: %.1f ms (CPU %.1f ms), %ld time(s)\n", reading.p50, reading.cpu50,
                    cache->Reads());
    }
    const long answeredBefore = cache->Answered();
    const bool onlyChanging = std::getenv("SEARCH_SORT_CHANGING") != nullptr;
    for (const auto& [label, queries] : {std::pair{"one word", &one}, std::pair{"two words", &two}}) {
        if (onlyChanging) break;
        const Percentiles cached = TimeSearches(db, &library, *queries, Way::Cached);
        const Percentiles indexed = TimeSearches(db, &library, *queries, Way::Indexed);
        const Percentiles scanned = TimeSearches(db, &library, *queries, Way::Scanned);
        std::printf("search, %-9s cached:  p50 %7.3f ms  p95 %7.3f ms  (CPU p50 %7.3f  p95 %7.3f; "
                    "%zu found on average)\n",
                    label, cached.p50, cached.p95, cached.cpu50, cached.cpu95, cached.found);
        std::printf("search, %-9s indexed: p50 %7.3f ms  p95 %7.3f ms  (CPU p50 %7.3f  p95 %7.3f; "
                    "%zu found on average)\n",
                    label, indexed.p50, indexed.p95, indexed.cpu50, indexed.cpu95, indexed.found);
        std::printf("search, %-9s scanned: p50 %7.3f ms  p95 %7.3f ms  (CPU p50 %7.3f  p95 %7.3f)\n", label,
                    scanned.p50, scanned.p95, scanned.cpu50, scanned.cpu95);
    }
    std::printf("searches answered by the cache: %ld of %zu\n", cache->Answered() - answeredBefore,
                one.size() + two.size());
    // While the store changes: a song renamed between every two one-word
    // searches. The cache follows each change; read anew after each change,
    // as it was before it followed them (then the first search after a
    // change is the statement's and the second reads the cache in); and the
    // statement through the index, the anchor.
    for (const auto& [label, way, follow, searches] :
         {std::tuple{"following", Way::Cached, true, 300}, std::tuple{"read anew", Way::Cached, false, 20},
          std::tuple{"statement", Way::Indexed, true, 300}}) {
        SVSearchCache::FollowRows(follow);
        std::vector<double> times, cpu, still;
        const long follows = cache->Follows(), reads = cache->Reads(), answered = cache->Answered();
        for (int search = 0; search < searches; ++search) {
            if (search % 2 == 0) {
                const long song = 1 + long(rng() % unsigned(count));
                const std::string name = words[rng() % words.size()] + " " + words[rng() % words.size()];
                db->SetValue(unsigned(song), K("name"), SuperString(name.c_str()), false);
            }
            const Percentiles one = TimeSearches(db, &library, {{words[rng() % words.size()]}}, way);
            times.push_back(one.p50);
            cpu.push_back(one.cpu50);
            if (search % 2 == 1) still.push_back(one.p50);
        }
        std::sort(still.begin(), still.end());
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("search while changing, one word, %-9s: p50 %7.3f ms  p95 %7.3f ms  max %8.3f ms  (CPU p95 %7.3f; "
                    "%d searches, %ld answered by the cache; %ld changes followed, %ld read-ins; the searches "
                    "with no change before them: p50 %.3f ms)\n",
                    label, times[times.size() / 2], times[times.size() * 95 / 100], times.back(),
                    cpu[cpu.size() * 95 / 100], searches, cache->Answered() - answered, cache->Follows() - follows,
                    cache->Reads() - reads, still[still.size() / 2]);
    }
    SVSearchCache::FollowRows(true);
    if (onlyChanging) {
        std::fflush(stdout);
        folder.remove();
        std::_Exit(0);
    }
    std::printf("sort by 'name': %.1f ms (median of 5)\n", TimeSort(db, K("name")));
    std::printf("sort by 'arts': %.1f ms (median of 5)\n", TimeSort(db, K("arts")));

    std::vector<double> passes;
    for (int run = 0; run < 5; ++run) {
        CPlaylistSummary summary(library);
        const double start = Now();
        std::vector<SummaryBlock> blocks;
        db->GetSummaryBlock(&library, blocks, std::string());
        summary.PLS_Start();
        summary.PLS_SummarizeBlock(blocks, true);
        summary.PLS_End(unsigned(blocks.size()));
        passes.push_back(Now() - start);
    }
    std::printf("summary pass: %.1f ms (median of 5)\n", Median(passes) * 1e3);
    std::printf("peak resident memory: %.0f MB\n", PeakResidentMB());
    std::fflush(stdout);
    // The store goes with the run; the process's end reclaims the rest.
    folder.remove();
    std::_Exit(0);
}
