// The collation compare that every index key compare runs through, side by side
// with SQLite's case-insensitive compare on the same keys.
//
// The keys are German surnames with umlauts and ß; a sorted run of them is
// compared pairwise, as a B-tree search does along a node.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/collation.h"
#include "platform/rtl/cp1252.h"

namespace {

// Three benchmarks walk the same sorted list of 4096 keys and compare each key after the first
// with the one before it, 4095 compares a pass. The keys are built, and for the wide variant
// converted to UTF-16, before the timed loop, so that only the compares are measured. Each pass
// adds up the compare results and hands the sum to DoNotOptimize, which keeps the calls from being
// dropped as unused.
std::vector<std::string> SampleKeys() {
    // A literal is split where the letter after the escape is itself a hex digit: \xF6 followed
    // directly by "de" would be read as one longer escape.
    const char* stems[] = {"M\xFCller",
                           "Meier",
                           "Schmidt",
                           "Schr\xF6"
                           "der",
                           "Wei\xDF",
                           "Gro\xDF"
                           "mann",
                           "B\xE4"
                           "cker",
                           "Hoffmann",
                           "Sch\xE4"
                           "fer"};
    // The fixed seed gives all three benchmarks the same keys in every run.
    std::mt19937 random(42);
    std::vector<std::string> keys;
    for (int k = 0; k < 4096; ++k) {
        std::string key = stems[random() % std::size(stems)];
        key += ' ';
        for (int n = 0; n < 6; ++n) key += static_cast<char>('a' + random() % 26);
        keys.push_back(key);
    }
    // With nine stems for 4096 keys, neighbours mostly share the stem and differ only in the
    // random letters, so a compare has to get through the common beginning first.
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return zad::CollateCompare(a, b) < 0;
    });
    return keys;
}

void BM_CollateCompareBuf(benchmark::State& state) {
    const std::vector<std::string> keys = SampleKeys();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 1; k < keys.size(); ++k) {
            const std::string& a = keys[k - 1];
            const std::string& b = keys[k];
            sum += zad::CollateCompareBuf(a.data(), b.data(), static_cast<int32_t>(a.size()), 0,
                                          static_cast<int32_t>(b.size()));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (keys.size() - 1));
}
BENCHMARK(BM_CollateCompareBuf);

void BM_SqliteStrnicmp(benchmark::State& state) {
    const std::vector<std::string> keys = SampleKeys();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 1; k < keys.size(); ++k) {
            const std::string& a = keys[k - 1];
            const std::string& b = keys[k];
            // The length reaches one past the shorter key, so that its terminating zero takes
            // part; otherwise a key that is the beginning of the other would count as equal. Sizes
            // 12 and 14 give 13, and data() of a std::string is readable up to that zero.
            sum += sqlite3_strnicmp(a.data(), b.data(),
                                    static_cast<int>(std::min(a.size(), b.size()) + 1));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (keys.size() - 1));
}
BENCHMARK(BM_SqliteStrnicmp);

void BM_CollateCompareBufW(benchmark::State& state) {
    std::vector<std::u16string> keys;
    for (const std::string& key : SampleKeys()) keys.push_back(rtl::AnsiToWide(key));
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 1; k < keys.size(); ++k) {
            const std::u16string& a = keys[k - 1];
            const std::u16string& b = keys[k];
            sum += zad::CollateCompareBufW(a.data(), b.data(), static_cast<int32_t>(a.size()), 0,
                                           static_cast<int32_t>(b.size()));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (keys.size() - 1));
}
BENCHMARK(BM_CollateCompareBufW);

}  // namespace
