#!/usr/bin/env bash
# How often an honest player on a slow link is pulled back by the server that moves its body: RUNS runs
# of bench/pullback_bench (a zib-server, a relay holding every piece of bytes DELAY_MS plus up to
# JITTER_MS each way, one player walking and jumping for SECONDS), pinned to CPUS; one line per run and
# the median of the pull backs per minute.
#
# usage: scripts/measure-pullbacks.sh
#   RUNS (default 5), PLAY (seconds of play, 60), DELAY_MS (100), JITTER_MS (30), CPUS (the CPUs this script may run on),
#   BUILD (default build: holds bench/pullback_bench and zib-server)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
seconds=${PLAY:-60}
delay=${DELAY_MS:-100}
jitter=${JITTER_MS:-30}
build=${BUILD:-build}
cpus=${CPUS:-$(taskset -pc $$ | sed 's/.*: //')}
cmake --build "$build" --target pullback_bench zib-server >/dev/null
echo "| run | steps | pull backs | per minute |"
echo "|---|---|---|---|"
rates=()
for run in $(seq 1 "$runs"); do
  line=$(taskset -c "$cpus" "$build/bench/pullback_bench" "$seconds" "$delay" "$jitter" "$run")
  steps=$(awk '{print $2}' <<<"$line")
  pulls=$(awk '{print $4}' <<<"$line")
  rate=$(awk '{printf "%.2f", $6}' <<<"$line")
  rates+=("$rate")
  echo "| $run | $steps | $pulls | $rate |"
done
median=$(printf '%s\n' "${rates[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
echo
echo "median pull backs per minute: $median (delay ${delay} ms + jitter up to ${jitter} ms each way, ${seconds} s a run)"
