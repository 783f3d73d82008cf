#!/usr/bin/env bash
# Fuzzes what the game reads from disk and from the network: builds every tests/fuzz/*_fuzz.cpp target
# with clang, libFuzzer, ASan and UBSan in build-fuzz/, and runs each for SECONDS (default 60) on a copy
# of its seed corpus, tests/fuzz/corpus/<target without _fuzz>/, with tests/fuzz/<target without
# _fuzz>.dict as its dictionary when there is one. The targets run one after another, so the whole run
# takes SECONDS times the number of targets, plus the build. Exits non-zero on a crash, a leak, a
# sanitizer report, an input slower than the per-input timeout, or more memory than the limits; the
# input is kept under build-fuzz/artifacts/.
#
# usage: scripts/fuzz.sh [SECONDS]
#        scripts/fuzz.sh --configure   (only configure build-fuzz/, as the test command does before its
#                                       check of the install list)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZIB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
[ "${1:-}" != --configure ] || exit 0

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS | --configure]" >&2
  exit 2
fi
targets=()
for source in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
echo "== fuzzing ${#targets[@]} targets for $seconds s each"
cmake --build "$build" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus="$work/corpus_$name"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$name"/* "$corpus"/
  dictionary=()
  if [ -f "tests/fuzz/$name.dict" ]; then
    dictionary=(-dict="tests/fuzz/$name.dict")
  fi
  echo "== $target: $seconds s from $(ls "$corpus" | wc -l) seeds${dictionary:+ with $name.dict}"
  # -timeout: seconds for one input; -rss_limit_mb: the whole process; -malloc_limit_mb: one allocation.
  # The texture decoder's cap keeps a single allocation near 128 MiB, and a chunk blob and a network
  # frame stay under 300 KB, so 512 MB means a cap was bypassed.
  rc=0
  "$build/tests/fuzz/$target" "$corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    "${dictionary[@]}" -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$work/$target.log" 2>&1 || rc=$?
  # The last status line (cov, ft, corp) and the average speed, in one line.
  echo "== $target:" \
    "$(grep -E '^#[0-9]+' "$work/$target.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' || echo 'no status line')" \
    "$(grep -E 'stat::average_exec_per_sec' "$work/$target.log" | sed 's/stat::average_exec_per_sec: */exec\/s: /')"
  if [ "$rc" != 0 ]; then
    tail -60 "$work/$target.log" >&2
    echo "== $target: FAILED (exit status $rc); inputs kept under $build/artifacts/" >&2
    status=1
  fi
done
exit $status
