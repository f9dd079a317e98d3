#pragma once
// Google Benchmark's console table, then each named pair of benchmarks (the
// engine's and SQLite's) as one comparison line, from each benchmark's mean
// time per iteration: wall time, and the CPU time Google Benchmark measured.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"

namespace bench_support {

struct BenchmarkPair {
    const char* what;
    const char* engine;  // the benchmarks' name prefixes
    const char* sqlite;
};

class PairReporter : public benchmark::ConsoleReporter {
public:
    explicit PairReporter(std::vector<BenchmarkPair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            // The adjusted times are in the benchmark's unit.
            const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
            times_[run.benchmark_name()] = {run.GetAdjustedRealTime() / perSecond,
                                            run.GetAdjustedCPUTime() / perSecond};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const BenchmarkPair& pair : pairs_) {
            PrintComparison(pair.what, Time(pair.engine), Time(pair.sqlite));
        }
    }

private:
    Times Time(const std::string& prefix) const {
        for (const auto& [name, times] : times_) {
            if (name.rfind(prefix, 0) == 0) return times;
        }
        return {};
    }

    std::vector<BenchmarkPair> pairs_;
    std::map<std::string, Times> times_;
};

// The main of a program whose pairs are reported so.
inline int RunWithPairs(int argc, char** argv, std::vector<BenchmarkPair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PairReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
