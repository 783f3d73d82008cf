#!/usr/bin/env bash
# Compares two ways of running the game with the walking benchmark (scripts/bench-walk.sh): two builds, or
# one build with two sets of options. This machine's speed drifts by up to 1.5x from one minute to the
# next, so the runs alternate, A then B, ROUNDS times, under one private display, and each figure is the
# median of its runs. Prints per view distance the walking frame rate and the game's CPU time per frame
# (all its threads) of each, every run's figures beside the medians, and B over A; then a second table
# of each run's median and p99 frame, the worst time after a crossing until every chunk in range was
# built, and the resident memory after the walk, with B's memory over A's.
#
# usage: scripts/bench-compare.sh
#   A_ZIB, B_ZIB    the game binaries          (default: this tree's Release build, as bench-walk.sh makes it)
#   A_ARGS, B_ARGS  their options, split on spaces (default none)
#   ROUNDS          runs of each               (default 3)
#   DISTANCES, SETTLE, SPAWN, WALK, BUILD as for scripts/bench-walk.sh
# e.g. the game with no options against an older build of it:
#   A_ZIB=/tmp/old/build/zib scripts/bench-compare.sh
# or the plain frame against the shaded one:
#   B_ARGS=--shading DISTANCES="2 8 16" scripts/bench-compare.sh
set -euo pipefail
export LC_ALL=C

if [ -z "${BENCH_COMPARE_ON_DISPLAY:-}" ]; then
  cd "$(dirname "$0")/.."
  scripts/install-deps.sh
  build=$(realpath -m "${BUILD:-build-bench-walk}")
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIB_BUILD_TESTS=OFF -DZIB_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target zib swap_counter gl_floor >/dev/null
  export A_ZIB=$(realpath "${A_ZIB:-$build/zib}") B_ZIB=$(realpath "${B_ZIB:-$build/zib}") \
         A_ARGS=${A_ARGS:-} B_ARGS=${B_ARGS:-} ROUNDS=${ROUNDS:-3} \
         DISTANCES=${DISTANCES:-2 4 8 16} SETTLE=${SETTLE:-8} SPAWN=${SPAWN:-5} WALK=${WALK:-60} \
         COUNTER="$build/bench/libswap_counter.so" FLOOR="$build/bench/gl_floor"
  [[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "bench-compare: ROUNDS is not a whole number: '$ROUNDS'" >&2; exit 1; }
  exec env -u DISPLAY BENCH_COMPARE_ON_DISPLAY=1 scripts/with-display.sh "$PWD/scripts/bench-compare.sh"
fi

cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One walking run of $1 (A or B) as round $2: bench-walk.sh's table rows, kept as "distance fps cpu".
run() {
  local zib=${1}_ZIB args=${1}_ARGS
  echo "== round $2, $1: ${!zib} ${!args:-(no options)}" >&2
  # shellcheck disable=SC2086 # the options are split on spaces on purpose
  BENCH_WALK_ON_DISPLAY=1 ZIB=${!zib} PLOT="$work/plot.png" scripts/bench-walk.sh ${!args} >"$work/out" ||
    { cat "$work/out" >&2; exit 1; }
  # distance, FPS, CPU ms, median ms, p99 ms, resident MB after the walk, worst crossing ms, crossings over 250 ms
  awk -F'|' -v run="$1" 'NF == 16 && $2 ~ /^ *[0-9]+ *$/ {
      printf "%s %d %s %s %s %s %s %s %s\n", run, $2, $4, $9, $5, $6, $11, $14, $15 }' \
    "$work/out" | tee -a "$work/figures" >&2
}

for ((round = 1; round <= ROUNDS; round++)); do
  run A "$round"
  run B "$round"
done

echo
echo "A: $A_ZIB ${A_ARGS:-(no options)}"
echo "B: $B_ZIB ${B_ARGS:-(no options)}"
echo "$ROUNDS alternating rounds; walking $WALK s after $SETTLE s to land and $SPAWN s at spawn; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| view distance | A FPS walking (runs) | B FPS walking (runs) | B over A, FPS (medians) | A CPU ms/frame (runs) | B CPU ms/frame (runs) | A over B, CPU (medians) |"
echo "|---|---|---|---|---|---|---|"
python3 - "$work/figures" $DISTANCES <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for n in sys.argv[2:]:
    pick = lambda run, col: [float(r[col]) for r in rows if r[0] == run and r[1] == n]
    a_fps, b_fps, a_cpu, b_cpu = pick("A", 2), pick("B", 2), pick("A", 3), pick("B", 3)
    runs = lambda xs: ", ".join("%.1f" % x for x in xs)
    ratio = lambda top, bottom: "%.2f" % (statistics.median(top) / statistics.median(bottom))
    print("| %s | %s | %s | %s | %s | %s | %s |" % (n, runs(a_fps), runs(b_fps), ratio(b_fps, a_fps),
          runs(a_cpu), runs(b_cpu), ratio(a_cpu, b_cpu)))
print()
print("| view distance | run | median frame (ms) | p99 frame (ms) | p99 over median | worst wait after a crossing (ms) | crossings over 250 ms | resident memory after the walk (MB) |")
print("|---|---|---|---|---|---|---|---|")
for n in sys.argv[2:]:
    for run in ("A", "B"):
        mine = [r for r in rows if r[0] == run and r[1] == n]
        for r in mine:
            print("| %s | %s | %s | %s | %.2f | %s | %s | %s |" % (n, run, r[4], r[5], float(r[5]) / float(r[4]), r[7], r[8], r[6]))
        med = lambda col: statistics.median(float(r[col]) for r in mine)
        worst = [float(r[7]) for r in mine if r[7] != "-"]
        print("| %s | %s median | %.2f | %.2f | %.2f | %s | %s | %.1f |" % (n, run, med(4), med(5), med(5) / med(4),
              "%.1f" % statistics.median(worst) if worst else "-", "%g" % med(8), med(6)))
    a_rss = statistics.median(float(r[6]) for r in rows if r[0] == "A" and r[1] == n)
    b_rss = statistics.median(float(r[6]) for r in rows if r[0] == "B" and r[1] == n)
    print("| %s | B over A, memory | | | | | | %.2f |" % (n, b_rss / a_rss))
EOF
