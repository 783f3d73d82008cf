#!/usr/bin/env bash
# What the chat on screen costs a frame of the game: frame_bench's frame_with_chat times the landed
# game's batched frame with the chat over it and without in alternating blocks of 100 frames, 15 blocks
# of each, for the chat's 8 newest lines (as a joined game shows them for 10 s), for the line open with
# its kept lines, and for the 8 lines drawn a quad a line rather than cut to their ink. This script runs
# it ROUNDS times (default 5), each a process of its own under a private display, pinned to CPUS when
# given, and prints every run's figures, their medians, and the frame rate with the chat over the frame
# rate without.
#
# usage: scripts/measure-chat-frame.sh
#   BUILD   the build folder holding bench/frame_bench (default build)
#   ROUNDS  runs (default 5)
#   CPUS    a taskset CPU list, e.g. 14,0
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=${BUILD:-build}
rounds=${ROUNDS:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "measure-chat-frame: ROUNDS is not a whole number: '$rounds'" >&2; exit 1; }
cmake --build "$build" --target frame_bench >/dev/null
pin=()
[ -z "${CPUS:-}" ] || pin=(taskset -c "$CPUS")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for round in $(seq "$rounds"); do
  "${pin[@]}" scripts/with-display.sh "$build/bench/frame_bench" --benchmark_filter='^frame_with_chat/' \
    --benchmark_format=json >"$work/$round.json" 2>/dev/null
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
names = {1: "8 chat lines", 2: "the line open, its kept lines", 3: "8 chat lines, a quad a line"}
for arg, name in names.items():
    without, with_, ratio = [], [], []
    for r in range(1, rounds + 1):
        with open(f"{work}/{r}.json") as f:
            runs = [b for b in json.load(f)["benchmarks"] if b["name"].startswith(f"frame_with_chat/{arg}/")]
        if runs:  # a build from before a case was added has none of it
            without.append(runs[0]["ms_without"]); with_.append(runs[0]["ms_with"]); ratio.append(runs[0]["rate_ratio"])
    if not ratio:
        continue
    print(f"{name}:")
    print("  ms per frame without: " + " ".join(f"{m:.3f}" for m in without) + f"; median {statistics.median(without):.3f}")
    print("  ms per frame with:    " + " ".join(f"{m:.3f}" for m in with_) + f"; median {statistics.median(with_):.3f}")
    print("  frame rate with / without: " + " ".join(f"{x:.3f}" for x in ratio) + f"; median {statistics.median(ratio):.3f}")
PY
