#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh"
build="$root/build/asan"
# -g1: line tables only. The sanitizers' reports still name file and line;
# full debug information would make the build and its links far longer.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DBELVORA_SANITIZE=ON
cmake --build "$build"
ln -sfn "$build/compile_commands.json" "$root/compile_commands.json"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"


# The tests where sessions meet on several threads, under ThreadSanitizer.
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DBELVORA_TSAN=ON -DBELVORA_BENCH=OFF
cmake --build "$tsan" --target test_engine_threads
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$tsan/tests/engine/sql/test_engine_threads" --gtest_filter='LocalSessionThreads.*:LocalSessionTest.Unlock*:RamTextTest.*:CompoundFileTest.Threads*'
