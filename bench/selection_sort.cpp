// Sorting a selection of 100,000 playlist items in memory by 'name' and by
// 'arts' (the merge sort with the playlist's comparison, as a column click
// does; first, and again once the values keep their collation keys and the
// list the values), beside std::sort of the same items by ICU sort keys made
// beforehand (the anchor of a click again) and ICU making those keys and
// sorting them (the anchor of a first click); and searching them in memory
// for one word. Goals: each click within 2x of its anchor.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "SortKeysBench.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "playlists/CP_SortKeys.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// SELECTION_SORT_ITEMS overrides the count, for profiling.
size_t ItemCount() {
    const char* env = std::getenv("SELECTION_SORT_ITEMS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t{100000};
}

const UInt32 kName = FourCC("name");
const UInt32 kArtist = FourCC("arts");
const UInt32 kAlbum = FourCC("albm");

CSongDatabase* s_db = nullptr;
CPlayList* s_list = nullptr;

// Deterministic songs: titles of one to three words from a pool (mixed case,
// accents, numbers), artists from a pool of 3,000, albums from eight.
void BuildList() {
    static const char* const kWords[] = {"love",  "Night", "DANCING", "café",   "Über",  "niño", "heart",
                                         "blue",  "river", "Stay",    "crazy",  "sweet", "été",  "fire",
                                         "rain",  "home",  "light",   "mañana", "gold",  "Zoë",  "wild"};
    constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937 rng(20240614u);
    s_db = new CSongDatabase;
    s_list = new_CPlayLstP(s_db, kSourceDB_SMART, "Bench", static_cast<unsigned long>(-1));
    s_db->AddPlayList(s_list);
    std::vector<unsigned long> ids;
    {
        CSongDatabase::ScMutexFlag adding(&s_db->i_addingToLibB, true);
        for (size_t i = 0; i < ItemCount(); ++i) {
            QString name;
            const unsigned words = 1 + rng() % 3;
            for (unsigned w = 0; w < words; ++w) {
                if (w) name += u' ';
                name += QString::fromUtf8(kWords[rng() % kWordCount]);
            }
            if (rng() % 3 == 0) name += QStringLiteral(" %1").arg(1 + rng() % 30);
            auto* song = new CSong(s_db, static_cast<unsigned long>(-1), kBoolValue_False);
            CMeta* meta = song->GetMeta();
            meta->SetValue(kName, SuperString(name));
            meta->SetValue(kArtist, SuperString(QStringLiteral("Artist %1").arg(rng() % 3000)));
            meta->SetValue(kAlbum, SuperString(QStringLiteral("Album %1").arg(rng() % 8)));
            ids.push_back(s_db->AddSong(song, song->GetSongID()));
        }
    }
    s_list->AddItemVec(ids);
}

// Every song's value of the key made anew, holding the same text: no value
// has its collation key yet and the list knows none of them, as after the
// library is read.
void RenewValues(UInt32 key) {
    CP_SortKeys::Forget(s_list);
    CSongDatabase::ScMutexFlag adding(&s_db->i_addingToLibB, true);
    SDB_Selection all(s_list);
    s_list->GetAsSelection(&all);
    for (uint64_t id : all.GetItemVec()) {
        CMeta* meta = all.GetSongByPLI(id, true)->GetMeta();
        const SuperString text = meta->GetAsString(key);
        meta->DeleteData(key, false);
        meta->SetValue(key, text);
    }
}

// Times sorts of the whole list by the key from the list's own order, each
// after `prepare` (untimed).
template <class Prepare>
void TimeSorts(benchmark::State& state, UInt32 key, Prepare prepare) {
    SDB_Selection start(s_list);
    s_list->GetAsSelection(&start);
    start.GetSortSpec().Init(CM_Key_NONE, true);
    SDB_Selection sel(s_list);
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        sel = start;
        state.ResumeTiming();
        sel.Sort(key, true, true);
        benchmark::DoNotOptimize(sel.GetItemVec().data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * start.size()));
}

// A first click on the column: no value has its key, the list has kept none.
void BM_SortSelection(benchmark::State& state, UInt32 key) {
    TimeSorts(state, key, [key] { RenewValues(key); });
}

// A click on a column sorted by before: the values keep their collation
// keys and the list the values its items read.
void BM_SortSelectionAgain(benchmark::State& state, UInt32 key) {
    SDB_Selection warm(s_list);
    s_list->GetAsSelection(&warm);
    warm.Sort(key, true, true);
    TimeSorts(state, key, [] {});
}

// A click on a column sorted by before, after one song's value of the key
// was edited: the list takes each value it kept from the value itself.
void BM_SortSelectionAfterAnEdit(benchmark::State& state, UInt32 key) {
    SDB_Selection warm(s_list);
    s_list->GetAsSelection(&warm);
    warm.Sort(key, true, true);
    CMeta* edited = warm.GetSongByPLI(warm.GetItemVec().front(), true)->GetMeta();
    const SuperString texts[2] = {edited->GetAsString(key),
                                  SuperString(QString::fromUtf8(edited->GetAsString(key).utf8_cstr()) + QStringLiteral(" *"))};
    size_t edits = 0;
    TimeSorts(state, key, [&] {
        CSongDatabase::ScMutexFlag adding(&s_db->i_addingToLibB, true);
        edited->SetValue(key, texts[++edits % 2]);
    });
}

// One byte string per item: the sort keys of the spec's chain, each after a
// presence byte and with its terminating zero.
std::vector<KeyedItem> MakeSortKeys(UInt32 key) {
    std::string locale = uloc_getDefault();
    if (locale.rfind("en_US_POSIX", 0) == 0) locale.clear();
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = ucol_open(locale.c_str(), &status);
    ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setStrength(coll, CFGetDiacriticInsensitive() ? UCOL_PRIMARY : UCOL_SECONDARY);
    CM_SortSpec spec;
    spec.Init(key, true);
    std::vector<KeyedItem> keys;
    std::vector<uint8_t> buf(256);
    SDB_Selection all(s_list);
    s_list->GetAsSelection(&all);
    for (uint64_t id : all.GetItemVec()) {
        CSong* song = all.GetSongByPLI(id, true);
        std::string bytes;
        for (UInt32 k : spec.GetKeys()) {
            if (!song->GetMeta()->ContainsKey(k)) {
                bytes += '\x01';
                continue;
            }
            bytes += '\x02';
            const QString text = CFStringToQString(song->GetMeta()->GetAsString(k).ref());
            const auto* units = reinterpret_cast<const UChar*>(text.constData());
            int32_t n = ucol_getSortKey(coll, units, int32_t(text.size()), buf.data(), int32_t(buf.size()));
            if (n > int32_t(buf.size())) {
                buf.resize(size_t(n));
                n = ucol_getSortKey(coll, units, int32_t(text.size()), buf.data(), n);
            }
            bytes.append(reinterpret_cast<const char*>(buf.data()), size_t(n));
        }
        keys.emplace_back(std::move(bytes), uint32_t(id));
    }
    ucol_close(coll);
    return keys;
}

void BM_StdSortPrecomputedKeys(benchmark::State& state, UInt32 key) {
    SortPrecomputedKeys(state, MakeSortKeys(key));
}

// The anchor of a first click: ICU making every item's keys from its texts,
// then std::sort of them.
void BM_IcuKeysAndSort(benchmark::State& state, UInt32 key) {
    for (auto _ : state) {
        std::vector<KeyedItem> keys = MakeSortKeys(key);
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ItemCount()));
}

void BM_SearchOneWord(benchmark::State& state) {
    SDB_Selection all(s_list);
    s_list->GetAsSelection(&all);
    size_t found = 0;
    for (auto _ : state) {
        std::vector<UInt32> columns = {kName, kArtist, kAlbum};
        FilterData job(s_list, CM_SortSpec(), columns, SuperString("love"), false);
        found = 0;
        for (uint64_t id : all.GetItemVec()) found += !job(id);
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

BENCHMARK_CAPTURE(BM_SortSelection, name, kName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SortSelectionAgain, name, kName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SortSelectionAfterAnEdit, name, kName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StdSortPrecomputedKeys, name, kName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_IcuKeysAndSort, name, kName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SortSelection, arts, kArtist)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SortSelectionAgain, arts, kArtist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SortSelectionAfterAnEdit, arts, kArtist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StdSortPrecomputedKeys, arts, kArtist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_IcuKeysAndSort, arts, kArtist)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchOneWord)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    BenchApp bench(argc, argv);
    CMetaManager::PreAllocate();
    BuildList();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The process's end reclaims the library.
    std::_Exit(0);
}
