#pragma once
// How long a seeded fuzz or differential test runs. In the suite: its fixed
// count from its fixed seed. BELVORA_FUZZ_ITERATIONS=n runs n instead, by
// hand, from a random seed; BELVORA_FUZZ_SEED=s fixes the seed (to repeat a
// run). A run changed by either prints its seed and count.

#include <cstdio>
#include <cstdlib>
#include <random>

namespace testsupport {

struct FuzzRun {
    int Count;
    unsigned Seed;
};

inline FuzzRun FuzzRunFromEnvironment(int count, unsigned seed) {
    FuzzRun run{count, seed};
    const char* iterations = std::getenv("BELVORA_FUZZ_ITERATIONS");
    const char* given = std::getenv("BELVORA_FUZZ_SEED");
    if (iterations != nullptr) {
        run.Count = std::atoi(iterations);
        run.Seed = static_cast<unsigned>(std::random_device{}());
    }
    if (given != nullptr) run.Seed = static_cast<unsigned>(std::atoll(given));
    if (iterations != nullptr || given != nullptr) std::printf("seed %u: %d\n", run.Seed, run.Count);
    return run;
}

}  // namespace testsupport
