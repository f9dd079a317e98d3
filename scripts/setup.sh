#!/usr/bin/env bash
# Installs what is missing, builds the system and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBELVORA_TESTS=OFF
cmake --build "$root/build/release"
program="$root/build/release/app/program/belvora"
cat <<MSG

Belvora is built in build/release. Its data lies in
~/.local/share/NORVEX/Belvora/Daten (a first start makes the client
"Mandant1"; log in as "Admin" without a password, then set one).
Also:
  scripts/test.sh                       every test (sanitizer build)
  build/release/bench/bench_<name>      the benchmarks
MSG
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting $program"
  exec "$program"
else
  echo "No display here; start the program with:"
  echo "  $program"
fi
