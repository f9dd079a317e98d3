#!/bin/bash
# Folder listings and syncs of a new client's first start: the program runs
# offscreen with a fresh home (no data root yet), makes the client
# "Mandant1" with every table, index and first row, and is ended once it
# waits at the login (the client folder there and no traced call for a few
# seconds). Counted under `strace -f`: getdents64, fdatasync and fsync, of
# the whole program and of those on files below the data root.
#
#   bench/first_start_syscalls.sh [build/release/app/program/belvora] [runs]
#
# Each run prints its counts; QUIET (seconds, 3) sets how long the program
# must stay without a traced call before it is ended.
set -euo pipefail
program=$(realpath "${1:-build/release/app/program/belvora}")
runs=${2:-1}
quiet=${QUIET:-3}

for ((run = 1; run <= runs; ++run)); do
    work=$(mktemp -d)
    mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime" "$work/tmp"
    chmod 700 "$work/runtime"
    (
        cd "$work"
        HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
            XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp \
            QT_QPA_PLATFORM=offscreen \
            exec strace -f -y -qq -e trace=getdents64,fdatasync,fsync -o "$work/raw" "$program" \
            >"$work/out" 2>&1
    ) &
    tracer=$!
    # Waits for the client, then for quiet; at most two minutes.
    last=-1
    still=0
    for ((tick = 0; tick < 1200; ++tick)); do
        sleep 0.1
        if ! kill -0 "$tracer" 2>/dev/null; then break; fi
        [[ -n "$(find "$work/data" -maxdepth 4 -type d -name Mandant1 2>/dev/null)" ]] || continue
        size=$(stat -c %s "$work/raw" 2>/dev/null || echo 0)
        if [[ $size == "$last" ]]; then
            still=$((still + 1))
        else
            still=0
            last=$size
        fi
        ((still < quiet * 10)) || break
    done
    if kill -0 "$tracer" 2>/dev/null; then
        child=$(pgrep -P "$tracer" || true)
        [[ -z "$child" ]] || kill "$child" 2>/dev/null || true
    fi
    wait "$tracer" 2>/dev/null || true
    root=$(find "$work/data" -maxdepth 3 -type d -name Daten | head -n1)
    if [[ -z "$root" || ! -d "$root/Mandant1" ]]; then
        echo "run $run: no client made" >&2
        cat "$work/out" >&2
        rm -rf "$work"
        exit 1
    fi
    awk -v root="$root" '
        match($0, /(getdents64|fdatasync|fsync)\(/) {
            call = substr($0, RSTART, RLENGTH - 1)
            all[call]++
            if (index($0, "<" root)) under[call]++
        }
        END {
            printf "%-12s %8s %12s\n", "call", "program", "data root"
            n = split("getdents64 fdatasync fsync", calls, " ")
            for (i = 1; i <= n; ++i)
                printf "%-12s %8d %12d\n", calls[i], all[calls[i]], under[calls[i]]
        }' "$work/raw"
    echo "tables: $(find "$root/Mandant1" -name '*.dat' | wc -l), files: $(find "$root/Mandant1" -type f | wc -l)"
    rm -rf "$work"
done
