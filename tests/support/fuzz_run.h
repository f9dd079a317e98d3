#pragma once
// How long a seeded fuzz or differential test runs. In the suite: its fixed
// count from its fixed seed. BELVORA_FUZZ_ITERATIONS=n runs n instead, by
// hand, from a random seed; BELVORA_FUZZ_SEED=s fixes the seed (to repeat a
// run). A run changed by either prints its seed and count. A value that is
// no whole number in range fails the test (and runs nothing): a typing error
// must not pass for a run.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace testsupport {

struct FuzzRun {
    int Count;
    unsigned Seed;
};

// The environment variable as a whole decimal number in [0, most]; nothing
// when it is not set. A value that is no such number is a test failure, and
// sets bad.
inline std::optional<unsigned long long> EnvironmentNumber(const char* name,
                                                           unsigned long long most, bool& bad) {
    const char* text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    const std::string value = text;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
    const bool digits =
        !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || errno != 0 || end != value.c_str() + value.size() || number > most) {
        ADD_FAILURE() << name << "=\"" << value << "\" is no number from 0 to " << most;
        bad = true;
        return std::nullopt;
    }
    return number;
}

inline FuzzRun FuzzRunFromEnvironment(int count, unsigned seed) {
    FuzzRun run{count, seed};
    bool bad = false;
    const auto iterations =
        EnvironmentNumber("BELVORA_FUZZ_ITERATIONS", std::numeric_limits<int>::max(), bad);
    const auto given =
        EnvironmentNumber("BELVORA_FUZZ_SEED", std::numeric_limits<unsigned>::max(), bad);
    if (bad) return FuzzRun{0, seed};
    if (iterations.has_value()) {
        run.Count = static_cast<int>(*iterations);
        run.Seed = static_cast<unsigned>(std::random_device{}());
    }
    if (given.has_value()) run.Seed = static_cast<unsigned>(*given);
    if (iterations.has_value() || given.has_value()) {
        std::printf("seed %u: %d\n", run.Seed, run.Count);
    }
    return run;
}

}  // namespace testsupport
