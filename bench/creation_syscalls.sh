#!/bin/bash
# System calls of one table creation (CREATE TABLE of a table with a memo
# and a blob column and its primary index: power_cut_scenarios.h's
# "createtable") and of one index creation on a table of documents
# ("createindex"), in a folder. The engine runs through the crash tests'
# helper program over a local session, without cuts: it makes FEW and
# then MANY of them under `strace -f -c`, and the difference of the counts
# divided by MANY - FEW is one creation's.
#
#   bench/creation_syscalls.sh <build>/tests/engine/sql/table_crash_helper
#
# FEW and MANY may be set (1 and 6).
set -euo pipefail
helper=$1
few=${FEW:-1}
many=${MANY:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

counts() {  # raw strace -c output -> "call count" lines
    awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $(NF), $4 }' "$1" | sort
}
run() {  # scenario creations -> counts file
    rm -rf "$work/db" "$work/cut" && mkdir "$work/db" "$work/cut"
    "$helper" "$work/db" make 0 0 15 3 >/dev/null
    strace -f -c -o "$work/raw" "$helper" "$work/db" powercut 0 0 15 "$1" "$2" >"$work/out" 2>&1
    grep -q "^calls" "$work/out" || { cat "$work/out" >&2; exit 1; }
    counts "$work/raw" >"$work/$1.$2"
}
printf '%-18s %12s %12s\n' "system call" "createtable" "createindex"
for scenario in createtable createindex; do
    run "$scenario" "$few"
    run "$scenario" "$many"
    join -a1 -a2 -e 0 -o 0,1.2,2.2 "$work/$scenario.$few" "$work/$scenario.$many" |
        awk -v n=$((many - few)) '$1 != "total" { d = ($3 - $2) / n; if (d > 0.05) printf "%s %.1f\n", $1, d }' |
        sort >"$work/$scenario.per"
done
join -a1 -a2 -e 0 -o 0,1.2,2.2 "$work/createtable.per" "$work/createindex.per" |
    sort -k2 -n -r | awk '{ printf "%-18s %12.1f %12.1f\n", $1, $2, $3; t += $2; i += $3 }
        END { printf "%-18s %12.1f %12.1f\n", "per creation", t, i }'
