// Converting Windows-1252 text to and from UTF-8, the cost every Qt and file-name
// boundary pays.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/cp1252.h"

// Measures the conversion between Windows-1252 and UTF-8 in both directions on one generated
// 4096-byte sample, prepared before the timing loop.
static std::string SampleAnsi() {
    std::string s;
    for (int i = 0; i < 4096; ++i) s += static_cast<char>(i % 7 == 0 ? 0xE4 : 'a' + i % 26);
    return s;
}

static void BM_Cp1252ToUtf8(benchmark::State& state) {
    const std::string ansi = SampleAnsi();
    for (auto _ : state) benchmark::DoNotOptimize(rtl::Cp1252ToUtf8(ansi));
    state.SetBytesProcessed(state.iterations() * ansi.size());
}
BENCHMARK(BM_Cp1252ToUtf8);

static void BM_Utf8ToCp1252(benchmark::State& state) {
    const std::string utf8 = rtl::Cp1252ToUtf8(SampleAnsi());
    for (auto _ : state) benchmark::DoNotOptimize(rtl::Utf8ToCp1252(utf8));
    // Throughput counts UTF-8 input bytes: 586 of the 4096 sample bytes are 0xE4 and take two
    // bytes each, giving 4682.
    state.SetBytesProcessed(state.iterations() * utf8.size());
}
BENCHMARK(BM_Utf8ToCp1252);
