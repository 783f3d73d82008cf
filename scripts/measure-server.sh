#!/usr/bin/env bash
# A zib-server under load from zib-bots, on this machine: server and bots share the CPUs in CPUS (both
# started under `taskset -c "$CPUS"`, the bots with a thread per CPU there), so other work on the machine
# runs beside them on its other CPUs rather than on theirs; the build is pinned to them too. For each
# number of bots and each layout (clustered at the spawn, or spread: each bot starts at its own place,
# evenly over a disc around the spawn that grows with the number of bots, then walks out in a straight line for up to SPREAD
# seconds at walking speed), on a fresh world: starts zib-server on
# 127.0.0.1 with --stats 1, lets the bots join, spread and play for MEASURE seconds (walking, jumping,
# EDITS edits per bot per second), and reads over that measured window:
#   - the server's stats lines (step pass time, in wall time and in the loop thread's CPU time: the
#     median of the per-second medians, the p99 of every pass in the window and the largest; the
#     longest pass of any kind; how busy its loop was; messages and frame bytes each way),
#   - the server's CPU (utime+stime from /proc/PID/stat) and resident memory (VmRSS at the end, VmHWM),
#   - the bots' own figures: join time, edit latency (sent by one bot until seen by another: median,
#     p99 and the slowest), TCP bytes per bot each way, bots dropped.
# The window is the bots' measured play: it ends before they leave, and only the server's stats lines
# whose whole second lies inside it count (the second of 500 players leaving would be the slowest).
# Writes the table into docs/server-load.md (between its markers, the text around it kept) and docs/server-load.png (step p99 and edit latency p99
# against bots), and keeps every log in WORK.
#
# usage: scripts/measure-server.sh
#   COUNTS   numbers of bots                         (default "10 50 100 200 500")
#   LAYOUTS  clustered and/or spread                 (default "clustered spread")
#   MEASURE  seconds of measured play                (default 20)
#   RADIUS   the spread layout's disc: its radius in cells over the square root of the bots (default 45:
#            1,006 cells for 500 bots, 450 for 100), so a bot has about three others within a player's
#            range (9 chunks, 144 cells, square) at every count
#   SPREAD   longest walk out, seconds               (default 30)
#   EDITS    edits per bot per second                (default 0.5)
#   CPUS     the CPUs server and bots run on, a taskset list (default: the CPUs this script may run on)
#   EDIT_TRACE  1: the bots write every edit and arrival to WORK/LAYOUT-N/edits.tsv (zib-bots --edit-trace)
#   BUILD    the Release build directory             (default build-measure in the repository)
#   SERVER   the zib-server measured                 (default the one built in BUILD), e.g. an older
#            build's, for runs before and after a change
#   WORLD    a world file each run starts from, copied (default a fresh world), e.g. one of many stored
#            chunks made by bench/make_server_world, so that the bots walk into chunks read from the file
#   WORK     logs and worlds                         (default a fresh folder under /tmp)
#   APPEND   1: add to the runs already in WORK (a table of all of them, each row with its window's
#            start; a case run again keeps its logs in LAYOUT-N-2, -3, ...; the picture gives each
#            case's median). Running the script again with APPEND=1 alternates the cases' runs.
#   DOC, PLOT  the outputs                           (default docs/server-load.md, docs/server-load.png)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

COUNTS=${COUNTS:-10 50 100 200 500}
LAYOUTS=${LAYOUTS:-clustered spread}
MEASURE=${MEASURE:-20}
RADIUS=${RADIUS:-45}
SPREAD=${SPREAD:-30}
EDITS=${EDITS:-0.5}
BUILD=$(realpath -m "${BUILD:-build-measure}")
WORK=${WORK:-$(mktemp -d /tmp/zib-measure.XXXXXX)}
DOC=$(realpath -m "${DOC:-docs/server-load.md}")
PLOT=$(realpath -m "${PLOT:-docs/server-load.png}")
mkdir -p "$WORK"
CPUS=${CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')}
cpu_count=$(python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    low, _, high = part.partition("-")
    n += int(high or low) - int(low) + 1
print(n)' "$CPUS")
pinned=(taskset -c "$CPUS")
echo "server and bots on CPUs $CPUS ($cpu_count), the bots on $cpu_count threads" >&2

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIB_BUILD_TESTS=OFF -DZIB_BUILD_BENCHMARKS=ON >/dev/null
"${pinned[@]}" cmake --build "$BUILD" -j 2 --target zib-server zib-bots >/dev/null
SERVER=$(realpath -m "${SERVER:-$BUILD/zib-server}")
BOTS="$BUILD/bench/zib-bots"

# The table and the picture, of every run so far (after each run, so a stopped measurement keeps its runs).
tabulate() {
python3 - "$results" "$DOC" "$WORK" "$MEASURE" "$SPREAD" "$EDITS" "$RADIUS" "$CPUS" <<'EOF'
import sys
results, doc, work, measure, spread, edits, radius, cpus = sys.argv[1:]
rows = [dict(f.split("=", 1) for f in l.rstrip("\n").split("\t")) for l in open(results) if l.strip()]
rows.sort(key=lambda r: (r["layout"], int(r["bots"]), r.get("started", "")))
cols = [("bots", "bots"), ("layout", "layout"), ("started", "run (UTC)"), ("joined", "joined"), ("join_s", "join time s"),
        ("join_ms_median", "join ms (median)"), ("walked_out_max", "spread radius (max)"),
        ("step_median", "step pass ms median"), ("step_p99", "step pass ms p99"), ("step_max", "step pass ms max"),
        ("pass_max", "longest pass ms"),
        ("step_cpu_median", "step pass CPU ms median"), ("step_cpu_p99", "step pass CPU ms p99"),
        ("steps_per_s", "steps/s"), ("busy_pct", "loop busy %"), ("loop_cpu_pct", "loop CPU %"),
        ("cpu_pct", "server CPU %"),
        ("rss_MB", "server RSS MB"), ("edits_seen", "edits seen"), ("edits_sent", "edits sent"),
        ("latency_median", "edit latency ms median"), ("latency_p99", "edit latency ms p99"),
        ("latency_max", "edit latency ms max"),
        ("bytes_in_bot_s", "B/s per bot in"), ("bytes_out_bot_s", "B/s per bot out"),
        ("msgs_out_s", "server msgs out/s"), ("dropped", "dropped"), ("bot_loop_p99", "bots' loop ms p99"),
        ("load", "machine load (1 min, max)")]
import os
table = (f"Measured {measure} s of play per run, {edits} edits per bot per second; spread: placed over a disc of radius {radius} cells times the square root of the bots, then walks of up to {spread} s. Server and bots pinned to CPUs {cpus}.\n\n"
         + "| " + " | ".join(c[1] for c in cols) + " |\n" + "|" + "---|" * len(cols) + "\n"
         + "".join("| " + " | ".join(r.get(c[0], "") for c in cols) + " |\n" for r in rows))
# The table goes between its markers; the text around it stays.
begin, end = "<!-- table: scripts/measure-server.sh -->\n", "<!-- end of table -->\n"
text = open(doc).read() if os.path.exists(doc) else "# zib-server under load\n\n" + begin + end
head, rest = text.split(begin, 1)
open(doc, "w").write(head + begin + table + end + rest.split(end, 1)[1])
# The picture: each case's median over its runs.
import statistics
def number(text):
    try:
        return float(text)
    except ValueError:
        return float("nan")
for layout in ("clustered", "spread"):
    with open(f"{work}/{layout}.dat", "w") as out:
        for bots in sorted({int(r["bots"]) for r in rows if r["layout"] == layout}):
            runs = [r for r in rows if r["layout"] == layout and int(r["bots"]) == bots]
            step = statistics.median(number(r["step_p99"]) for r in runs)
            latency = statistics.median(number(r["latency_p99"]) for r in runs)
            out.write(f"{bots} {step} {latency}\n")
EOF
gnuplot <<EOF || echo "no picture yet (a layout without runs)" >&2
set terminal pngcairo size 900,540
set output "$PLOT"
set title "zib-server under load from zib-bots (server and bots on CPUs $CPUS)"
set xlabel "bots"
set ylabel "milliseconds (p99)"
set logscale x
set logscale y
set key top left
set grid
plot "$WORK/clustered.dat" using 1:2 with linespoints title "step pass p99, clustered", \
     "$WORK/spread.dat" using 1:2 with linespoints title "step pass p99, spread", \
     "$WORK/clustered.dat" using 1:3 with linespoints title "edit latency p99, clustered", \
     "$WORK/spread.dat" using 1:3 with linespoints title "edit latency p99, spread", \
     10 with lines dashtype 2 title "step target 10 ms", 100 with lines dashtype 3 title "edit target 100 ms"
EOF
}

results="$WORK/results.tsv"
[ "${APPEND:-0}" = 1 ] || : >"$results"

server_pid=""
sampler_pid=""
finish() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
}
trap finish EXIT

# The bots' accounts: hundreds of new names from 127.0.0.1 are past the server's limits on claims
# (16 from one address at once), so each run's world starts with them, taken in from the accounts file
# of servers before the accounts table (world.zib.accounts, mode 0600). Every bot has the same password
# (zib-bots --password), so one Argon2id hash, made here by libsodium at the server's own costs, serves all.
bot_hash=$(python3 - <<'HASH'
import ctypes
sodium = ctypes.CDLL("libsodium.so.23")
assert sodium.sodium_init() >= 0
sodium.crypto_pwhash_opslimit_interactive.restype = ctypes.c_size_t
sodium.crypto_pwhash_memlimit_interactive.restype = ctypes.c_size_t
password = "a bot's password".encode()
out = ctypes.create_string_buffer(128)
assert sodium.crypto_pwhash_str(out, password, ctypes.c_ulonglong(len(password)),
                                ctypes.c_ulonglong(sodium.crypto_pwhash_opslimit_interactive()),
                                ctypes.c_size_t(sodium.crypto_pwhash_memlimit_interactive())) == 0
print(out.value.decode())
HASH
)

for layout in $LAYOUTS; do
  for n in $COUNTS; do
    # A run of a case already in WORK (APPEND=1) keeps its own logs beside the earlier ones'.
    run="$WORK/$layout-$n"
    for again in $(seq 2 99); do
      [ -e "$run" ] || break
      run="$WORK/$layout-$n-$again"
    done
    mkdir -p "$run"
    echo "== $n bots, $layout" >&2
    if [ "$layout" = spread ]; then
      # Each bot's place, in the places file of servers before the places table (world.zib.places, mode
      # 0600), which the fresh world takes in at the server's start:
      # golden-angle directions at the square roots of even steps of the radius, so evenly over the disc;
      # above the highest terrain (8 cells), to land where it falls.
      (umask 077 && python3 - "$n" "$RADIUS" >"$run/world.zib.places" <<'PLACES'
import math, sys
n = int(sys.argv[1])
radius = float(sys.argv[2]) * math.sqrt(n)
for i in range(n):
    r, a = radius * math.sqrt((i + 0.5) / n), i * 2.39996323
    print(f"bot-{i}\t{0.5 + r * math.cos(a):.1f} 12 {0.5 + r * math.sin(a):.1f}")
PLACES
      )
    fi
    [ -n "${WORLD:-}" ] && cp "$WORLD" "$run/world.zib"
    (umask 077 && for i in $(seq 0 $((n - 1))); do printf 'bot-%d\t%s\n' "$i" "$bot_hash"; done >"$run/world.zib.accounts")
    "${pinned[@]}" "$SERVER" --world "$run/world.zib" --bind 127.0.0.1 --port 0 --max-players 1000 --stats 1 >"$run/server.log" 2>&1 &
    server_pid=$!
    port=""
    for _ in $(seq 100); do
      port=$(sed -n 's/.* port \([0-9]*\),.*/\1/p' "$run/server.log" | head -1)
      [ -n "$port" ] && break
      sleep 0.1
    done
    [ -n "$port" ] || { echo "the server did not start: $(cat "$run/server.log")" >&2; exit 1; }
    # The server's CPU ticks and memory, and the machine's load, once a second:
    # "unix_time ticks rss_kB hwm_kB load_1min".
    (
      while [ -r "/proc/$server_pid/stat" ]; do
        ticks=$(awk '{print $14 + $15}' "/proc/$server_pid/stat" 2>/dev/null) || break
        mem=$(awk '/^VmRSS/ {r=$2} /^VmHWM/ {h=$2} END {print r, h}' "/proc/$server_pid/status" 2>/dev/null) || break
        echo "$EPOCHREALTIME $ticks $mem $(cut -d' ' -f1 /proc/loadavg)"
        sleep 1
      done
    ) >"$run/server.samples" &
    sampler_pid=$!
    spread_options=()
    [ "$layout" = spread ] && spread_options=(--spread --spread-seconds "$SPREAD")
    [ "${EDIT_TRACE:-0}" = 1 ] && spread_options+=(--edit-trace "$run/edits.tsv")
    set +e
    "${pinned[@]}" "$BOTS" --connect "127.0.0.1:$port" --bots "$n" --seconds "$MEASURE" --edits-per-second "$EDITS" \
      --threads "$cpu_count" \
      "${spread_options[@]}" >"$run/bots.out" 2>"$run/bots.err"
    bots_status=$?
    set -e
    kill "$server_pid"
    wait "$server_pid" || true
    wait "$sampler_pid" 2>/dev/null || true
    server_pid=""
    sampler_pid=""
    python3 - "$run" "$n" "$layout" "$bots_status" "$(getconf CLK_TCK)" >>"$results" <<'EOF'
import calendar, math, re, statistics, sys, time
run, n, layout, status, hz = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
words = {}
for line in open(f"{run}/bots.out"):
    for w in line.split()[1:]:
        if "=" in w:
            k, v = w.split("=", 1)
            words[k] = v
start, end = float(words.get("start_unix", 0)), float(words.get("end_unix", 0))
# Stats lines whose whole second lies inside the measured window. A line is stamped with the second it
# was written in, truncated, and covers the `seconds` before it: it ended before stamp + 1 and began
# after stamp - seconds.
stats = []
for line in open(f"{run}/server.log"):
    if " server stats " not in line:
        continue
    at = calendar.timegm(time.strptime(line.split()[0], "%Y-%m-%dT%H:%M:%SZ"))
    words_of_line = dict(w.split("=", 1) for w in line.split()[3:])
    if start <= at - float(words_of_line["seconds"]) and at + 1 <= end:
        stats.append({k: [float(x) for x in v.split(",") if x] if k.endswith("_top") else float(v)
                      for k, v in words_of_line.items()})
samples = [list(map(float, l.split())) for l in open(f"{run}/server.samples") if len(l.split()) == 5]
inside = [s for s in samples if start <= s[0] <= end]
cpu = (inside[-1][1] - inside[0][1]) / hz / (inside[-1][0] - inside[0][0]) * 100 if len(inside) >= 2 else float("nan")
rss = inside[-1][2] / 1024 if inside else float("nan")
hwm = max((s[3] for s in samples), default=float("nan")) / 1024
def agg(f, key):
    return f(s[key] for s in stats) if stats else float("nan")
# A percentile of every step pass in the window (nearest rank), from the slowest passes each line lists.
def window_rank(key, fraction):
    n = int(sum(s["steps"] for s in stats))
    slowest = sorted((x for s in stats for x in s.get(key, [])), reverse=True)
    behind = n - math.ceil(fraction * n)
    return slowest[behind] if stats and behind < len(slowest) else float("nan")
secs = agg(sum, "seconds")
row = {
    "bots": n, "layout": layout, "status": status,
    "started": time.strftime("%H:%M", time.gmtime(start)),
    "joined": words.get("joined", "0"), "join_s": words.get("join_seconds", "nan"),
    "join_ms_median": words.get("join_ms_median", "nan"),
    "walked_out_median": words.get("walked_out_median", "nan"), "walked_out_max": words.get("walked_out_max", "nan"),
    "players": agg(max, "players"),
    "step_median": statistics.median(s["step_ms_median"] for s in stats) if stats else float("nan"),
    "step_p99": window_rank("step_ms_top", 0.99), "step_max": agg(max, "step_ms_max"),
    "pass_max": agg(max, "pass_ms_max"),
    "step_cpu_median": statistics.median(s["step_cpu_ms_median"] for s in stats) if stats else float("nan"),
    "step_cpu_p99": window_rank("step_cpu_ms_top", 0.99),
    "steps_per_s": agg(sum, "steps") / secs if stats else float("nan"),
    "busy_pct": sum(s["busy_pct"] * s["seconds"] for s in stats) / secs if stats else float("nan"),
    "loop_cpu_pct": sum(s["cpu_pct"] * s["seconds"] for s in stats) / secs if stats else float("nan"),
    "msgs_in_s": agg(sum, "msgs_in") / secs if stats else float("nan"),
    "msgs_out_s": agg(sum, "msgs_out") / secs if stats else float("nan"),
    "frame_kB_out_s": agg(sum, "bytes_out") / secs / 1024 if stats else float("nan"),
    "cpu_pct": cpu, "rss_MB": rss, "hwm_MB": hwm,
    "load": max((s[4] for s in inside), default=float("nan")),
    "edits_sent": words.get("edits_sent", "0"), "edits_seen": words.get("edits_seen", "0"),
    "latency_median": words.get("latency_ms_median", "nan") if words.get("edits_seen", "0") != "0" else "none seen",
    "latency_p99": words.get("latency_ms_p99", "nan") if words.get("edits_seen", "0") != "0" else "none seen",
    "latency_max": words.get("latency_ms_max", "nan") if words.get("edits_seen", "0") != "0" else "none seen",
    "bytes_in_bot_s": words.get("bytes_in_per_bot_s", "nan"), "bytes_out_bot_s": words.get("bytes_out_per_bot_s", "nan"),
    "dropped": int(words.get("dropped", "0")) + int(words.get("dropped_joining", "0")),
    "bot_loop_p99": words.get("bot_loop_ms_p99", "nan"),
}
print("\t".join(f"{k}={v:.2f}" if isinstance(v, float) else f"{k}={v}" for k, v in row.items()))
EOF
    tail -1 "$results" >&2
    tabulate
  done
done

echo "table: $DOC; picture: $PLOT; logs: $WORK" >&2
