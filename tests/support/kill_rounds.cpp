/*
 * Starts a child process, waits for its ready line, kills it after a pause and lets the caller
 * check what it left behind. KillRounds is the shared loop; the other two functions differ in how
 * they choose the pause.
 */
#include "tests/support/kill_rounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

namespace testsupport {

namespace {

int EnvironmentOr(const char* name, int otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : otherwise;
}

}  // namespace

void KillRounds(int rounds, const StartChild& start, const std::string& ready, const std::function<long()>& pauseMs,
                const std::function<void(int)>& check) {
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<ChildProcess> child = start();
        if (child->ReadLineUntil(ready, 120000) != ready) {
            ADD_FAILURE() << "round " << round << ": the child never printed \"" << ready << "\"";
            child->Kill(SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs()));
        child->Kill(SIGKILL);
        // Waits for the child's end before check, so that it no longer changes the files being
        // looked at.
        child->Wait();
        SCOPED_TRACE("round " + std::to_string(round));
        check(round);
        // Only a fatal failure stops the rounds; after a failed EXPECT the next round still runs.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

void SeededKillRounds(long leastMs, long spreadMs, const StartChild& start, const std::string& ready,
                      const std::function<void(int)>& check) {
    std::minstd_rand draw(static_cast<unsigned>(EnvironmentOr("BELVORA_FUZZ_SEED", 4711)));
    // With leastMs 100 and spreadMs 50 the pauses lie from 100 to 149 ms. spreadMs must be above
    // 0, as it is the divisor.
    KillRounds(
        EnvironmentOr("BELVORA_CRASH_ROUNDS", 4), start, ready,
        [&] { return leastMs + static_cast<long>(draw() % static_cast<unsigned long>(spreadMs)); }, check);
}

KillsWithinRun KillWithinOneRun(int rounds, unsigned seed, const std::function<void()>& prepare,
                                const StartChild& start, const std::string& ready, const std::string& done,
                                const std::function<std::string()>& state) {
    KillsWithinRun seen;
    prepare();
    std::unique_ptr<ChildProcess> child = start();
    EXPECT_EQ(child->ReadLineUntil(ready, 60000), ready);
    // Timed from the ready line, the point from which KillRounds pauses too, so a pause between 0
    // and runMs falls within a run of the same length.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(child->ReadLine(120000), done);
    seen.runMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(state(), "neu");

    std::mt19937 draw(seed);
    std::uniform_int_distribution<long> ms(0, static_cast<long>(seen.runMs));
    KillRounds(
        rounds,
        [&] {
            // Each round needs the starting state again, because the run before may have reached
            // "neu".
            prepare();
            return start();
        },
        ready, [&] { return ms(draw); },
        [&](int) {
            const std::string s = state();
            EXPECT_TRUE(s == "alt" || s == "neu") << s;
            // Lets the caller see whether kills struck before the change took effect; rounds
            // ending in "neu" are not counted.
            if (s == "alt") ++seen.killedBeforeEnd;
        });
    return seen;
}

}  // namespace testsupport
