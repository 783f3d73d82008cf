#!/usr/bin/env bash
# Walking benchmark: the real game (Release) under a private Xvfb, once per view distance. Each run starts
# the game with --view-distance N and the extra arguments, leaves it SETTLE seconds to generate the
# terrain and land, stands SPAWN seconds at spawn, then walks WALK seconds with W and Space held and a
# small turn every 4 s. A preloaded wrapper of the buffer swap (bench/swap_counter.cpp) records the time
# of every frame; the game's resident memory is read once a second.
#
# Prints for each distance the frames per second at spawn and while walking, the median, p99 and worst
# frame time while walking, the p99 of each frame's time over the median of its second (near 1 when
# frames only follow how much is in view; scripts/frame_times.py), the game's CPU time per frame while
# walking (all its threads, the rasteriser's and the chunk workers' too: unlike the frame rate, it
# barely moves when other work shares the cores), how long after each crossing into another chunk while
# walking every chunk in range had its mesh again (the game's --report-crossings lines: their count, median
# and worst, and how many took over 250 ms), and the resident memory after landing
# and at the end of the walk; then all distances as a Markdown table, and draws frame time and resident
# memory over the walk, one line per distance, into a PNG (gnuplot). First it measures the floor under those figures: the
# resident memory of the game's window, shader, mesh and textures drawing one cube, with no world
# (bench/gl_floor.cpp), SETTLE seconds after it starts.
#
# usage: scripts/bench-walk.sh [GAME OPTIONS...]
#   DISTANCES  view distances, in chunks          (default "2 4 8 16")
#   SETTLE     seconds to land before measuring   (default 8)
#   SPAWN      seconds standing at spawn          (default 5)
#   WALK       seconds of walking                 (default 60)
#   PLOT       the picture                        (default docs/walk.png in the repository)
#   BUILD      the Release build directory        (default build-bench-walk in the repository)
# e.g. DISTANCES="2 4" WALK=10 SETTLE=5 scripts/bench-walk.sh --smooth
set -euo pipefail
export LC_ALL=C # a decimal point, not a comma, in $EPOCHREALTIME and every number printed

if [ -z "${BENCH_WALK_ON_DISPLAY:-}" ]; then
  PLOT=$(realpath -m "${PLOT:-$(dirname "$0")/../docs/walk.png}")
  cd "$(dirname "$0")/.."
  scripts/install-deps.sh
  build=$(realpath -m "${BUILD:-build-bench-walk}")
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIB_BUILD_TESTS=OFF -DZIB_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target zib swap_counter gl_floor >/dev/null
  export PLOT DISTANCES=${DISTANCES:-2 4 8 16} SETTLE=${SETTLE:-8} SPAWN=${SPAWN:-5} WALK=${WALK:-60} \
         ZIB="$build/zib" COUNTER="$build/bench/libswap_counter.so" FLOOR="$build/bench/gl_floor"
  # Always a private display, even on a desktop: the held keys must reach no other window.
  exec env -u DISPLAY BENCH_WALK_ON_DISPLAY=1 scripts/with-display.sh "$PWD/scripts/bench-walk.sh" "$@"
fi

# From here on under the private display, in the repository.
cd "$(dirname "$0")/.."
fail() { echo "bench-walk: $*" >&2; exit 1; }
[ -n "${DISTANCES// /}" ] || fail "no view distances in DISTANCES"
for value in "$SETTLE" "$SPAWN" "$WALK" $DISTANCES; do
  [[ $value =~ ^[1-9][0-9]*$ ]] || fail "not a whole number of seconds or chunks: '$value'"
done

work=$(mktemp -d)
pid= sampler=
# An exited game stays a zombie until it is waited for, so kill -0 would still find it.
running() { local state; { read -r _ _ state _ </proc/"$pid"/stat; } 2>/dev/null && [ "$state" != Z ]; }
rss() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$pid"/status; }
# The CPU time the game used so far, user and system, in clock ticks (the name in field 2 has no spaces).
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$pid"/stat; }
# Asks the game to quit as Escape would, kills it after 10 s, and returns its exit status.
stop_game() {
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do running || break; sleep 0.2; done
  if running; then kill -KILL "$pid" 2>/dev/null || true; fi
  local status=0
  wait "$pid" || status=$?
  pid=
  return "$status"
}
cleanup() {
  xdotool keyup w space 2>/dev/null || true
  if [ -n "$sampler" ]; then kill "$sampler" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then stop_game || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Waits, and fails with the end of the game's own output if the game is gone by then.
pause() {
  sleep "$1"
  running && return
  local status=0
  wait "$pid" || status=$?
  pid=
  grep -v '^swap_counter ' "$log" | tail -n 20 >&2 || true
  fail "the game ended with status $status $2 (view distance $n)"
}

floor=$("$FLOOR" "$SETTLE") || fail "gl_floor failed"
floor=$(printf '%.1f' "$floor")
echo "floor: $floor MB resident for the game's window, shader, mesh and textures drawing one cube, no world"

table=()
frame_series=() rss_series=()
for n in $DISTANCES; do
  frames=$work/frames-$n log=$work/log-$n
  SWAP_COUNTER_FRAMES=$frames LD_PRELOAD=$COUNTER "$ZIB" --view-distance "$n" --report-crossings "$@" \
    >/dev/null 2>"$log" &
  pid=$!
  # Resident memory once a second as "UNIX_SECONDS MB", for the picture, from one process that only
  # sleeps between reads: starting a reader every second (awk, sleep) slowed a frame or two each second
  # on 2 cores, enough to move the p99.
  python3 -c '
import sys, time
status = "/proc/%s/status" % sys.argv[1]
while True:
    try:
        with open(status) as lines:
            kb = next(int(line.split()[1]) for line in lines if line.startswith("VmRSS:"))
    except (OSError, StopIteration):  # gone, or a zombie: no memory left to read
        break
    print("%.6f %.1f" % (time.time(), kb / 1024), flush=True)
    time.sleep(1)
' "$pid" >"$work/rss-$n" &
  sampler=$!

  pause "$SETTLE" "before landing"
  landed=$(rss)
  spawn_from=$EPOCHREALTIME
  pause "$SPAWN" "standing at spawn"
  spawn_to=$EPOCHREALTIME
  xdotool keydown w space
  walk_from=$EPOCHREALTIME
  crossed_from=$(grep -c '^crossing: ' "$log" || true)
  cpu_from=$(cpu_ticks)
  for ((t = 0; t < WALK; t += 4)); do
    pause $((WALK - t < 4 ? WALK - t : 4)) "while walking"
    xdotool mousemove_relative -- 40 0
  done
  walk_to=$EPOCHREALTIME
  crossed_to=$(grep -c '^crossing: ' "$log" || true)
  cpu_to=$(cpu_ticks)
  walked=$(rss)
  xdotool keyup w space
  status=0
  stop_game || status=$?
  [ "$status" -eq 0 ] || fail "the game ended with status $status when asked to quit (view distance $n)"
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" || true
  sampler=

  spawn=$(scripts/frame_times.py "$frames" "$spawn_from" "$spawn_to")
  walking=$(scripts/frame_times.py "$frames" "$walk_from" "$walk_to" "$work/frame-ms-$n")
  read -r _ spawn_fps _ <<<"$spawn"
  read -r count fps median p99 worst local_p99 <<<"$walking"
  cpu_ms=$(awk -v ticks=$((cpu_to - cpu_from)) -v hz="$(getconf CLK_TCK)" -v frames="$count" \
    'BEGIN { printf "%.2f", (frames > 0 ? 1000 * ticks / hz / frames : 0) }')
  awk -v from="$walk_from" -v to="$walk_to" '$1 >= from && $1 <= to { print $1 - from, $2 }' \
    "$work/rss-$n" >"$work/rss-walk-$n"
  # The crossings told while walking: "COUNT MEDIAN_MS WORST_MS OVER_250".
  read -r crossings settle_median settle_worst settle_late < <(
    grep '^crossing: ' "$log" | sed -n "$((crossed_from + 1)),${crossed_to}p" | awk '{ print $2 }' | sort -g |
      awk '{ ms[NR] = $1; late += $1 > 250 }
           END { if (NR == 0) { print 0, "-", "-", 0; exit }
                 median = NR % 2 ? ms[(NR + 1) / 2] : (ms[NR / 2] + ms[NR / 2 + 1]) / 2
                 printf "%d %.1f %.1f %d\n", NR, median, ms[NR], late }')

  echo "view distance $n"
  echo "  at spawn:        $spawn_fps FPS"
  echo "  walking:         $fps FPS ($count frames); frame time median $median ms, p99 $p99 ms, worst $worst ms"
  echo "                   p99 of a frame over the median of its second: $local_p99"
  echo "                   CPU time per frame, all threads: $cpu_ms ms"
  echo "  crossings:       $crossings while walking; every chunk in range built after a median $settle_median ms, at worst $settle_worst ms; $settle_late over 250 ms"
  echo "  resident memory: $landed MB after landing, $walked MB after the walk"
  table+=("| $n | $spawn_fps | $fps | $median | $p99 | $local_p99 | $worst | $cpu_ms | $landed | $walked | $crossings | $settle_median | $settle_worst | $settle_late |")
  frame_series+=("'$work/frame-ms-$n' using 1:2 with lines lw 1 title 'view distance $n'")
  rss_series+=("'$work/rss-walk-$n' using 1:2 with linespoints lw 2 pt 7 ps 0.5 title 'view distance $n'")
done

echo
echo "Walking $WALK s after $SETTLE s to land and $SPAWN s at spawn; game options: ${*:-none}"
echo
echo "| view distance | FPS at spawn | FPS walking | median frame (ms) | p99 frame (ms) | p99 of a frame over its second's median | worst frame (ms) | CPU per frame walking (ms) | resident memory after landing (MB) | resident memory after the walk (MB) | crossings walking | range whole after a crossing, median (ms) | worst (ms) | crossings over 250 ms |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
echo
echo "The floor under the resident memory: $floor MB for the game's window, shader, mesh and textures drawing one cube, with no world."

join() { local IFS=,; echo "$*"; }
mkdir -p "$(dirname "$PLOT")"
gnuplot <<EOF
set terminal pngcairo size 1200,900 font "DejaVu Sans,11"
set output "$PLOT"
set multiplot layout 2,1 title "Walking $WALK s with W and Space held (800x600, Xvfb)"
set grid
set key outside right top
set xrange [0:$WALK]
set xlabel "seconds of walking"
set title "Frame time (time between buffer swaps)"
set ylabel "frame time (ms, log scale)"
set logscale y
plot $(join "${frame_series[@]}")
unset logscale y
set title "Resident memory of the game (read once a second)"
set ylabel "resident memory (MB)"
plot $(join "${rss_series[@]}"), $floor with lines dt 2 lw 2 lc rgb "gray40" title 'no world: window, shader, one cube'
unset multiplot
EOF
echo
echo "picture: $PLOT"
