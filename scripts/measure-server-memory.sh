#!/bin/bash
# What zib-server costs to start on a large world, and what it holds: for worlds of many changed chunks
# (made by bench/make_server_world), the time from start until it listens, its resident memory (VmRSS)
# then, and after one player (bench/server_walker) has walked across the world; with its peak (VmHWM).
#
#   scripts/measure-server-memory.sh [BUILD_DIR] [OLD_SERVER]
#
# BUILD_DIR (default: build) holds zib-server, bench/make_server_world and bench/server_walker.
# OLD_SERVER, if given, is another zib-server binary (say, built from an earlier commit) measured the
# same way (OLD_LABEL names it in the table). CHUNKS="100000 1000000" sets the worlds, WALK=100 the
# chunks walked, WORK the folder where the worlds are kept between runs (default:
# /tmp/zib-server-memory; a world of a million chunks takes about 600 MB). Prints a Markdown table.
set -euo pipefail

build=${1:-build}
old_server=${2:-}
chunks_list=${CHUNKS:-100000 1000000}
walk=${WALK:-100}
work=${WORK:-/tmp/zib-server-memory}
mkdir -p "$work"

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# measure LABEL SERVER WORLD: one table row.
measure() {
    local label=$1 server=$2 world=$3
    local run="$work/run"
    rm -rf "$run" && mkdir -p "$run"
    cp "$world" "$run/world.zib"
    local start end
    start=$(date +%s.%N)
    "$server" --world "$run/world.zib" --bind 127.0.0.1 --port 0 > "$run/log" 2>&1 &
    local pid=$!
    until grep -q "listening on" "$run/log"; do
        if ! kill -0 "$pid" 2> /dev/null; then
            cat "$run/log" >&2
            return 1
        fi
        sleep 0.01
    done
    end=$(date +%s.%N)
    local port
    port=$(sed -n 's/.* port \([0-9]*\),.*/\1/p' "$run/log" | head -n 1)
    local rest
    rest=$(kib VmRSS "$pid")
    local received
    received=$("$build/bench/server_walker" "$port" "$run/pins" "$walk")
    local walked peak
    walked=$(kib VmRSS "$pid")
    peak=$(kib VmHWM "$pid")
    kill -TERM "$pid"
    wait "$pid" || true
    printf '| %s | %s | %.2f | %s | %s | %s | %s |\n' "$label" "$4" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
        "$(mib "$rest")" "$(mib "$walked")" "$(mib "$peak")" "$received"
}

echo "| server | changed chunks | start until listening (s) | VmRSS at rest (MiB) | VmRSS after the walk (MiB) | VmHWM (MiB) | chunks sent on the walk |"
echo "|---|---|---|---|---|---|---|"
for chunks in $chunks_list; do
    world="$work/world-$chunks.zib"
    if [ ! -f "$world" ]; then
        "$build/bench/make_server_world" "$world.part" "$chunks" >&2
        mv "$world.part" "$world"
    fi
    measure "this tree" "$build/zib-server" "$world" "$chunks"
    if [ -n "$old_server" ]; then
        measure "${OLD_LABEL:-$old_server}" "$old_server" "$world" "$chunks"
    fi
done
rm -rf "$work/run"
