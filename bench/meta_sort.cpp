// Sorting metadata records by artist, title and disc code: the containers'
// own comparison under a sort order (CM_SortSpec) at every comparison, and the
// records ranked once (CMetaRanks: a first sort, and again once the values
// keep their collation keys), against a plain std::sort of the same records
// by ICU sort keys made beforehand (the anchor of a sort again) and ICU making
// those keys and sorting them (the anchor of a first sort). Goals: each
// ranked sort within 2x of its anchor. Min and median of five runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include "SortKeysBench.h"
#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMetaRanks.h"
#include "songs/CSortSpec.h"

namespace {

// META_SORT_RECORDS overrides the count, for profiling under valgrind.
size_t RecordCount() {
    static const size_t count = [] {
        const char* env = std::getenv("META_SORT_RECORDS");
        const long n = env ? std::atol(env) : 0;
        return n > 0 ? static_cast<size_t>(n) : size_t{100000};
    }();
    return count;
}

const UInt32 kArtist = CharToOSType("arts");
const UInt32 kTitle = CharToOSType("name");
const UInt32 kDisc = CharToOSType("albm");
const UInt32 kKeys[] = {kArtist, kTitle, kDisc};

// Deterministic records: artists from a small pool so that ties fall through
// to the title and the disc code; mixed case, accents and numbers that sort
// numerically ("SC 7" before "SC 12").
const std::vector<std::unique_ptr<CMeta>>& Records() {
    static const std::vector<std::unique_ptr<CMeta>> records = [] {
        static const char* const kWords[] = {
            "love",   "Night",    "DANCING", "café",   "Über",  "niño",  "Søren", "été",
            "mañana", "fröhlich", "Queen",   "heart",  "blue",  "Zoë",   "émile", "ÅRHUS",
            "river",  "Stay",     "Crème",   "brûlée", "señor", "Ölfen", "ice",   "Ångström",
        };
        static const char* const kMakers[] = {"SC", "sf", "Zoom", "ÉLITE", "pop hits", "Chartbuster"};
        constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
        constexpr size_t kMakerCount = sizeof kMakers / sizeof kMakers[0];
        std::mt19937 rng(20240612u);
        auto words = [&](unsigned n) {
            QString text;
            for (unsigned w = 0; w < n; ++w) {
                if (w) text += u' ';
                text += QString::fromUtf8(kWords[rng() % kWordCount]);
            }
            switch (rng() % 4) {
            case 0:
                return text.toUpper();
            case 1:
                return text.toLower();
            case 2:
                return text + QStringLiteral(" %1").arg(1 + rng() % 30);
            default:
                return text;
            }
        };
        std::vector<QString> artists;
        for (int i = 0; i < 2000; ++i) artists.push_back(words(1 + rng() % 2));

        std::vector<std::unique_ptr<CMeta>> out;
        out.reserve(RecordCount());
        for (size_t i = 0; i < RecordCount(); ++i) {
            auto meta = std::make_unique<CMeta>();
            // About one record in fifty has no artist.
            if (rng() % 50) meta->SetValue(kArtist, SuperString(artists[rng() % artists.size()]));
            meta->SetValue(kTitle, SuperString(words(1 + rng() % 3)));
            const QString disc = QStringLiteral("%1 %2-%3")
                                     .arg(QString::fromUtf8(kMakers[rng() % kMakerCount]))
                                     .arg(1 + rng() % 9000)
                                     .arg(1 + rng() % 20, 2, 10, QChar(u'0'));
            meta->SetValue(kDisc, SuperString(disc));
            out.push_back(std::move(meta));
        }
        return out;
    }();
    return records;
}

std::vector<CMeta*> RecordPointers() {
    std::vector<CMeta*> v;
    for (const auto& r : Records()) v.push_back(r.get());
    return v;
}

// The collator that matches the system string order: numeric, and
// case-insensitive (secondary strength) or also accent-insensitive
// (primary) as the diacritic preference says.
UCollator* OpenCollator() {
    // The POSIX tailoring orders by code point; the comparison uses the root
    // order for it.
    std::string locale = uloc_getDefault();
    if (locale.rfind("en_US_POSIX", 0) == 0) locale.clear();
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        if (coll) ucol_close(coll);
        return nullptr;
    }
    ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(coll, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setStrength(coll, CFGetDiacriticInsensitive() ? UCOL_PRIMARY : UCOL_SECONDARY);
    if (U_SUCCESS(status)) return coll;
    ucol_close(coll);
    return nullptr;
}

using KeyedRecord = KeyedItem;

// One byte string per record: for each key a presence byte (missing sorts
// first), then its sort key with the terminating zero, which orders a key
// before every longer key it prefixes.
std::vector<KeyedRecord> MakeSortKeys(UCollator* coll) {
    std::vector<KeyedRecord> keys;
    keys.reserve(Records().size());
    std::vector<uint8_t> buf(256);
    for (size_t i = 0; i < Records().size(); ++i) {
        CMeta* meta = Records()[i].get();
        std::string key;
        for (UInt32 k : kKeys) {
            if (!meta->ContainsKey(k)) {
                key += '\x01';
                continue;
            }
            key += '\x02';
            const QString text = CFStringToQString(meta->GetAsString(k).ref());
            const auto* units = reinterpret_cast<const UChar*>(text.constData());
            const auto count = static_cast<int32_t>(text.size());
            int32_t n = ucol_getSortKey(coll, units, count, buf.data(), static_cast<int32_t>(buf.size()));
            if (n > static_cast<int32_t>(buf.size())) {
                buf.resize(static_cast<size_t>(n));
                n = ucol_getSortKey(coll, units, count, buf.data(), n);
            }
            key.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
        }
        keys.emplace_back(std::move(key), static_cast<uint32_t>(i));
    }
    return keys;
}

void BM_SortBySortSpec(benchmark::State& state) {
    const std::vector<CMeta*> records = RecordPointers();
    CM_SortSpec spec;
    spec.Init(kArtist, true); // artist, then title, then disc code
    std::vector<CMeta*> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = records;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [&](CMeta* a, CMeta* b) { return a->Compare(b, spec) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

void BM_SortPrecomputedIcuSortKeys(benchmark::State& state) {
    UCollator* coll = OpenCollator();
    if (!coll) {
        state.SkipWithError("no collator");
        return;
    }
    const std::vector<KeyedRecord> keys = MakeSortKeys(coll);
    ucol_close(coll);
    SortPrecomputedKeys(state, keys);
}

// Every record's values of the chain made anew, holding the same texts: no
// value keeps its collation key yet, as after the library is read.
void RenewValues() {
    for (const auto& r : Records())
        for (UInt32 k : kKeys) {
            if (!r->ContainsKey(k)) continue;
            const SuperString text = r->GetAsString(k);
            r->DeleteData(k, false);
            r->SetValue(k, text);
        }
}

// Ranked once (CMetaRanks): a first sort, the values making their keys.
void BM_RankBySortSpecFirst(benchmark::State& state) {
    const std::vector<CMeta*> records = RecordPointers();
    CM_SortSpec spec;
    spec.Init(kArtist, true);
    std::vector<CMeta*> v;
    for (auto _ : state) {
        state.PauseTiming();
        RenewValues();
        v = records;
        state.ResumeTiming();
        CMetaRanks::Sort(v, spec);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

// Ranked once again: the values keep their keys.
void BM_RankBySortSpecAgain(benchmark::State& state) {
    const std::vector<CMeta*> records = RecordPointers();
    CM_SortSpec spec;
    spec.Init(kArtist, true);
    std::vector<CMeta*> v = records;
    CMetaRanks::Sort(v, spec);
    for (auto _ : state) {
        state.PauseTiming();
        v = records;
        state.ResumeTiming();
        CMetaRanks::Sort(v, spec);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}

// The anchor of a first sort: ICU making the keys from the texts, then
// std::sort of them.
void BM_IcuKeysAndSort(benchmark::State& state) {
    UCollator* coll = OpenCollator();
    if (!coll) {
        state.SkipWithError("no collator");
        return;
    }
    for (auto _ : state) {
        std::vector<KeyedRecord> keys = MakeSortKeys(coll);
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    ucol_close(coll);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Records().size()));
}

double Min(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_SortBySortSpec)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_RankBySortSpecFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_IcuKeysAndSort)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_RankBySortSpecAgain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_SortPrecomputedIcuSortKeys)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min);

// Both ways must give the same order for the figures to be comparable: the
// count of neighbours in the sort-key order that the record comparison would
// swap is printed.
void CheckSameOrder() {
    UCollator* coll = OpenCollator();
    if (!coll) return;
    std::vector<KeyedRecord> keys = MakeSortKeys(coll);
    ucol_close(coll);
    std::sort(keys.begin(), keys.end());
    CM_SortSpec spec;
    spec.Init(kArtist, true);
    size_t swapped = 0;
    for (size_t i = 1; i < keys.size(); ++i) {
        CMeta* before = Records()[keys[i - 1].second].get();
        CMeta* after = Records()[keys[i].second].get();
        if (before->Compare(after, spec) > 0) ++swapped;
    }
    std::fprintf(stderr, "neighbours the two orders disagree on: %zu of %zu\n", swapped, keys.size() - 1);
}

} // namespace

int main(int argc, char** argv) {
    // As the program does before any text is made and at start-up.
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    CMetaManager::PreAllocate();
    Records(); // made before timing starts
    CheckSameOrder();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
