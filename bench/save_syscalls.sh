#!/bin/bash
# System calls of one save of a 20-position invoice (bench_everyday_work's
# "save"), the engine beside SQLite: each side runs FEW and then MANY saves
# after the same fill under `strace -f -c`, and the difference of the
# counts, divided by MANY - FEW, is one save's (the fill and the start
# cancel out). Also the calls' CPU time as strace counts it.
#
#   bench/save_syscalls.sh [build/rel/bench/bench_everyday_work] [documents]
#
# SQLite runs with synchronous=FULL, its commits synced as the engine's are;
# BELVORA_SQLITE_SYNC=OFF runs it unsynced. FEW and MANY may be set (50 and
# 250).
set -euo pipefail
bench=${1:-build/rel/bench/bench_everyday_work}
documents=${2:-2000}
few=${FEW:-50}
many=${MANY:-250}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # side saves -> file with "calls name" lines
    BELVORA_SAVE_CALLS="$1:$2" strace -f -c -o "$work/$1.$2.raw" "$bench" "$documents" >"$work/$1.$2.out" 2>&1
    awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $(NF), $4 }' "$work/$1.$2.raw" | sort >"$work/$1.$2"
}

for side in engine sqlite; do
    count "$side" "$few"
    count "$side" "$many"
    join -a1 -a2 -e 0 -o 0,1.2,2.2 "$work/$side.$few" "$work/$side.$many" |
        awk -v n=$((many - few)) '{ d = ($3 - $2) / n; if (d > 0.05 && $1 != "total") printf "%s %.1f\n", $1, d }' |
        sort -k2 -n -r >"$work/$side.per"
done

printf '%-18s %10s %10s\n' "system call" "engine" "SQLite"
join -a1 -a2 -e 0 -o 0,1.2,2.2 <(sort "$work/engine.per") <(sort "$work/sqlite.per") |
    sort -k2 -n -r | awk '{ printf "%-18s %10.1f %10.1f\n", $1, $2, $3; e += $2; s += $3 }
        END { printf "%-18s %10.1f %10.1f\n", "per save", e, s }'
grep -h "saves" "$work/engine.$many.out" "$work/sqlite.$many.out" || true
