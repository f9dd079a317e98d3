#!/usr/bin/env bash
# Installs what is missing, builds the system and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBELVORA_TESTS=OFF
cmake --build "$root/build/release"
cat <<MSG

Belvora is built in build/release.
The application itself does not exist yet; what can be run today:
  scripts/test.sh                       every test (sanitizer build)
  build/release/bench/bench_<name>      the benchmarks, for example:
MSG
find "$root/build/release/bench" -maxdepth 1 -type f -name 'bench_*' -executable -printf '    %f\n' 2>/dev/null | sort
