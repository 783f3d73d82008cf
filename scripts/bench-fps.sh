#!/usr/bin/env bash
# Frames per second of the real game at spawn under a private Xvfb (Mesa llvmpipe on this machine),
# for the batched frame and the per-cube reference frame. Each variant is built in Release, started,
# left SETTLE seconds to generate the terrain and let the player land, and then its frames are counted
# over WINDOW seconds by a preloaded counter of buffer swaps.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

settle=${SETTLE:-8}
window=${WINDOW:-10}

build_variant() { # build dir, ZIB_REFERENCE_FRAME
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIB_BUILD_TESTS=OFF -DZIB_BUILD_BENCHMARKS=ON \
        -DZIB_REFERENCE_FRAME="$2" >/dev/null
  cmake --build "$1" --target zib swap_counter >/dev/null
}

fps() { # build dir
  local log
  log=$(mktemp)
  scripts/with-display.sh timeout -s INT $((settle + window + 2)) \
    env LD_PRELOAD="$PWD/$1/bench/libswap_counter.so" "$1/zib" >/dev/null 2>"$log" || true
  awk -v from="$settle" -v to=$((settle + window)) '
    $1 == "swap_counter" {
      if (t1 == "" && $2 >= from) { t1 = $2; f1 = $3 }
      if (t2 == "" && $2 >= to) { t2 = $2; f2 = $3 }
    }
    END { if (t2 == "") { print "no frames counted" > "/dev/stderr"; exit 1 } printf "%.1f\n", (f2 - f1) / (t2 - t1) }' "$log"
  rm -f "$log"
}

build_variant build-bench-batched OFF
build_variant build-bench-reference ON
batched=$(fps build-bench-batched)
reference=$(fps build-bench-reference)
echo "batched frame:   $batched FPS"
echo "per-cube frame:  $reference FPS"
awk -v b="$batched" -v r="$reference" 'BEGIN { printf "ratio:           %.1fx\n", b / r }'
