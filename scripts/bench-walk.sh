#!/usr/bin/env bash
# Walking benchmark: the real game (Release) under a private Xvfb lands, then walks with W and Space
# held and a small turn every 4 s for WALK seconds (default 60). Prints frames per second while
# walking (counted by a preloaded counter of buffer swaps) and the game's resident memory after landing
# and at the end of the walk. Extra arguments go to the game.
#
# usage: scripts/bench-walk.sh [GAME OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=$(realpath -m "${BUILD:-build-bench-walk}")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIB_BUILD_TESTS=OFF -DZIB_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target zib swap_counter >/dev/null

export WALK=${WALK:-60} SETTLE=${SETTLE:-8} ZIB="$build/zib" COUNTER="$build/bench/libswap_counter.so"
exec scripts/with-display.sh bash -c '
set -euo pipefail
log=$(mktemp)
LD_PRELOAD="$COUNTER" "$ZIB" "$@" >/dev/null 2>"$log" &
pid=$!
trap "xdotool keyup w space 2>/dev/null || true; kill $pid 2>/dev/null || true; rm -f $log" EXIT
rss() { awk "/^VmRSS/ { printf \"%.1f\", \$2 / 1024 }" /proc/$pid/status; }
sleep "$SETTLE"
landed=$(rss)
from=$(awk "\$1 == \"swap_counter\" { t = \$2 } END { print t }" "$log")
xdotool keydown w space
for ((t = 0; t < WALK; t += 4)); do
  sleep 4
  xdotool mousemove_relative -- 40 0
done
xdotool keyup w space
walked=$(rss)
kill -TERM $pid
wait $pid || true
awk -v from="$from" -v landed="$landed" -v walked="$walked" "
  \$1 == \"swap_counter\" {
    if (t1 == \"\" && \$2 >= from) { t1 = \$2; f1 = \$3 }
    t2 = \$2; f2 = \$3
  }
  END {
    if (t2 <= t1) { print \"no frames counted\" > \"/dev/stderr\"; exit 1 }
    printf \"walking: %.1f FPS over %.0f s\n\", (f2 - f1) / (t2 - t1), t2 - t1
    printf \"resident memory: %s MB after landing, %s MB after the walk\n\", landed, walked
  }" "$log"
' bench-walk "$@"
