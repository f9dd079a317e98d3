#pragma once
// The loop of the crash tests between processes: a child starts the work,
// is killed (SIGKILL) at some moment while it runs, and the test looks at
// what the work left behind.

#include <functional>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

using StartChild = std::function<std::unique_ptr<ChildProcess>()>;

// rounds times: start() starts the child, which prints the line `ready` once
// its work began; pauseMs() later it is killed and waited for, and
// check(round) looks at what it left (under a trace naming the round). A
// child that never prints `ready`, or a fatal failure in check, fails the
// test and ends the loop.
void KillRounds(int rounds, const StartChild& start, const std::string& ready, const std::function<long()>& pauseMs,
                const std::function<void(int)>& check);

// KillRounds as the suite runs it: BELVORA_CRASH_ROUNDS rounds (4 unless
// set), each child killed leastMs plus a number of ms below spreadMs drawn
// from BELVORA_FUZZ_SEED (4711 unless set) after it got ready.
void SeededKillRounds(long leastMs, long spreadMs, const StartChild& start, const std::string& ready,
                      const std::function<void(int)>& check);

// What KillWithinOneRun saw: how long the work took when left to run, and
// how many kills came before it committed.
struct KillsWithinRun {
    long long runMs = 0;
    int killedBeforeEnd = 0;
};

// For work that changes all or nothing: prepare() lays down the old state,
// start() starts the child, which prints `ready` as the work begins and
// `done` when it ended; state() says "alt" for the old state, "neu" for the
// new one, else what it found. The work is run once to its end and must
// leave "neu"; then `rounds` times the old state is laid down again and the
// child killed at a moment drawn from seed within the length of that run,
// and must leave "alt" or "neu".
KillsWithinRun KillWithinOneRun(int rounds, unsigned seed, const std::function<void()>& prepare,
                                const StartChild& start, const std::string& ready, const std::string& done,
                                const std::function<std::string()>& state);

}  // namespace testsupport
