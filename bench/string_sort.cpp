// Sorting song titles: pairwise comparison through the case-insensitive
// string ordering against ICU sort keys made once per title.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include "SortKeysBench.h"
#include "foundation/SuperString.h"

namespace {

constexpr size_t kTitleCount = 100000;

// Deterministic titles: mixed case, accented letters, numbers that sort
// numerically ("Track 7" before "Track 12"), and about one in twenty a
// duplicate of an earlier title.
const std::vector<SuperString>& Titles() {
    static const std::vector<SuperString> titles = [] {
        static const char* const kWords[] = {
            "love",   "Night",    "DANCING", "café",    "Über",  "niño",  "Søren", "été",
            "mañana", "fröhlich", "Queen",   "heart",   "blue",  "Zoë",   "émile", "ÅRHUS",
            "river",  "Stay",     "Crème",   "brûlée",  "señor", "Ölfen", "ice",   "Ångström",
            "the",    "A",        "my",      "Forever", "çava",  "Dream", "øre",   "Ünter",
        };
        constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
        std::mt19937 rng(20240611u);
        std::vector<SuperString> out;
        out.reserve(kTitleCount);
        while (out.size() < kTitleCount) {
            if (!out.empty() && rng() % 20 == 0) {
                out.push_back(out[rng() % out.size()]);
                continue;
            }
            QString title;
            const unsigned words = 1 + rng() % 4;
            for (unsigned w = 0; w < words; ++w) {
                if (w) title += u' ';
                title += QString::fromUtf8(kWords[rng() % kWordCount]);
            }
            switch (rng() % 5) {
            case 0:
                title = title.toUpper();
                break;
            case 1:
                title = title.toLower();
                break;
            case 2:
                title = QStringLiteral("Track %1 ").arg(1 + rng() % 40) + title;
                break;
            case 3:
                title += QStringLiteral(" (Part %1)").arg(1 + rng() % 12);
                break;
            default:
                break;
            }
            out.emplace_back(title);
        }
        return out;
    }();
    return titles;
}

// The collator that matches the case-insensitive comparison: numeric
// ordering on, secondary strength (letters and accents count, case does not),
// the same choice our string comparisons make for "case-insensitive".
UCollator* OpenCollator() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = ucol_open(uloc_getDefault(), &status);
    ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(coll, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setStrength(coll, UCOL_SECONDARY);
    return U_SUCCESS(status) ? coll : nullptr;
}

using KeyedTitle = KeyedItem;

std::vector<KeyedTitle> MakeKeys(UCollator* coll, const std::vector<SuperString>& titles) {
    std::vector<KeyedTitle> keys;
    keys.reserve(titles.size());
    std::vector<uint8_t> buf(256);
    for (size_t i = 0; i < titles.size(); ++i) {
        const QString text = CFStringToQString(titles[i].ref());
        const auto* units = reinterpret_cast<const UChar*>(text.constData());
        const auto count = static_cast<int32_t>(text.size());
        int32_t n = ucol_getSortKey(coll, units, count, buf.data(), static_cast<int32_t>(buf.size()));
        if (n > static_cast<int32_t>(buf.size())) {
            buf.resize(static_cast<size_t>(n));
            n = ucol_getSortKey(coll, units, count, buf.data(), n);
        }
        // Keys end in a zero byte that the comparison does not need.
        keys.emplace_back(std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n - 1)),
                          static_cast<uint32_t>(i));
    }
    return keys;
}

void BM_SortWithStringLess(benchmark::State& state) {
    const std::vector<SuperString>& titles = Titles();
    std::vector<SuperString> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = titles;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), Sort_Str_LessThan(false, false));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * titles.size()));
}

// Keys made inside the timed region: the whole cost of sorting this way.
void BM_SortWithIcuSortKeys(benchmark::State& state) {
    const std::vector<SuperString>& titles = Titles();
    UCollator* coll = OpenCollator();
    if (!coll) {
        state.SkipWithError("no collator");
        return;
    }
    for (auto _ : state) {
        std::vector<KeyedTitle> keys = MakeKeys(coll, titles);
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
        state.PauseTiming();
        keys = {};
        state.ResumeTiming();
    }
    ucol_close(coll);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * titles.size()));
}

// Keys made once in set-up: the cost of the sort alone.
void BM_SortPrecomputedIcuSortKeys(benchmark::State& state) {
    const std::vector<SuperString>& titles = Titles();
    UCollator* coll = OpenCollator();
    if (!coll) {
        state.SkipWithError("no collator");
        return;
    }
    const std::vector<KeyedTitle> keys = MakeKeys(coll, titles);
    ucol_close(coll);
    SortPrecomputedKeys(state, keys);
}

BENCHMARK(BM_SortWithStringLess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortWithIcuSortKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortPrecomputedIcuSortKeys)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // As the program does before any text is made.
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    Titles(); // made before timing starts

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
