#!/bin/bash
# System calls of one commit of a document over three tables (a header row,
# its positions, a counter row: tests/engine/sql/document_rows.h), beside
# SQLite doing the same (bench/sqlite_commit.py, default rollback journal,
# synchronous=FULL unless SQLITE_SYNC says otherwise). Each side saves FEW
# and then MANY documents, each one transaction, under `strace -f -c`; the
# difference of the counts divided by MANY - FEW is one commit's. The
# engine runs through the crash tests' helper program over a local session,
# so no build of the application is needed (bench/save_syscalls.sh counts
# the application's whole save).
#
#   bench/commit_syscalls.sh <build>/tests/engine/sql/table_crash_helper [tables: 2 or 3]
#
# FEW and MANY may be set (10 and 60); MAKER, a helper that makes the
# tables ("make"), when the measured one is older than that scenario.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
helper=$1
tables=${2:-3}
maker=${MAKER:-$helper}
few=${FEW:-10}
many=${MANY:-60}
sync=${SQLITE_SYNC:-FULL}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

counts() {  # raw strace -c output -> "call count" lines
    awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $(NF), $4 }' "$1" | sort
}
engine() {  # documents
    rm -rf "$work/db" && mkdir "$work/db"
    "$maker" "$work/db" make 0 0 15 "$tables" >/dev/null
    strace -f -c -o "$work/raw" "$helper" "$work/db" documents 0 0 15 "$tables" "$1" >/dev/null
    counts "$work/raw" >"$work/engine.$1"
}
sqlite() {  # documents
    rm -f "$work/lite.db"
    python3 "$here/sqlite_commit.py" "$work/lite.db" 0 "$sync"
    strace -f -c -o "$work/raw" python3 "$here/sqlite_commit.py" "$work/lite.db" "$1" "$sync"
    counts "$work/raw" >"$work/sqlite.$1"
}
per() {  # side -> "call per-commit" lines
    join -a1 -a2 -e 0 -o 0,1.2,2.2 "$work/$1.$few" "$work/$1.$many" |
        awk -v n=$((many - few)) '$1 != "total" { d = ($3 - $2) / n; if (d > 0.05) printf "%s %.1f\n", $1, d }' |
        sort
}
for n in "$few" "$many"; do
    engine "$n"
    sqlite "$n"
done
printf '%-18s %8s %8s\n' "per commit" "engine" "SQLite"
join -a1 -a2 -e 0 -o 0,1.2,2.2 <(per engine) <(per sqlite) | sort -k2 -n -r |
    awk '{ printf "%-18s %8.1f %8.1f\n", $1, $2, $3; e += $2; s += $3 }
        END { printf "%-18s %8.1f %8.1f\n", "all", e, s }'
